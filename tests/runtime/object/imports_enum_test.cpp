// The `in` test and for-in enumeration entries.

#include <gtest/gtest.h>

#include <vector>

#include "runtime/object/imports.h"
#include "runtime/object/imports_fixture.h"
#include "runtime/object/object.h"

namespace orv::object {
namespace {

using namespace imports;
using testing::text;
using testing::text_of;

class ImportEnum : public ::testing::Test {
 protected:
  void SetUp() override { testing::load_imports_abc(); }

  // [10, 20] with the dynamic property p = 30.
  static Value array_with_p() {
    AsObject* a = testing::new_array(2);
    a->payload.array.data[0] = abi::box_int(10);
    a->payload.array.data[1] = abi::box_int(20);
    set_dynamic_property(a, intern_str("p"), abi::box_int(30));
    return object_value(a);
  }
};

// Entry numbers start at 1 and run through the elements first, then the dynamic properties: 1 and
// 2 are the elements 10 and 20, and 3 is p. The number 0 means both "before the first entry" and
// "no more entries".
TEST_F(ImportEnum, ArrayElementsThenDynamicProperties) {
  const Value a = array_with_p();
  std::vector<Word> indices;
  // Each result is fed back as the next index: 0 gives 1, 1 gives 2, 2 gives 3, and 3 gives 0. The
  // closing 0 is recorded before the break, so the expected list holds it too.
  for (Word i = abi::kIntZero;;) {
    i = rt_has_next(a, i);
    indices.push_back(i);
    if (i == abi::kIntZero) break;
  }
  EXPECT_EQ(indices, (std::vector<Word>{abi::box_int(1), abi::box_int(2), abi::box_int(3), abi::kIntZero}));

  const char* names[] = {"0", "1", "p"};
  const Value values[] = {abi::box_int(10), abi::box_int(20), abi::box_int(30)};
  for (int k = 1; k <= 3; ++k) {
    const Value name = rt_next_name(a, abi::box_int(k));
    EXPECT_EQ(text_of(name), names[k - 1]);
    EXPECT_EQ(as_string(name)->interned, k == 3 ? 1 : 0);  // element names are new strings
    EXPECT_EQ(rt_next_value(a, abi::box_int(k)), values[k - 1]);
  }
  // A number past the last entry reads as undefined and raises nothing.
  EXPECT_EQ(rt_next_name(a, abi::box_int(4)), abi::kUndefined);
  EXPECT_EQ(rt_next_value(a, abi::box_int(4)), abi::kUndefined);
  // Indices below 1 read the first entry; a negative has_next index starts from the beginning.
  EXPECT_EQ(text_of(rt_next_name(a, abi::box_int(-5))), "0");
  EXPECT_EQ(rt_has_next(a, abi::box_int(-5)), abi::box_int(1));
  // A non-int index goes through ToNumber and ToInt32.
  EXPECT_EQ(rt_has_next(a, abi::box_number(1.0)), abi::box_int(2));
  EXPECT_EQ(rt_next_value(a, text("2")), abi::box_int(20));

  AsObject* v = testing::new_vector(abi::CoercionKind::kInt, false, 2);
  // Vector entries are named by int values and not by strings: entry 1 has the name 0 and entry 2
  // the name 1, whereas the array above gave "0" and "1".
  EXPECT_EQ(rt_next_name(object_value(v), abi::box_int(1)), abi::kIntZero);
  EXPECT_EQ(rt_next_name(object_value(v), abi::box_int(2)), abi::box_int(1));
  EXPECT_EQ(rt_has_next(object_value(v), abi::box_int(2)), abi::kIntZero);
}

TEST_F(ImportEnum, HasNext2WalksAndClearsTheRegisters) {
  // Values that are no objects have nothing to enumerate. The first call already fails, and it
  // overwrites even the int 3 in the object register with null.
  for (const Value nothing : {abi::kNull, abi::kUndefined, abi::box_int(3)}) {
    Value regs[2] = {nothing, abi::box_int(0)};
    EXPECT_EQ(rt_has_next2(reinterpret_cast<Word>(&regs[0]), reinterpret_cast<Word>(&regs[1])), abi::kFalse);
    EXPECT_EQ(regs[0], abi::kNull);
    EXPECT_EQ(regs[1], abi::kIntZero);
    EXPECT_EQ(rt_has_next(nothing, abi::kIntZero), abi::kIntZero);
    EXPECT_EQ(rt_next_name(nothing, abi::box_int(1)), abi::kUndefined);
  }

  const Value a = array_with_p();
  Value regs[2] = {a, abi::kIntZero};
  int steps = 0;
  // The entry receives the addresses of the two registers and updates them in place. The object
  // stays while the index goes 1, 2, 3; the fourth call returns false and clears both, so another
  // walk needs them filled again.
  while (rt_has_next2(reinterpret_cast<Word>(&regs[0]), reinterpret_cast<Word>(&regs[1])) == abi::kTrue) {
    EXPECT_EQ(regs[0], a);
    EXPECT_EQ(regs[1], abi::box_int(++steps));
  }
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(regs[0], abi::kNull);
  EXPECT_EQ(regs[1], abi::kIntZero);
}

TEST_F(ImportEnum, InTestsIndicesAndNames) {
  const Value a = array_with_p();
  AsObject* v = testing::new_vector(abi::CoercionKind::kInt, false, 1);
  struct Case { Value name, object; Value expected; };
  const Case cases[] = {
      {abi::box_int(1), a, abi::kTrue},      {abi::box_int(2), a, abi::kFalse},
      {abi::box_number(0.0), a, abi::kTrue}, {abi::box_number(0.5), a, abi::kFalse},
      {abi::box_int(-1), a, abi::kFalse},    {text("1"), a, abi::kTrue},
      {text("p"), a, abi::kTrue},            {text("q"), a, abi::kFalse},
      {abi::box_int(0), object_value(v), abi::kTrue}, {abi::box_int(1), object_value(v), abi::kFalse},
  };
  // The subtraction binds tighter than the stream operator, so a failure prints the position of
  // the case in the table.
  for (const Case& c : cases) EXPECT_EQ(rt_in(c.name, c.object), c.expected) << &c - cases;
}

}  // namespace
}  // namespace orv::object
