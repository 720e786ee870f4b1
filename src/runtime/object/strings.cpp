/*
 * Makes, interns, compares and frees the runtime's strings. UTF-8 input is decoded into a
 * temporary buffer, copied to an array of the exact size and given to a new record, which is
 * registered with the heap and counted. Interning looks the units up in one process-wide table and
 * makes an atom only on a miss, so equal names end at one address. A collectable string caches the
 * atom it was interned to.
 */
#include "runtime/object/strings.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "abi/utf8.h"
#include "runtime/memory/global_alloc.h"
#include "runtime/object/heap.h"
#include "runtime/object/script_thread.h"
#include "runtime/object/string_building.h"

namespace orv::object {
namespace {

struct AtomTable {
  // Keys view the table's own copies of the units, separate from the atoms' buffers.
  absl::flat_hash_map<std::u16string_view, AsString*> atoms;
  AsString* empty = nullptr;
};

// The empty atom is made with alloc_string directly, because intern_utf16 calls this function and
// would re-enter the initialiser.
AtomTable& atom_table() {
  static AtomTable* const table = [] {
    const memory::RegionScopePause pause;
    auto* t = new AtomTable();
    t->empty = alloc_string(nullptr, 0, true);
    // With this entry in place, interning empty text always hits, so atom_count starts at 1.
    t->atoms.emplace(std::u16string_view{}, t->empty);
    return t;
  }();
  return *table;
}

char16_t* copy_units(std::u16string_view units) {
  // Null for no units keeps the record's rule that data is null when the length is 0.
  if (units.empty()) return nullptr;
  auto* buf = new char16_t[units.size()];
  std::memcpy(buf, units.data(), units.size() * sizeof(char16_t));
  return buf;
}

// Decodes UTF-8 into a small inline buffer, spilling to the heap only for long text.
class Utf16Buffer {
 public:
  explicit Utf16Buffer(std::string_view utf8) {
    // The choice goes by bytes: a 128-byte text stays inline, a 129-byte one goes to the heap even
    // if it decodes to far fewer units.
    if (utf8.size() <= kInline) {
      abi::utf8_to_utf16(utf8, [&](char16_t u) { inline_[size_++] = u; });
    } else {
      heap_.reserve(utf8.size());
      abi::utf8_to_utf16(utf8, [&](char16_t u) { heap_.push_back(u); });
    }
  }
  // The view points into this object, so the units must be copied before the buffer goes out of
  // scope.
  std::u16string_view view() const {
    return heap_.empty() ? std::u16string_view(inline_, size_) : std::u16string_view(heap_.data(), heap_.size());
  }

 private:
  static constexpr std::size_t kInline = 128;  // UTF-8 never decodes to more units than bytes
  char16_t inline_[kInline];
  std::size_t size_ = 0;
  std::vector<char16_t> heap_;
};

}  // namespace

namespace {

AsString* register_string(AsString* s, std::uint64_t counted_bytes) {
  Heap& h = heap();
  {
    const memory::RegionScopePause pause;  // the registry lives as long as the process
    h.strings.push_back(s);
  }
  // A plain string of 5 units adds 10 + 48 = 58 bytes.
  h.alloc_bytes += counted_bytes + kStringRecordBytes;
  return s;
}

}  // namespace

AsString* alloc_string(char16_t* owned, std::uint64_t length, bool interned) {
  ORV_ASSERT_SCRIPT_THREAD();
  auto* s = new AsString{owned, length, heap().colour, static_cast<std::uint8_t>(interned ? 1 : 0)};
  // The link starts as a null atom pointer; an atom uses the union's other member, where 0 means
  // no table is remembered.
  if (interned) s->link.absent_from = 0;
  return register_string(s, 2 * length);
}

AsString* alloc_shared_string(char16_t* units, std::uint64_t length, std::uint64_t new_buffer_bytes) {
  ORV_ASSERT_SCRIPT_THREAD();
  auto* s = new AsString{units, length, heap().colour, 0, 1};
  return register_string(s, new_buffer_bytes);
}

AsString* new_string(std::string_view utf8) {
  if (utf8.empty()) return empty_string();
  const Utf16Buffer buf(utf8);
  return alloc_string(copy_units(buf.view()), buf.view().size(), false);
}

AsString* new_string_utf16(std::u16string_view units) {
  if (units.empty()) return empty_string();
  return alloc_string(copy_units(units), units.size(), false);
}

void free_string(AsString* s) {
  if (s->shared_buffer != 0) {
    // Other strings may still read these units, so only this record's reference is dropped.
    release_shared_buffer(s->data);
  } else {
    delete[] s->data;
  }
  delete s;
}

AsString* intern_utf16(std::u16string_view units) {
  ORV_ASSERT_SCRIPT_THREAD();
  AtomTable& t = atom_table();
  if (auto it = t.atoms.find(units); it != t.atoms.end()) return it->second;
  // Atoms, their keys and the table never die, so they stay out of the region.
  const memory::RegionScopePause pause;
  // The caller's units may not outlive the call, so the table needs a key of its own.
  char16_t* key = copy_units(units);
  AsString* atom = alloc_string(copy_units(units), units.size(), true);
  t.atoms.emplace(std::u16string_view(key, units.size()), atom);
  return atom;
}

AsString* intern_str(std::string_view utf8) {
  const Utf16Buffer buf(utf8);
  return intern_utf16(buf.view());
}

// Only for collectable strings: on an atom, this write would overwrite the absence stamp that
// shares the union.
AsString* intern_string_slow(AsString* s) {
  s->link.atom = intern_utf16(s->units());
  return s->link.atom;
}

AsString* find_atom(std::u16string_view units) {
  AtomTable& t = atom_table();
  auto it = t.atoms.find(units);
  return it == t.atoms.end() ? nullptr : it->second;
}

AsString* find_atom_utf8(std::string_view utf8) {
  const Utf16Buffer buf(utf8);
  return find_atom(buf.view());
}

std::size_t atom_count() { return atom_table().atoms.size(); }

AsString* empty_string() { return atom_table().empty; }

AsString* unit_string(char16_t unit) {
  static AsString** const units = [] {
    const memory::RegionScopePause pause;  // lives as long as the atoms
    // One zeroed slot for each of the 65536 values of a char16_t, so the index needs no range
    // check.
    return new AsString*[std::size_t{1} << 16]();
  }();
  AsString*& atom = units[unit];
  if (atom == nullptr) atom = intern_utf16(std::u16string_view(&unit, 1));
  return atom;
}

std::string to_utf8(const AsString* s) {
  std::string out;
  // Exact for ASCII text; other text needs more bytes and the string grows.
  out.reserve(s->length);
  abi::append_utf16_as_utf8(out, s->units());
  return out;
}

bool equal_units(const AsString* a, const AsString* b) {
  return a == b || (a->length == b->length && std::equal(a->data, a->data + a->length, b->data));
}

}  // namespace orv::object
