#pragma once

// Per-method results of the workers and their assembly into the NativeModule.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "abi/module_format.h"
#include "codegen/backend/machine_code.h"
#include "swf/abc_file.h"

namespace orv::codegen {

struct CompiledMethod {
  std::vector<std::uint8_t> code;       // starts at the method's entry point
  std::vector<abi::CodeReloc> relocs;   // offsets relative to `code`
};

// Per class: (instance hash, static hash).
using ClassLayoutHashes = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Not compiled (monostate), compiled, or failed with an error text.
using MethodResult = std::variant<std::monostate, CompiledMethod, std::string>;

// The back end's relocations name their target by the module's relocation kind unchanged.
CompiledMethod to_compiled_method(backend::MachineCode&& machine_code);

struct ModuleParts {
  std::span<const std::uint8_t> abc_bytes;
  std::span<const MethodResult> results;      // per method index
  std::span<const std::uint8_t> has_body;     // per method index
  ClassLayoutHashes class_layout_hashes;
  std::uint32_t site_count = 0;
  std::uint32_t find_cache_count = 0;
};

// Lays the methods out in index order, each at a multiple of 16 with 0xCC fill before it. The
// first slot in index order that is not compiled or failed gives the error.
std::expected<abi::NativeModule, std::string> assemble_module(ModuleParts parts);

// The same assembly in steps, so that several threads can share it: the plan checks every slot
// as above and places every method; the module is then sized (its code all fill bytes), which
// one thread does while others are busy with their own work; then each method range is copied
// in, by any thread, the ranges disjoint.
struct ModulePlan {
  abi::NativeModule module;                 // method offsets final
  std::vector<std::uint32_t> reloc_starts;  // per method index: its first relocation
  std::uint32_t code_size = 0;
  std::uint32_t reloc_count = 0;
};
std::expected<ModulePlan, std::string> plan_module(ModuleParts parts);
void size_module(ModulePlan& plan);
// Copies the code and relocations of methods [first, last) of `parts` into the sized `plan`.
void copy_methods(const ModuleParts& parts, ModulePlan& plan, std::size_t first, std::size_t last);

}  // namespace orv::codegen
