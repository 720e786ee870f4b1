/*
 * Checks how separately compiled methods are joined into one native module. The same input goes
 * through assemble_module in one call and through plan_module, size_module and copy_methods in
 * steps, and both routes must give equal code, offsets and relocations. Failing input must give
 * the same message from assemble_module and plan_module.
 */
#include "codegen/module.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "abi/fnv1a.h"

namespace orv::codegen {
namespace {

using abi::RelocKind;

// The bytes count up from 0x10, so a method copied to the wrong place or cut short shows in the
// comparison.
CompiledMethod method_of(std::size_t size, std::vector<abi::CodeReloc> relocs = {}) {
  CompiledMethod m;
  for (std::size_t i = 0; i < size; ++i) m.code.push_back(static_cast<std::uint8_t>(0x10 + i));
  m.relocs = std::move(relocs);
  return m;
}

// Whole, and planned then copied in ranges from the last to the first, as workers may.
TEST(AssembleModule, AlignsMethodsAndShiftsTheirRelocations) {
  const std::vector<std::uint8_t> abc = {1, 2, 3};
  const std::vector<MethodResult> results = {
      method_of(21, {{2, RelocKind::kImport, 59}, {12, RelocKind::kSite, 0}}),
      CompiledMethod{},
      method_of(10, {{1, RelocKind::kMethod, 0}}),
      method_of(16),
  };
  // The zero marks the second method as having no body, so its empty result is accepted and its
  // offset becomes kNoMethodCode.
  const std::vector<std::uint8_t> has_body = {1, 0, 1, 1};
  const ModuleParts parts{abc, results, has_body, {{0, 7}, {5, 6}}, 4, 9};
  auto whole = assemble_module(parts);
  ASSERT_TRUE(whole.has_value()) << whole.error();
  auto plan = plan_module(parts);
  ASSERT_TRUE(plan.has_value()) << plan.error();
  size_module(*plan);
  // The ranges exclude their end. Together they cover each of the four methods once, and they
  // include an empty range and one whose end, 9, lies past the last method.
  for (const auto& [first, last] : std::vector<std::pair<std::size_t, std::size_t>>{{3, 9}, {2, 3}, {2, 2}, {0, 2}}) {
    copy_methods(parts, *plan, first, last);
  }
  for (const abi::NativeModule* module : {&*whole, &plan->module}) {
    EXPECT_EQ(module->abc_hash, abi::fnv1a_64(abc));
    // Methods start on 16-byte boundaries: 21 bytes end at 21, so the next code starts at 32; its
    // 10 bytes end at 42, so the last starts at 48 and ends at 64. The gaps are filled with 0xCC.
    EXPECT_EQ(module->method_offsets, (std::vector<std::uint32_t>{0, abi::kNoMethodCode, 32, 48}));
    ASSERT_EQ(module->code.size(), 64u);
    for (std::size_t i = 0; i < 21; ++i) EXPECT_EQ(module->code[i], 0x10 + i) << i;
    for (std::size_t i = 21; i < 32; ++i) EXPECT_EQ(module->code[i], 0xCC) << i;
    for (std::size_t i = 32; i < 42; ++i) EXPECT_EQ(module->code[i], 0x10 + i - 32) << i;
    for (std::size_t i = 42; i < 48; ++i) EXPECT_EQ(module->code[i], 0xCC) << i;
    for (std::size_t i = 48; i < 64; ++i) EXPECT_EQ(module->code[i], 0x10 + i - 48) << i;
    // Offsets move with their method: the third method's relocation at 1 becomes 32 + 1 = 33,
    // while those of the first stay put because it starts at 0.
    EXPECT_EQ(module->relocations,
              (std::vector<abi::CodeReloc>{
                  {2, RelocKind::kImport, 59}, {12, RelocKind::kSite, 0}, {33, RelocKind::kMethod, 0}}));
    EXPECT_EQ(module->site_count, 4u);
    EXPECT_EQ(module->find_cache_count, 9u);
    EXPECT_EQ(module->class_layout_hashes, (ClassLayoutHashes{{0, 7}, {5, 6}}));
  }
}

TEST(AssembleModule, LowestFailingSlotWins) {
  struct Case {
    std::vector<MethodResult> results;
    std::string error;
  };
  // A slot left at its default counts as a failure and competes by position with slots holding an
  // error text. In the last row the relocation starts inside the 4 bytes of code and is still
  // refused, so its width counts too.
  const std::vector<Case> cases = {
      {{method_of(1), MethodResult{}, method_of(1)}, "method 1 was not compiled"},
      {{method_of(1), std::string("method 1: codegen error: x"), std::string("method 2: codegen error: y")},
       "method 1: codegen error: x"},
      {{method_of(1), std::string("method 1: bad"), MethodResult{}}, "method 1: bad"},
      {{MethodResult{}, std::string("method 1: bad"), method_of(1)}, "method 0 was not compiled"},
      {{method_of(4, {{0, RelocKind::kImport, 1}})}, "method 0: relocation at 0 lies outside its code"},
  };
  const std::vector<std::uint8_t> has_body = {1, 1, 1};
  for (const Case& c : cases) {
    auto module = assemble_module({{}, c.results, has_body, {}, 0, 0});
    ASSERT_FALSE(module.has_value()) << c.error;
    EXPECT_EQ(module.error(), c.error);
    auto plan = plan_module({{}, c.results, has_body, {}, 0, 0});
    ASSERT_FALSE(plan.has_value()) << c.error;
    EXPECT_EQ(plan.error(), c.error);
  }
}

TEST(AssembleModule, NoMethods) {
  auto module = assemble_module({});
  ASSERT_TRUE(module.has_value()) << module.error();
  // With no input bytes the hash stays at the starting value of 64-bit FNV-1a.
  EXPECT_EQ(module->abc_hash, 0xcbf29ce484222325ull);
  EXPECT_TRUE(module->method_offsets.empty());
  EXPECT_TRUE(module->code.empty());
  EXPECT_TRUE(module->relocations.empty());
}

}  // namespace
}  // namespace orv::codegen
