/*
 * Lays compiled methods one after another in a single code buffer and turns their relocation
 * offsets from method-relative into module-relative ones. Planning fixes each method's code offset
 * and first relocation index, sizing then allocates both arrays, and copying fills them, so the
 * three steps must run in that order. A copy writes only to the places the plan gave to its own
 * methods, which lets disjoint ranges be copied without sharing output.
 */
#include "codegen/module.h"

#include <algorithm>
#include <limits>

#include "abi/fnv1a.h"
#include "abi/layout_hash.h"
#include "swf/text.h"

namespace orv::codegen {

// Relocation kinds are converted by number alone, so a kind renumbered or added on one side stops
// the build here instead of silently changing what a relocation refers to.
static_assert(static_cast<unsigned>(backend::RelocKind::import) == static_cast<unsigned>(abi::RelocKind::kImport));
static_assert(static_cast<unsigned>(backend::RelocKind::method) == static_cast<unsigned>(abi::RelocKind::kMethod));
static_assert(static_cast<unsigned>(backend::RelocKind::site) == static_cast<unsigned>(abi::RelocKind::kSite));
static_assert(static_cast<unsigned>(backend::RelocKind::find) == static_cast<unsigned>(abi::RelocKind::kFind));
static_assert(static_cast<unsigned>(backend::RelocKind::class_record) == static_cast<unsigned>(abi::RelocKind::kClass));
static_assert(backend::kRelocKindCount == abi::kRelocKindCount);

CompiledMethod to_compiled_method(backend::MachineCode&& machine_code) {
  CompiledMethod out;
  out.code = std::move(machine_code.code);
  out.relocs.reserve(machine_code.relocs.size());
  for (const backend::Reloc& r : machine_code.relocs) {
    out.relocs.push_back({r.offset, static_cast<abi::RelocKind>(r.kind), r.index});
  }
  return out;
}

std::expected<ModulePlan, std::string> plan_module(ModuleParts parts) {
  ModulePlan plan;
  abi::NativeModule& module = plan.module;
  module.abc_hash = abi::fnv1a_64(parts.abc_bytes);
  module.class_layout_hashes = std::move(parts.class_layout_hashes);
  module.site_count = parts.site_count;
  module.find_cache_count = parts.find_cache_count;

  // Offsets are checked to stay in 32 bits before any is stored.
  module.method_offsets.reserve(parts.results.size());
  plan.reloc_starts.reserve(parts.results.size());
  std::uint64_t code_size = 0, reloc_count = 0;
  for (std::size_t m = 0; m < parts.results.size(); ++m) {
    const MethodResult& slot = parts.results[m];
    if (std::holds_alternative<std::monostate>(slot)) return std::unexpected(swf::concat("method ", m, " was not compiled"));
    if (const auto* error = std::get_if<std::string>(&slot)) return std::unexpected(*error);
    // Bodyless methods get a start too, which keeps this array indexable by method: relocation
    // counts of 2, 0 and 3 give starts 0, 2 and 2.
    plan.reloc_starts.push_back(static_cast<std::uint32_t>(reloc_count));
    if (m >= parts.has_body.size() || !parts.has_body[m]) {
      module.method_offsets.push_back(abi::kNoMethodCode);
      continue;
    }
    const CompiledMethod& method = std::get<CompiledMethod>(slot);
    for (const abi::CodeReloc& r : method.relocs) {
      // A relocation needs eight bytes inside the code. Testing the offset first keeps the
      // unsigned subtraction from wrapping: with 20 bytes of code, offset 12 is the last one
      // accepted.
      if (r.offset > method.code.size() || method.code.size() - r.offset < 8) {
        return std::unexpected(swf::concat("method ", m, ": relocation at ", r.offset, " lies outside its code"));
      }
    }
    // Rounds up to the alignment: after 20 bytes of code at offset 0, the next method starts at
    // 32.
    code_size = (code_size + abi::kMethodCodeAlign - 1) / abi::kMethodCodeAlign * abi::kMethodCodeAlign;
    module.method_offsets.push_back(static_cast<std::uint32_t>(code_size));
    code_size += method.code.size();
    reloc_count += method.relocs.size();
    // The sums are 64-bit and tested after each method, so a total too large for the 32-bit fields
    // fails the plan.
    if (code_size >= std::numeric_limits<std::uint32_t>::max() || reloc_count >= std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected(swf::concat("translated code of ", code_size, " bytes does not fit the module"));
    }
  }
  plan.code_size = static_cast<std::uint32_t>(code_size);
  plan.reloc_count = static_cast<std::uint32_t>(reloc_count);
  return plan;
}

void size_module(ModulePlan& plan) {
  plan.module.code.assign(plan.code_size, abi::kCodeFillByte);
  plan.module.relocations.resize(plan.reloc_count);
}

void copy_methods(const ModuleParts& parts, ModulePlan& plan, std::size_t first, std::size_t last) {
  abi::NativeModule& module = plan.module;
  for (std::size_t m = first; m < last && m < module.method_offsets.size(); ++m) {
    const std::uint32_t offset = module.method_offsets[m];
    if (offset == abi::kNoMethodCode) continue;
    const CompiledMethod& method = std::get<CompiledMethod>(parts.results[m]);
    std::copy(method.code.begin(), method.code.end(), module.code.begin() + offset);
    abi::CodeReloc* out = module.relocations.data() + plan.reloc_starts[m];
    // A relocation at 4 in a method placed at 32 becomes 36.
    for (const abi::CodeReloc& r : method.relocs) *out++ = {r.offset + offset, r.kind, r.index};
  }
}

std::expected<abi::NativeModule, std::string> assemble_module(ModuleParts parts) {
  // Planning gets a copy because it moves the class hashes out of its argument; the copied spans
  // still view the same results.
  auto plan = plan_module(parts);
  if (!plan) return std::unexpected(std::move(plan.error()));
  size_module(*plan);
  copy_methods(parts, *plan, 0, parts.results.size());
  return std::move(plan->module);
}

}  // namespace orv::codegen
