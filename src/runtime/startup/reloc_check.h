#pragma once

// The one check of a relocation against what it may reach, shared by the module file's reader
// and the code mapping so that both refuse the same relocations with the same texts.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "abi/module_format.h"

namespace orv::startup {

// What relocations of each kind may index, and the code their fields must lie in.
struct RelocBounds {
  std::uint64_t code_length = 0;
  std::span<const std::uint32_t> method_offsets;  // a method relocation needs one other than kNoMethodCode
  std::uint64_t imports = 0;
  std::uint64_t sites = 0;
  std::uint64_t finds = 0;
  std::uint64_t class_records = 0;  // the classes and the three trailing records
};

// The kind first, then the index for that kind, then the 8-byte field inside the code.
std::expected<void, std::string> check_relocation(const abi::CodeReloc& reloc, const RelocBounds& bounds);

}  // namespace orv::startup
