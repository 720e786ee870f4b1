// The entry table against the slot list every stored module is built for.

#include <gtest/gtest.h>

#include "abi/import_table.h"
#include "runtime/object/imports.h"
#include "runtime/object/imports_fixture.h"

namespace orv::object {
namespace {

using imports::Word;

TEST(ImportTable, SeventyTwoEntriesMatchTheSlotList) {
  const auto table = imports::import_table();
  const auto described = imports::import_entry_descriptions();
  // Both counts are checked with ASSERT because the loop below indexes both lists up to
  // kImportSlotCount.
  ASSERT_EQ(table.size(), abi::kImportSlotCount);
  ASSERT_EQ(described.size(), abi::kImportSlotCount);
  for (std::uint32_t i = 0; i < abi::kImportSlotCount; ++i) {
    EXPECT_NE(table[i], nullptr) << i;
    EXPECT_EQ(described[i].name, abi::kImportEntries[i].name) << i;
    EXPECT_EQ(described[i].arity, abi::kImportEntries[i].arity) << abi::kImportEntries[i].name;
    // Compares each entry with the ones before it, so two slots wired to the same function are
    // caught.
    for (std::uint32_t j = 0; j < i; ++j) EXPECT_NE(table[i], table[j]) << i << " " << j;
  }
}

TEST(ImportTable, SlotsReachTheirEntries) {
  testing::load_imports_abc();
  const auto table = imports::import_table();
  // The table does not keep signatures, so each call has to cast to the entry's true argument
  // count; a wrong cast would still compile.
  const auto at = [&](abi::ImportSlot s) { return table[static_cast<std::uint32_t>(s)]; };
  using Two = Word (*)(Word, Word);
  using One = Word (*)(Word);
  EXPECT_EQ(reinterpret_cast<Two>(at(abi::ImportSlot::rt_add))(abi::box_int(1), abi::box_int(2)), abi::box_number(3));
  // 0.0 / 0.0 is NaN, which is neither less than nor greater than a number; that gets its own
  // answer, 2.
  EXPECT_EQ(reinterpret_cast<Two>(at(abi::ImportSlot::rt_less_than))(abi::box_number(0.0 / 0.0), 0), 2u);
  EXPECT_EQ(testing::text_of(reinterpret_cast<One>(at(abi::ImportSlot::rt_typeof))(abi::kNull)), "object");
  EXPECT_EQ(reinterpret_cast<Two>(at(abi::ImportSlot::rt_pow))(abi::box_number(2), abi::box_number(10)),
            abi::box_number(1024));
}

}  // namespace
}  // namespace orv::object
