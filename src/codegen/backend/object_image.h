#pragma once

// A relocatable object holding one function, as plain data: the sections the code may use and
// the relocations against them. `link_object` turns it into the function's MachineCode.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "codegen/backend/machine_code.h"

namespace orv::backend {

// ELF x86-64 relocation types the linker resolves.
inline constexpr std::uint32_t kRelocAbs64 = 1;  // R_X86_64_64
inline constexpr std::uint32_t kRelocPc32 = 2;   // R_X86_64_PC32

struct ObjectSection {
  std::string name;
  std::vector<std::uint8_t> bytes;
  std::uint64_t align = 1;
  bool alloc = false;
  bool write = false;
  bool exec = false;
  bool nobits = false;
};

struct ObjectSymbol {
  std::string name;          // for a section symbol, the section's name
  bool defined = false;
  std::uint32_t section = 0; // index into sections, when defined
  std::uint64_t value = 0;   // offset in that section
};

struct ObjectReloc {
  std::uint32_t section = 0;  // the section being patched
  std::uint64_t offset = 0;
  std::uint32_t type = 0;
  std::string type_name;
  ObjectSymbol target;
  std::int64_t addend = 0;
};

struct ObjectImage {
  std::vector<ObjectSection> sections;
  std::vector<ObjectReloc> relocs;
  std::uint32_t entry_section = 0;  // where the function starts
  std::uint64_t entry_offset = 0;
};

// Lays out the function's section first, then the other read-only sections, each aligned to at
// least 16 with 0xCC fill; resolves PC-relative references between them and turns 8-byte absolute
// references to `__orv_<kind>_<index>` into Relocs. Anything else fails with
// "method m: unsupported relocation <type> -> <target>".
std::expected<MachineCode, std::string> link_object(std::uint32_t method_index, const ObjectImage& image);

// Reads an ELF relocatable object; `function` names the symbol where the code starts.
std::expected<ObjectImage, std::string> read_elf_object(std::span<const std::uint8_t> bytes,
                                                        const std::string& function);

}  // namespace orv::backend
