/*
 * Turns a translated module into its packed file form and back, and checks that a decoded one is
 * consistent. Writing sizes the buffer once and fills it through Writer in a fixed field order,
 * which decode must repeat exactly through Reader. Reading runs decode for the layout, then
 * check_module for offsets, counts and relocations, so module_from_bytes yields a module only when
 * both pass. check_module_against_abc is a separate step for the caller, since it needs the ABC as
 * well.
 */
#include "runtime/startup/module_file.h"

#include <cstring>

#include "abi/import_table.h"
#include "runtime/startup/reloc_check.h"
#include "swf/text.h"

namespace orv::startup {
namespace {

using abi::CodeReloc;
using abi::NativeModule;
using abi::RelocKind;

// Writes into a buffer already sized for the whole file.
class Writer {
 public:
  explicit Writer(std::uint8_t* out) : p_(out) {}
  void u8(std::uint8_t v) { *p_++ = v; }
  // Shifts the low byte out first, so the file is little-endian on any host; 0x01020304 is stored
  // as 04 03 02 01.
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) *p_++ = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) *p_++ = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void bytes(std::span<const std::uint8_t> b) {
    // An empty span may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (!b.empty()) std::memcpy(p_, b.data(), b.size());
    p_ += b.size();
  }

 private:
  std::uint8_t* p_;
};

constexpr const char* kTruncated = "module truncated";

// Each read checks the remaining length first and on failure leaves the position and the output
// untouched, so pos_ never passes the end and left() cannot wrap below zero.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}
  std::size_t left() const { return in_.size() - pos_; }
  // Whether COUNT entries of SIZE bytes fit in what is left; 64-bit, so no count can wrap.
  bool holds(std::uint64_t count, std::uint64_t size) const { return count * size <= left(); }
  bool u8(std::uint8_t& v) {
    if (left() < 1) return false;
    v = in_[pos_++];
    return true;
  }
  bool u32(std::uint32_t& v) {
    if (left() < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{in_[pos_ + i]} << (8 * i);
    pos_ += 4;
    return true;
  }
  bool u64(std::uint64_t& v) {
    if (left() < 8) return false;
    v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t{in_[pos_ + i]} << (8 * i);
    pos_ += 8;
    return true;
  }
  bool bytes(std::size_t n, std::vector<std::uint8_t>& out) {
    if (left() < n) return false;
    out.assign(in_.begin() + static_cast<std::ptrdiff_t>(pos_), in_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += n;
    return true;
  }

 private:
  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
};

std::expected<NativeModule, std::string> decode(std::span<const std::uint8_t> bytes) {
  const auto truncated = [] { return std::unexpected(std::string(kTruncated)); };
  if (bytes.size() < abi::kModuleMagic.size()) return truncated();
  if (std::memcmp(bytes.data(), abi::kModuleMagic.data(), abi::kModuleMagic.size()) != 0) {
    return std::unexpected(std::string("bad module magic"));
  }
  Reader in(bytes.subspan(abi::kModuleMagic.size()));
  std::uint32_t version = 0;
  if (!in.u32(version)) return truncated();
  if (version != abi::kModuleFormatVersion) {
    return std::unexpected(
        swf::concat("module version ", version, " (runtime expects ", abi::kModuleFormatVersion, ")"));
  }
  NativeModule m;
  std::uint32_t n = 0;
  if (!in.u64(m.abc_hash) || !in.u32(n)) return truncated();
  // Tested before resize, so a damaged count cannot demand memory out of proportion to the file;
  // it also means the unchecked reads in the loop cannot fail.
  if (!in.holds(n, 4)) return truncated();
  m.method_offsets.resize(n);
  for (std::uint32_t& off : m.method_offsets) in.u32(off);

  std::uint32_t classes = 0;
  if (!in.u32(m.site_count) || !in.u32(m.find_cache_count) || !in.u32(classes)) return truncated();
  // Two 64-bit hashes make 16 bytes a class: with 40 bytes left, 2 classes fit and 3, needing 48,
  // are refused.
  if (!in.holds(classes, 16)) return truncated();
  m.class_layout_hashes.resize(classes);
  for (auto& [instance, statics] : m.class_layout_hashes) {
    in.u64(instance);
    in.u64(statics);
  }

  std::uint32_t code_length = 0;
  if (!in.u32(code_length) || !in.bytes(code_length, m.code)) return truncated();

  std::uint32_t relocs = 0;
  if (!in.u32(relocs) || !in.holds(relocs, abi::kRelocFileSize)) return truncated();
  m.relocations.resize(relocs);
  for (CodeReloc& r : m.relocations) {
    std::uint8_t kind = 0;
    in.u32(r.offset);
    in.u8(kind);
    in.u32(r.index);
    // Any byte is accepted as a kind here; check_module hands each relocation to check_relocation
    // before module_from_bytes returns the module.
    r.kind = static_cast<RelocKind>(kind);
  }
  return m;
}

}  // namespace

std::vector<std::uint8_t> module_to_bytes(const NativeModule& m) {
  // The 44 fixed bytes are the magic (8), the version (4), the hash (8) and six 32-bit counts and
  // lengths (24). Writer has no bounds check, so this sum must change together with the writes
  // below. For 2 methods, 1 class, 10 code bytes and 1 relocation it gives 44 + 8 + 16 + 10 + 9 =
  // 87.
  const std::size_t size = 44 + 4 * m.method_offsets.size() + 16 * m.class_layout_hashes.size() + m.code.size() +
                           abi::kRelocFileSize * m.relocations.size();
  std::vector<std::uint8_t> out(size);
  Writer w(out.data());
  w.bytes({reinterpret_cast<const std::uint8_t*>(abi::kModuleMagic.data()), abi::kModuleMagic.size()});
  w.u32(abi::kModuleFormatVersion);
  w.u64(m.abc_hash);
  w.u32(static_cast<std::uint32_t>(m.method_offsets.size()));
  for (std::uint32_t off : m.method_offsets) w.u32(off);
  w.u32(m.site_count);
  w.u32(m.find_cache_count);
  w.u32(static_cast<std::uint32_t>(m.class_layout_hashes.size()));
  for (const auto& [instance, statics] : m.class_layout_hashes) {
    w.u64(instance);
    w.u64(statics);
  }
  w.u32(static_cast<std::uint32_t>(m.code.size()));
  w.bytes(m.code);
  w.u32(static_cast<std::uint32_t>(m.relocations.size()));
  for (const CodeReloc& r : m.relocations) {
    w.u32(r.offset);
    w.u8(static_cast<std::uint8_t>(r.kind));
    w.u32(r.index);
  }
  return out;
}

std::expected<void, std::string> check_module(const NativeModule& m) {
  const std::uint64_t code_length = m.code.size();
  for (std::uint32_t off : m.method_offsets) {
    // An offset equal to the code length is refused too, as no code starts there; with empty code
    // only kNoMethodCode passes.
    if (off != abi::kNoMethodCode && off >= code_length) return std::unexpected(std::string("bad method offset"));
  }
  // Counts the boot would refuse: the file is damaged, so the lookup deletes it and translates again.
  if (m.site_count > abi::kMaxModuleSites || m.find_cache_count > abi::kMaxModuleSites) {
    return std::unexpected(std::string("bad site count"));
  }
  const std::uint64_t classes = m.class_layout_hashes.size();
  if (classes > abi::kMaxModuleClasses) return std::unexpected(std::string("bad class count"));
  // The limits check_relocation tests against. The class records outnumber the module's classes by
  // kExtraClassRecords, because further records follow them in the table.
  const RelocBounds bounds{.code_length = code_length,
                           .method_offsets = m.method_offsets,
                           .imports = abi::kImportSlotCount,
                           .sites = m.site_count,
                           .finds = m.find_cache_count,
                           .class_records = classes + abi::kExtraClassRecords};
  for (const CodeReloc& r : m.relocations) {
    if (auto ok = check_relocation(r, bounds); !ok) return ok;
  }
  return {};
}

std::expected<void, std::string> check_module_against_abc(const NativeModule& m, const swf::AbcFile& abc) {
  if (m.method_offsets.size() != abc.methods.size()) return std::unexpected(std::string("method count differs"));
  if (m.class_layout_hashes.size() != abc.instances.size()) {
    return std::unexpected(std::string("class count differs"));
  }
  // Every site and find cache comes from an instruction of at least one byte.
  std::uint64_t code_bytes = 0;
  for (const swf::AbcMethodBody& body : abc.bodies) code_bytes += body.code.size();
  // Widened to 64 bits before adding, because two 32-bit counts could wrap to a small sum and
  // pass: 4294967295 + 2 would become 1.
  if (std::uint64_t{m.site_count} + m.find_cache_count > code_bytes) {
    return std::unexpected(std::string("bad site count"));
  }
  return {};
}

std::expected<NativeModule, std::string> module_from_bytes(std::span<const std::uint8_t> bytes) {
  auto m = decode(bytes);
  if (!m) return m;
  if (auto ok = check_module(*m); !ok) return std::unexpected(std::move(ok.error()));
  return m;
}

}  // namespace orv::startup
