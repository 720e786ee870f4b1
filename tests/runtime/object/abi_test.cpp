/*
 * Checks the binary conventions of the abi headers: how values are tagged, what arity each import
 * slot has, how layouts are hashed and ordered, how text is converted, and which values a typed
 * slot accepts. The tests share no state and build no runtime; each compares a function with
 * literals or with a result worked out in place. A failure therefore means that the convention
 * itself has moved, and code built against the old one no longer agrees.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "abi/import_table.h"
#include "abi/layout_hash.h"
#include "abi/module_format.h"
#include "abi/utf8.h"
#include "abi/value.h"

namespace orv::abi {
namespace {

TEST(AbiValue, TagsAndBoxing) {
  EXPECT_TRUE(is_double(box_number(1.5)));
  EXPECT_TRUE(is_double(box_number(-0.0)));
  // A NaN whose bits lie above 0xFFF8000000000000 would read as a tagged value, so boxing replaces
  // it with the canonical NaN. The pattern exactly at that limit is kept.
  EXPECT_EQ(box_number(std::bit_cast<double>(0xFFFF000000000001ull)), kCanonicalNaN);
  EXPECT_EQ(box_number(std::bit_cast<double>(0xFFF9000000000000ull)), kCanonicalNaN);
  EXPECT_EQ(box_number(std::bit_cast<double>(0xFFF8000000000000ull)), 0xFFF8000000000000ull);
  // A uint that fits an int is boxed as one, so equal numbers get equal bits; from 0x80000000 on
  // it becomes a double.
  EXPECT_EQ(box_uint(0x7FFFFFFFu), box_int(0x7FFFFFFF));
  EXPECT_EQ(box_uint(0x80000000u), box_number(2147483648.0));
  EXPECT_EQ(as_int(box_int(-7)), -7);
  EXPECT_EQ(number_of(box_int(-7)), -7.0);
  EXPECT_TRUE(is_number(box_int(5)) && !is_double(box_int(5)));
  for (Value v : {kUndefined, kNull, kTrue, kFalse}) EXPECT_FALSE(is_number(v));

  // Pointers come back sign-extended from bit 47.
  alignas(8) static int cell = 0;
  const Value s = box_pointer(kTagString, &cell);
  EXPECT_TRUE(is_string(s));
  EXPECT_EQ(as_pointer<int>(s), &cell);
  // The low 48 bits are 0x800000000010. Bit 47 is set, so the upper 16 bits are filled with ones
  // in place of the tag.
  EXPECT_EQ(pointer_bits(0xFFFE800000000010ull), 0xFFFF800000000010ull);
}

TEST(AbiImportTable, ArityGroups) {
  // The groups of equal arity, slot ranges inclusive.
  struct Group { std::uint32_t first, last; std::uint8_t arity; };
  // Each row is first slot, last slot, arity: {2, 5, 4} says that slots 2 to 5 take four
  // arguments. Inserting an import shifts all the rows after it.
  const Group groups[] = {
      {0, 1, 3}, {2, 5, 4}, {6, 6, 2}, {7, 7, 3}, {8, 11, 5}, {12, 13, 6}, {14, 14, 5},
      {15, 15, 3}, {16, 16, 4}, {17, 17, 5}, {18, 19, 4}, {20, 20, 3}, {21, 21, 2}, {22, 23, 3},
      {24, 26, 2}, {27, 27, 1}, {28, 28, 2}, {29, 29, 4}, {30, 30, 5}, {31, 31, 3}, {32, 32, 2},
      {33, 37, 1}, {38, 38, 2}, {39, 39, 1}, {40, 43, 2}, {44, 44, 1}, {45, 54, 2}, {55, 55, 1},
      {56, 56, 0}, {57, 57, 1}, {58, 58, 3}, {59, 59, 2}, {60, 66, 1}, {67, 68, 2}, {69, 70, 1},
      {71, 71, 0}};
  std::uint32_t covered = 0;
  for (const Group& g : groups) {
    for (std::uint32_t s = g.first; s <= g.last; ++s, ++covered) {
      EXPECT_EQ(import_arity(static_cast<ImportSlot>(s)), g.arity) << kImportEntries[s].name;
      EXPECT_TRUE(kImportEntries[s].name.starts_with("rt_"));
    }
  }
  // Catches a slot added at the end without a row here, which the loop alone would not visit.
  EXPECT_EQ(covered, kImportSlotCount);
  EXPECT_EQ(import_name(ImportSlot::rt_has_next2), "rt_has_next2");
  EXPECT_EQ(import_name(ImportSlot::rt_string_constant), "rt_string_constant");
}

TEST(AbiLayoutHash, SlotHashIsFnvOverTheFields) {
  // The slot number 0x121 is hashed as four bytes with the lowest first: 0x21, 0x01, 0, 0. Kind
  // and flag follow as one byte each.
  std::vector<std::uint8_t> bytes{'h', 'p', 0x21, 0x01, 0x00, 0x00, 3, 1};
  EXPECT_EQ(hash_slot("hp", 0x121, 3, 1), fnv1a64(bytes));
  EXPECT_EQ(fnv1a64({}), kFnvOffsetBasis);
  // FNV-1a 64 of "a" is a published vector.
  const std::uint8_t a[] = {'a'};
  EXPECT_EQ(fnv1a64(a), 0xaf63dc4c8601ec8cull);
}

TEST(AbiLayoutHash, SideHash) {
  EXPECT_EQ(layout_hash({}, 0), 0x9e3779b97f4a7c15ull);
  const std::uint8_t kinds[] = {1, 0, 6};
  // Repeats the fold by hand: kinds in order, top bit set, and only then the sum of the slot
  // hashes, which is independent of slot order.
  std::uint64_t h = kLayoutHashSeed;
  for (std::uint8_t k : kinds) h = (h ^ k) * kFnvPrime;
  h |= 1ull << 63;
  const std::uint64_t sum = hash_slot("a", 0, 1, 0) + hash_slot("b", 2, 6, 1);
  EXPECT_EQ(layout_hash(kinds, sum), h + sum);
  // A hole still counts: a different kind sequence gives another hash.
  const std::uint8_t other[] = {1, 6};
  EXPECT_NE(layout_hash(other, sum), layout_hash(kinds, sum));
}

TEST(AbiLayoutHash, BuiltinKinds) {
  struct Case { bool has_type, is_public, applied; const char* name; CoercionKind want; };
  // A builtin kind needs a declared type that is public, not applied, and spelled exactly:
  // "number" in lower case is an ordinary class, and a missing type gives kAny whatever the name
  // says.
  const Case cases[] = {
      {false, true, false, "int", CoercionKind::kAny},
      {true, true, false, "int", CoercionKind::kInt},
      {true, true, false, "uint", CoercionKind::kUint},
      {true, true, false, "Number", CoercionKind::kNumber},
      {true, true, false, "Boolean", CoercionKind::kBoolean},
      {true, true, false, "String", CoercionKind::kString},
      {true, true, false, "Sprite", CoercionKind::kClass},
      {true, false, false, "Number", CoercionKind::kClass},
      {true, true, true, "String", CoercionKind::kClass},
      {true, true, false, "number", CoercionKind::kClass},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(slot_builtin_kind(c.has_type, c.is_public, c.applied, c.name), c.want) << c.name;
  }
  EXPECT_TRUE(is_public_like_namespace_kind(0x16));
  EXPECT_FALSE(is_public_like_namespace_kind(0x05));
}

TEST(AbiLayoutHash, MonsterSlotOrder) {
  // All 88 fields declared in reverse, with two extra slots around them.
  std::vector<std::string_view> names{"extraA"};
  for (auto it = kMonsterFields.rbegin(); it != kMonsterFields.rend(); ++it) names.push_back(*it);
  // An unnamed slot is no listed field, so it counts as an extra and is placed after the 88.
  names.push_back("");
  auto order = monster_slot_order("Monster", names);
  ASSERT_TRUE(order.has_value());
  ASSERT_EQ(order->size(), 90u);
  // The result maps declaration position to slot. Position 0 is "extraA" and the reversed list
  // fills 1 to 88, so position 88 holds the list's first field and gets slot 0.
  EXPECT_EQ((*order)[88], 0u);  // "_canRender"
  EXPECT_EQ((*order)[1], 87u);  // "idMbpGiantHead"
  EXPECT_EQ((*order)[0], 88u);  // other slots keep their relative order
  EXPECT_EQ((*order)[89], 89u);

  EXPECT_FALSE(monster_slot_order("Monsters", names).has_value());
  // Position 5 is one of the listed fields, and without the complete list no order is given.
  names.erase(names.begin() + 5);
  EXPECT_FALSE(monster_slot_order("Monster", names).has_value());
  EXPECT_FALSE(monster_slot_order("Monster", {}).has_value());
}

TEST(AbiUtf8, DecodeReplacesIllFormedSubparts) {
  struct Case { std::string in; std::u16string want; };
  // One replacement covers a valid but cut-off beginning such as E2 82. In ED A0 80 the second
  // byte can never follow the first, so each of the three bytes is replaced on its own.
  const Case cases[] = {
      {"abc", u"abc"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xC3", u"\uFFFD"},
      {"\xE2\x82", u"\uFFFD"},            // truncated sequence: one replacement
      {"\xE2\x82x", u"\uFFFDx"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xC0\xAF", u"\uFFFD\uFFFD"},      // overlong
      {"\xFF", u"\uFFFD"},
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
  };
  for (const Case& c : cases) {
    std::u16string got;
    // The callback gets UTF-16 units, not code points, so U+1F600 arrives as two calls.
    utf8_to_utf16(c.in, [&](char16_t u) { got.push_back(u); });
    EXPECT_EQ(got, c.want) << c.in;
  }
}

TEST(AbiUtf8, EncodeReplacesLoneSurrogates) {
  std::string out;
  append_utf16_as_utf8(out, u"a\U0001F600");
  EXPECT_EQ(out, "a\xF0\x9F\x98\x80");
  out.clear();
  // The array has no terminator, so the view below needs its explicit length.
  const char16_t lone[] = {0xD800, u'b', 0xDC00};
  append_utf16_as_utf8(out, std::u16string_view(lone, 3));
  // The literal is split around "b" because 'b' is a hex digit and would be read into the escape
  // before it.
  EXPECT_EQ(out, "\xEF\xBF\xBD" "b" "\xEF\xBF\xBD");
}

TEST(AbiModule, StoreGuards) {
  struct Case { CoercionKind kind; Value v; bool passes; };
  // The guard tests the representation, not the numeric value: 1.0 as a double fails for int, and
  // a boxed int 2 fails for Number. A uint slot rejects -1 although it is a boxed int. The 0x1000
  // payloads are no real objects, so the check must work from the value's bits alone.
  const Case cases[] = {
      {CoercionKind::kInt, box_int(-1), true},
      {CoercionKind::kInt, box_number(1.0), false},
      {CoercionKind::kUint, box_int(-1), false},
      {CoercionKind::kNumber, box_number(-2.5), true},
      {CoercionKind::kNumber, box_int(2), false},
      {CoercionKind::kBoolean, kTrue, true},
      {CoercionKind::kBoolean, kUndefined, false},
      {CoercionKind::kString, kStringBase | 0x1000, true},
      {CoercionKind::kString, kObjectBase | 0x1000, false},
      {CoercionKind::kClass, kObjectBase | 0x1000, true},
      {CoercionKind::kClass, kUndefined, false},
      {CoercionKind::kAny, kUndefined, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(passes_store_guard(store_guard(c.kind), c.v), c.passes)
        << static_cast<int>(c.kind) << " " << std::hex << c.v;
  }
  EXPECT_EQ(kModuleMagic.size(), 8u);
}

}  // namespace
}  // namespace orv::abi
