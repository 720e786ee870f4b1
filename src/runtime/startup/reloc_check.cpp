/*
 * Decides whether one relocation may be used, by testing its index against the limit for its kind
 * and then its field against the code length. It reads only its two arguments, and the first
 * failed test decides the error text.
 */
#include "runtime/startup/reloc_check.h"

#include "swf/text.h"

namespace orv::startup {

std::expected<void, std::string> check_relocation(const abi::CodeReloc& r, const RelocBounds& b) {
  using abi::RelocKind;
  const auto fail = [](const char* text) { return std::unexpected(std::string(text)); };
  switch (r.kind) {
    case RelocKind::kImport:
      if (r.index >= b.imports) return fail("bad import relocation");
      break;
    case RelocKind::kMethod:
      // A method without code has no address to call.
      if (r.index >= b.method_offsets.size() || b.method_offsets[r.index] == abi::kNoMethodCode) {
        return fail("bad method relocation");
      }
      break;
    case RelocKind::kSite:
      if (r.index >= b.sites) return fail("bad cache relocation");
      break;
    case RelocKind::kFind:
      if (r.index >= b.finds) return fail("bad cache relocation");
      break;
    case RelocKind::kClass:
      if (r.index >= b.class_records) return fail("bad class relocation");
      break;
    default: return std::unexpected(swf::concat("unknown relocation kind ", static_cast<unsigned>(r.kind)));
  }
  // The sum is taken in 64 bits. With a code length of 100, offset 92 passes because it ends at
  // 100, and 93 fails.
  if (std::uint64_t{r.offset} + 8 > b.code_length) return fail("relocation out of range");
  return {};
}

}  // namespace orv::startup
