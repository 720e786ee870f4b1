/*
 * Flattens one compiled object image into a single block of method code. The section holding the
 * function goes first, then other executable sections, then read-only data, with the start offset
 * of each one kept in a table. The relocations are then walked against that table: PC-relative
 * ones are computed and patched into the bytes, and absolute ones to external names become Reloc
 * records in the result. Anything else ends the link with an error text naming the method.
 */
#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

#include "codegen/backend/object_image.h"

namespace orv::backend {
namespace {

constexpr std::uint64_t kMinAlign = 16;
// Method starts are 16-byte aligned in the module, so no section may ask for more.
constexpr std::uint64_t kMaxAlign = 16;
constexpr std::uint64_t kMaxCodeSize = std::uint64_t{1} << 30;
constexpr std::uint8_t kFill = 0xCC;
// Marks a section left out of the layout; real offsets stay at or below kMaxCodeSize, so the two
// cannot meet.
constexpr std::uint64_t kUnplaced = std::numeric_limits<std::uint64_t>::max();

std::string method_prefix(std::uint32_t method) { return "method " + std::to_string(method) + ": "; }

std::string describe(const ObjectSymbol& target, std::int64_t addend) {
  std::string text = target.name.empty() ? std::string("<unnamed>") : target.name;
  if (addend > 0) text += "+" + std::to_string(addend);
  if (addend < 0) text += std::to_string(addend);
  return text;
}

// "__orv_<kind>_<index>" with kind below kRelocKindCount.
std::optional<Reloc> parse_extern_name(std::string_view name) {
  constexpr std::string_view prefix = "__orv_";
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  const auto sep = name.find('_');
  // Both numbers must be present, so "__orv_3_" and "__orv__7" are refused.
  if (sep == std::string_view::npos || sep == 0 || sep + 1 == name.size()) return std::nullopt;
  unsigned kind = 0;
  std::uint32_t index = 0;
  const char* kind_end = name.data() + sep;
  // from_chars stops at the first non-digit, so the end pointer is compared too; otherwise "3x"
  // would pass as 3.
  if (auto r = std::from_chars(name.data(), kind_end, kind); r.ec != std::errc{} || r.ptr != kind_end) {
    return std::nullopt;
  }
  const char* end = name.data() + name.size();
  if (auto r = std::from_chars(kind_end + 1, end, index); r.ec != std::errc{} || r.ptr != end) {
    return std::nullopt;
  }
  if (kind >= kRelocKindCount) return std::nullopt;
  return Reloc{0, static_cast<RelocKind>(kind), index};
}

bool is_code_or_rodata(const ObjectSection& s) {
  return s.alloc && !s.write && !s.nobits && !s.bytes.empty() && s.name != ".eh_frame";
}

}  // namespace

std::expected<MachineCode, std::string> link_object(std::uint32_t method, const ObjectImage& image) {
  const auto fail = [&](std::string text) { return std::unexpected(method_prefix(method) + std::move(text)); };
  const auto& sections = image.sections;
  if (image.entry_section >= sections.size() || !sections[image.entry_section].exec) {
    return fail("codegen error: no code section for the function");
  }
  if (image.entry_offset != 0) return fail("codegen error: the function does not start its section");

  // Layout: the function's section, other code, then read-only data.
  std::vector<std::uint32_t> order{image.entry_section};
  for (std::uint32_t pass = 0; pass < 2; ++pass) {
    for (std::uint32_t i = 0; i < sections.size(); ++i) {
      if (i == image.entry_section || !is_code_or_rodata(sections[i])) continue;
      if (sections[i].exec == (pass == 0)) order.push_back(i);
    }
  }
  std::vector<std::uint64_t> placed(sections.size(), kUnplaced);
  MachineCode out;
  for (const std::uint32_t i : order) {
    const ObjectSection& s = sections[i];
    // A zero alignment passes this power-of-two test and is raised to kMinAlign below.
    if (s.align > kMaxAlign || (s.align & (s.align - 1)) != 0) {
      return fail("codegen error: section " + s.name + " has alignment " + std::to_string(s.align));
    }
    const std::uint64_t align = std::max(s.align, kMinAlign);
    // Rounds up to the alignment: 35 bytes so far give (35 + 15) & ~15 = 48, and 13 fill bytes.
    const std::uint64_t start = (out.code.size() + align - 1) & ~(align - 1);
    if (start + s.bytes.size() > kMaxCodeSize) return fail("codegen error: function too large");
    out.code.resize(start, kFill);
    placed[i] = start;
    out.code.insert(out.code.end(), s.bytes.begin(), s.bytes.end());
  }

  for (const ObjectReloc& r : image.relocs) {
    // Sections left out, such as .eh_frame, have no bytes in the result, so their relocations are
    // dropped.
    if (r.section >= sections.size() || placed[r.section] == kUnplaced) continue;
    const auto unsupported = [&] {
      return fail("unsupported relocation " + r.type_name + " -> " + describe(r.target, r.addend));
    };
    const std::uint64_t width = r.type == kRelocAbs64 ? 8 : r.type == kRelocPc32 ? 4 : 0;
    if (width == 0) return unsupported();
    // The first test keeps the subtraction in the second from wrapping below zero.
    if (r.offset > sections[r.section].bytes.size() || sections[r.section].bytes.size() - r.offset < width) {
      return fail("codegen error: relocation outside section " + sections[r.section].name);
    }
    const std::uint64_t at = placed[r.section] + r.offset;
    if (r.type == kRelocAbs64) {
      if (r.target.defined || r.addend != 0) return unsupported();
      std::optional<Reloc> ext = parse_extern_name(r.target.name);
      if (!ext) return unsupported();
      // The limit of 1 << 30 code bytes makes this narrowing lossless.
      ext->offset = static_cast<std::uint32_t>(at);
      out.relocs.push_back(*ext);
      continue;
    }
    // PC-relative, to data or code laid out above.
    if (!r.target.defined || r.target.section >= sections.size() || placed[r.target.section] == kUnplaced ||
        r.target.value > sections[r.target.section].bytes.size()) {
      return unsupported();
    }
    // Target plus addend minus the field's own position. For a target at 64, addend -4 and a field
    // at 10 this stores 50, which the processor adds to 14, the address after the field, to reach
    // 64.
    const std::int64_t value = static_cast<std::int64_t>(placed[r.target.section] + r.target.value) +
                               r.addend - static_cast<std::int64_t>(at);
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
      return unsupported();
    }
    const auto bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
    for (unsigned k = 0; k < 4; ++k) out.code[at + k] = static_cast<std::uint8_t>(bits >> (8 * k));
  }
  return out;
}

}  // namespace orv::backend
