#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "abi/module_format.h"
#include "swf/abc_file.h"

namespace orv::startup {

// The module file: "SWDMMOD1", version, abc_hash, the method offsets, the site and find cache
// counts, the class layout hashes, the code and the relocations, little-endian and packed;
// 44 + 4N + 16C + L + 9R bytes. The same bytes serve the code cache and --module-out.
std::vector<std::uint8_t> module_to_bytes(const abi::NativeModule& module);

// Reads a module file. Beyond the layout it checks what would let the code escape its image:
// every method offset and relocation, so that a damaged file never reaches the loader. Bytes
// after the last relocation are ignored.
std::expected<abi::NativeModule, std::string> module_from_bytes(std::span<const std::uint8_t> bytes);

// The offsets and relocations of MODULE against its own code and counts: each method offset
// below the code length or kNoMethodCode; each relocation of a known kind, with an index in
// range for its kind (a method relocation to a method with code) and its 8-byte field inside
// the code.
std::expected<void, std::string> check_module(const abi::NativeModule& module);

// Whether MODULE can be the translation of ABC: one method offset per method, one layout-hash
// pair per class, and no more sites and find caches together than the ABC has bytes of method
// code. A cached file that fails is damaged.
std::expected<void, std::string> check_module_against_abc(const abi::NativeModule& module, const swf::AbcFile& abc);

}  // namespace orv::startup
