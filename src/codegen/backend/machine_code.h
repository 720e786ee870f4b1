#pragma once

// What the back end hands back for one function: code bytes starting at the entry point, with the
// read-only data the code uses appended, and the 8-byte absolute fields the loader must fill.

#include <cstdint>
#include <vector>

namespace orv::backend {

// The symbol space of an external name. The values are those of the module's relocation kinds,
// so the module assembler maps one onto the other unchanged.
enum class RelocKind : std::uint8_t {
  import = 0,        // ImportTable slot
  method = 1,        // translated method
  site = 2,          // SiteRecord table
  find = 3,          // FindCache table
  class_record = 4,  // ClassTable
};
inline constexpr unsigned kRelocKindCount = 5;

struct Reloc {
  std::uint32_t offset = 0;  // of the 8-byte field, from the start of the code
  RelocKind kind = RelocKind::import;
  std::uint32_t index = 0;
  friend bool operator==(const Reloc&, const Reloc&) = default;
};

struct MachineCode {
  std::vector<std::uint8_t> code;
  std::vector<Reloc> relocs;
};

}  // namespace orv::backend
