// Mapping a module of 1M relocations: one linear pass that copies the code, resolves every kind
// by plain indexing and makes the pages executable; it should run at memory speed.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "abi/import_table.h"
#include "runtime/startup/code_map.h"
#include "swf/abc_file.h"

namespace {

using orv::abi::CodeReloc;
using orv::abi::RelocKind;

// Builds one synthetic module with a million relocations and maps it afresh in each iteration. The
// Input is static and const, so every iteration starts from the same unpatched code, while the
// mapped result is destroyed at the end of the loop body and its release is timed too.
constexpr std::uint32_t kRelocs = 1'000'000;
constexpr std::uint32_t kMethods = 10'000;

struct Input {
  orv::abi::NativeModule module;
  orv::swf::AbcFile abc;
  std::array<const void*, orv::abi::kImportSlotCount> imports{};
  std::vector<std::uint8_t> sites = std::vector<std::uint8_t>(64 * 4096);
  std::vector<std::uint8_t> finds = std::vector<std::uint8_t>(32 * 4096);
  std::vector<std::uint8_t> classes = std::vector<std::uint8_t>(32 * 259);

  Input() {
    // One 8-byte field per relocation, the kinds interleaved as translated code mixes them.
    module.code.assign(std::size_t{kRelocs} * 8, 0xCC);
    // Each method owns 100 relocations of 8 bytes, so the offsets are 0, 800, 1600 and so on, and
    // the last method ends where the code does.
    for (std::uint32_t m = 0; m < kMethods; ++m) module.method_offsets.push_back(m * (kRelocs / kMethods) * 8);
    module.relocations.reserve(kRelocs);
    for (std::uint32_t i = 0; i < kRelocs; ++i) {
      const auto kind = static_cast<RelocKind>(i % 5);
      // Each remainder keeps the index inside the table for its kind; the limits must follow any
      // change to the table sizes.
      const std::uint32_t index = kind == RelocKind::kImport   ? i % 72
                                  : kind == RelocKind::kMethod ? i % kMethods
                                  : kind == RelocKind::kClass  ? i % 259
                                                               : i % 4096;
      module.relocations.push_back(CodeReloc{i * 8, kind, index});
    }
    // Empty methods, one for each entry in method_offsets.
    abc.methods.resize(kMethods);
  }

  // The counts repeat the sizes used for the vectors, such as 4096 sites of 64 bytes. The
  // addresses point into this Input, which must outlive their use.
  orv::startup::RelocTargets targets() const {
    return {imports,
            reinterpret_cast<std::uintptr_t>(sites.data()),
            4096,
            reinterpret_cast<std::uintptr_t>(finds.data()),
            4096,
            reinterpret_cast<std::uintptr_t>(classes.data()),
            259};
  }
};

void BM_MapModuleCode(benchmark::State& state) {
  static const Input input;
  for (auto _ : state) {
    auto mapped = orv::startup::map_module_code(input.module, input.abc, input.targets(), {}, {});
    // Leaving the benchmark loop early is allowed only after SkipWithError.
    if (!mapped) {
      state.SkipWithError(mapped.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(mapped->entry_points.data());
  }
  state.SetItemsProcessed(state.iterations() * kRelocs);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.module.code.size()));
}
BENCHMARK(BM_MapModuleCode)->Unit(benchmark::kMillisecond);

}  // namespace
