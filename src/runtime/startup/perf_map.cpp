/*
 * Builds display names for translated methods and writes two files under /tmp for a profiler: a
 * text map of address ranges and a raw copy of the code bytes. write_perf_map takes start
 * addresses from method_code_addresses and names from perf_map_names; perf_map_text joins the two
 * by ABC method number. An address of zero marks a method to leave out.
 */
#include "runtime/startup/perf_map.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

#include "abi/utf8.h"
#include "platform/process.h"
#include "runtime/startup/code_map.h"

namespace orv::startup {

namespace {

// The highest address the map format covers (48 bits).
constexpr std::uint64_t kAddressLimit = 0xFFFFFFFFFFFFull;
// How far the dump may run past the start of the highest method, whose length is not known here.
constexpr std::uint64_t kCodeDumpTail = 65536;

// Digits come out lowest first and are then appended in reverse. The do loop makes zero print as
// "0", and 16 characters hold any 64-bit value.
void append_hex(std::string& out, std::uint64_t v) {
  char buf[16];
  int n = 0;
  do {
    buf[n++] = "0123456789abcdef"[v & 0xF];
    v >>= 4;
  } while (v != 0);
  while (n > 0) out += buf[--n];
}

// The multiname's name in UTF-8, or "<runtime>" when it has none.
std::string multiname_text(const swf::AbcFile& abc, std::uint32_t index) {
  const swf::AbcMultiname* mn = abc.multiname_at(index);
  const std::string_view* s = mn != nullptr ? abc.string_at(mn->name) : nullptr;
  return s != nullptr ? abi::utf8_with_replacements(*s) : std::string("<runtime>");
}

// An index beyond the method list is ignored, and a later name for the same method replaces the
// earlier one.
void name_method(std::vector<std::string>& names, std::uint32_t method, std::string name) {
  if (method < names.size()) names[method] = std::move(name);
}

void name_traits(const swf::AbcFile& abc, std::vector<std::string>& names, std::span<const swf::AbcTrait> traits,
                 const std::string& prefix) {
  // Only these three kinds are named. A getter and a setter of one property get the same text, and
  // the "#INDEX" in the map line tells them apart.
  for (const swf::AbcTrait& t : traits) {
    if (t.kind != swf::TraitKind::Method && t.kind != swf::TraitKind::Getter && t.kind != swf::TraitKind::Setter) {
      continue;
    }
    name_method(names, t.index, prefix + multiname_text(abc, t.name));
  }
}

// Creates or empties the file without following a symlink at its path.
bool write_file(const std::string& path, const void* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  bool ok = true;
  while (size > 0) {
    // A write may take only part of the data, so the loop goes on from where it stopped; an
    // interrupted call is simply repeated.
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  ::close(fd);
  return ok;
}

}  // namespace

std::vector<std::string> perf_map_names(const swf::AbcFile& abc) {
  std::vector<std::string> names(abc.methods.size());
  const std::size_t classes = std::min(abc.instances.size(), abc.classes.size());
  for (std::size_t i = 0; i < classes; ++i) {
    const swf::AbcInstance& inst = abc.instances[i];
    const std::string c = multiname_text(abc, inst.name);
    name_method(names, inst.iinit, c + "::" + c);
    name_method(names, abc.classes[i].cinit, c + "$::init");
    name_traits(abc, names, inst.traits, c + "::");
    name_traits(abc, names, abc.classes[i].traits, c + "$::");
  }
  return names;
}

std::string perf_map_text(std::span<const std::string> names, std::span<const std::uintptr_t> addresses) {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> pairs;
  for (std::size_t m = 0; m < addresses.size(); ++m) {
    if (addresses[m] != 0) pairs.emplace_back(addresses[m], static_cast<std::uint32_t>(m));
  }
  // Sorting by address lets each method's size be taken from the start of the next one.
  std::sort(pairs.begin(), pairs.end());
  std::string out;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const auto [address, index] = pairs[k];
    // With starts 0x1000 and 0x1040 the first line gets size 40 in hexadecimal, and the last
    // method reaches up to kAddressLimit. Methods sharing an address get size 0, except the last
    // of them.
    const std::uint64_t end = k + 1 < pairs.size() ? pairs[k + 1].first : kAddressLimit;
    append_hex(out, address);
    out += ' ';
    append_hex(out, end > address ? end - address : 0);
    out += " as3:";
    if (index < names.size()) out += names[index];
    out += '#';
    out += std::to_string(index);
    out += '\n';
  }
  return out;
}

void write_perf_map(const swf::AbcFile& abc) {
  const MethodCodeAddresses& code = method_code_addresses();
  const std::vector<std::string> names = perf_map_names(abc);
  const std::string text = perf_map_text(names, code.addresses);
  const std::string prefix = "/tmp/perf-" + std::to_string(platform::process_id());
  (void)write_file(prefix + ".map", text.data(), text.size());

  std::uint64_t lowest = UINT64_MAX, highest = 0;
  for (const std::uintptr_t a : code.addresses) {
    if (a == 0) continue;
    lowest = std::min<std::uint64_t>(lowest, a);
    highest = std::max<std::uint64_t>(highest, a);
  }
  // The starting value is still there, so no method has an address and there is nothing to dump.
  if (lowest == UINT64_MAX) return;
  const std::uint64_t image_end = code.image_base + code.image_size;
  // The smallest bound wins: with a highest start of 0x20000 the tail ends at 0x30000, but an
  // image ending at 0x28000 cuts it there, so the write does not read past the image.
  const std::uint64_t end = std::min({highest + kCodeDumpTail, kAddressLimit, image_end});
  // Leaves out the dump when a method starts before the image or the range is empty, which also
  // keeps the size subtraction below from wrapping.
  if (lowest < code.image_base || end <= lowest) return;
  std::string path = prefix + ".code-";
  append_hex(path, lowest);
  (void)write_file(path, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(lowest)), end - lowest);
}

}  // namespace orv::startup
