/*
 * Checks Array sort and sortOn, Vector sort and the kernels beneath them: sort_by_keys,
 * sort_targets, numeric_sort_key and fold_unit. The sort is not stable, and the exact places where
 * equal elements end up are part of what is tested, so many cases ask for the index array, which
 * shows the permutation itself. Random tests sort the same data along different routes and require
 * one permutation from all of them. Others pin the sequence of comparisons, what happens to the
 * receiver after a failure, and how deep the stack gets on a worst-case input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "runtime/builtins/array_fixtures.h"
#include "runtime/builtins/sort.h"
#include "runtime/builtins/vector_classes.h"
#include "runtime/object/calls.h"

namespace orv::builtins::testing {
namespace {

using SortTest = BuiltinsTest;

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Joins the original positions in their current order, for example "3,1,0,2".
std::string indices_of(const std::vector<KeyRecord>& r) {
  std::string out;
  for (const KeyRecord& k : r) out += (out.empty() ? "" : ",") + std::to_string(k.index);
  return out;
}

// Pairs each key with its starting position, so the permutation can be read after the records have
// moved.
std::vector<KeyRecord> key_records(const std::vector<std::uint64_t>& keys) {
  std::vector<KeyRecord> r;
  for (std::size_t i = 0; i < keys.size(); ++i) r.push_back({keys[i], static_cast<std::uint32_t>(i)});
  return r;
}

// An object whose field `name` holds v.
Value with_field(const char* name, Value v) {
  const Value o = plain_object();
  object::set_dynamic_property(object::as_object(o), object::intern_str(name), v);
  return o;
}

// Turns any outcome into one comparable string: a thrown value gets the prefix "threw", an Array
// gets brackets, and anything else is its plain text. The brackets keep an Array result apart from
// the "0" that a failed UNIQUESORT returns.
std::string render(const NativeResult& r) {
  if ((r.threw & 1) != 0) return "threw " + object::describe_thrown(object::take_exception());
  if (abi::is_object(r.value) && object::as_object(r.value)->kind == abi::ObjectKind::kArray) return "[" + show(r.value) + "]";
  return text(r.value);
}

TEST_F(SortTest, EqualKeysEndWhereTheQuicksortPutsThem) {
  struct Row {
    std::vector<std::uint64_t> keys;
    const char* order;
  };
  // For keys 2,1,2,1 the two ones sit at positions 1 and 3. A stable sort would give 1,3,0,2; the
  // expected order has 3 before 1.
  for (const Row& r : {Row{{2, 1, 2, 1}, "3,1,0,2"}, Row{{1, 0, 1, 0, 1, 0, 1}, "3,1,5,0,2,4,6"}}) {
    std::vector<KeyRecord> records = key_records(r.keys);
    // Starts as true, and the sort must clear it on meeting equal keys.
    bool distinct = true;
    sort_by_keys(records.data(), records.size(), distinct);
    EXPECT_EQ(indices_of(records), r.order);
    EXPECT_FALSE(distinct);
    // The element kernels follow the same steps.
    std::vector<Value> values;
    // The keys are single digits, so numeric order and text order agree, and both kinds of sort
    // below can share one expected permutation.
    for (const std::uint64_t k : r.keys) values.push_back(int_value(static_cast<std::int32_t>(k)));
    const Value a = object::object_value(new_array(values.data(), values.size()));
    EXPECT_EQ(render(call(a, "sort", {int_value(kNumeric | kReturnIndexedArray)})), std::string("[") + r.order + "]");
    EXPECT_EQ(render(call(a, "sort", {int_value(kReturnIndexedArray)})), std::string("[") + r.order + "]");
  }
  // A compare function that calls every pair equal only swaps the first and the middle element.
  const Value all_equal = function_of<0>([](Value, const Value*, std::uint64_t) { return object::native_value(num(kNaN)); });
  const Value six = arr({str("a"), str("b"), str("c"), str("d"), str("e"), str("f")});
  // UNIQUESORT finds equal elements, answers 0 and leaves the array alone, so the plain sort that
  // follows still starts from a to f. That one swaps index 0 with index 6 / 2 = 3, giving
  // d,b,c,a,e,f.
  EXPECT_EQ(render(call(six, "sort", {all_equal, int_value(kUniqueSort)})), "0");
  EXPECT_EQ(show(six), "a,b,c,d,e,f");
  EXPECT_EQ(render(call(six, "sort", {all_equal})), "[d,b,c,a,e,f]");
}

TEST_F(SortTest, CompareFunctionSeesElementThenPivot) {
  std::string log;
  // Records each pair in the order of the calls. The function is called with null as its receiver
  // and exactly two arguments.
  const Value minus = function_of<0>([&](Value self, const Value* argv, std::uint64_t argc) {
    EXPECT_EQ(argc, 2u);
    EXPECT_TRUE(abi::is_null(self));
    log += "(" + text(argv[0]) + "," + text(argv[1]) + ")";
    return object::native_value(num(abi::number_of(argv[0]) - abi::number_of(argv[1])));
  });
  const Value a = arr({int_value(3), int_value(1), int_value(4), int_value(1), int_value(5), int_value(9), int_value(2),
                       int_value(6)});
  const NativeResult r = call(a, "sort", {minus});
  EXPECT_EQ(r.value, a);
  EXPECT_EQ(show(a), "1,1,2,3,4,5,6,9");
  // The pivot is the middle element, here 5 at index 4, moved to the front. An upward scan
  // compares 1,4,1,3 and stops at 9; a downward scan passes 6 and stops at 2. These two are
  // swapped, one more comparison each way makes the scans cross, and 5 takes its place at index 5.
  // The short part 9,6 is then sorted before the longer one on the left, whose pivot is 4. A
  // change to the scan or to the order of the parts changes this log.
  EXPECT_EQ(log,
            "(1,5)(4,5)(1,5)(3,5)(9,5)(6,5)(2,5)(9,5)(2,5)(9,6)(1,4)(2,4)(1,4)(3,4)(3,4)(1,2)(3,2)(1,2)(3,2)(1,2)"
            "(1,1)");
  // Fractions count by sign; DESCENDING reverses the function's order.
  const Value f = arr({num(0.3), num(0.1), num(0.2)});
  EXPECT_EQ(render(call(f, "sort", {minus})), "[0.1,0.2,0.3]");
  EXPECT_EQ(render(call(f, "sort", {minus, int_value(kDescending)})), "[0.3,0.2,0.1]");
}

TEST_F(SortTest, OptionMatrix) {
  // One set of options with the rendered return value and the receiver's contents afterwards.
  struct Row {
    std::uint32_t options;
    const char* result;
    const char* after;
  };
  // undefined stays last even with DESCENDING. Numerically NaN ranks above every number, so it
  // comes just before undefined, or first when descending. RETURNINDEXEDARRAY returns positions
  // and leaves the receiver as it was. The extra bit 0x100 changes nothing.
  const std::vector<Row> rows = {
      {0, "[1,10,9,NaN,u]", "1,10,9,NaN,u"},
      {kNumeric, "[1,9,10,NaN,u]", "1,9,10,NaN,u"},
      {kNumeric | kDescending, "[NaN,10,9,1,u]", "NaN,10,9,1,u"},
      {kDescending, "[NaN,9,10,1,u]", "NaN,9,10,1,u"},
      {kReturnIndexedArray, "[2,0,1,4,3]", "10,9,1,u,NaN"},
      {kNumeric | kReturnIndexedArray, "[2,1,0,4,3]", "10,9,1,u,NaN"},
      {kUniqueSort, "[1,10,9,NaN,u]", "1,10,9,NaN,u"},
      {kUniqueSort | kReturnIndexedArray, "[2,0,1,4,3]", "10,9,1,u,NaN"},
      {kNumeric | 0x100, "[1,9,10,NaN,u]", "1,9,10,NaN,u"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.options);
    const Value a = arr({int_value(10), int_value(9), int_value(1), abi::kUndefined, num(kNaN)});
    EXPECT_EQ(render(call(a, "sort", {int_value(static_cast<std::int32_t>(r.options))})), r.result);
    EXPECT_EQ(show(a), r.after);

  }
  // Two equal elements, or two undefined ones, defeat UNIQUESORT.
  for (const Value dup : {arr({int_value(1), num(1), int_value(2)}), arr({abi::kUndefined, int_value(2), abi::kUndefined})}) {
    // Taken before the call, to prove that the failed sort did not reorder the array. In the first
    // case the equal pair is an int 1 and a double 1.
    const std::string before = show(dup);
    EXPECT_EQ(render(call(dup, "sort", {int_value(kUniqueSort | kNumeric)})), "0");
    EXPECT_EQ(show(dup), before);
  }
  // A String or other non-number first argument means no options; a Vector takes any value.
  const Value s = arr({int_value(10), int_value(9), int_value(1)});
  // The same text "16" is ignored by an Array, which sorts as text, but is converted to a number
  // by the Vector below, which then sorts numerically.
  EXPECT_EQ(render(call(s, "sort", {str("16")})), "[1,10,9]");
  EXPECT_EQ(render(call(s, "sort", {abi::kTrue})), "[1,10,9]");
  const Value v = object::object_value(new_vector(vector_classes().of_int));
  (void)call(v, "push", {int_value(10), int_value(9), int_value(1)});
  EXPECT_EQ(call(v, "sort", {str("16")}).value, v);
  EXPECT_EQ(show(v), "1,9,10");
  EXPECT_EQ(call(v, "sort", {str("18")}).value, v);
  EXPECT_EQ(show(v), "10,9,1");
  // With no argument a Vector also sorts by text, so 10 comes before 9. Each of these calls starts
  // from the order that the one before it left.
  EXPECT_EQ(call(v, "sort").value, v);
  EXPECT_EQ(show(v), "1,10,9");
  // On a Vector UNIQUESORT with equal elements leaves it as it was, RETURNINDEXEDARRAY does nothing.
  (void)call(v, "push", {int_value(9)});
  // The pushed 9 makes the contents 1,10,9,9, and the equal pair stops the sort.
  EXPECT_EQ(call(v, "sort", {int_value(kUniqueSort | kNumeric)}).value, v);
  EXPECT_EQ(show(v), "1,10,9,9");
  EXPECT_EQ(call(v, "sort", {int_value(kReturnIndexedArray | kNumeric)}).value, v);
  EXPECT_EQ(show(v), "1,9,9,10");
  // No field names: every defined element is equal.
  const Value w = arr({int_value(2), int_value(1)});
  EXPECT_EQ(render(call(w, "sortOn", {arr({}), int_value(kUniqueSort)})), "0");
  // The options array is longer than the empty list of names, yet RETURNINDEXEDARRAY in its first
  // entry still takes effect.
  EXPECT_EQ(render(call(w, "sortOn", {arr({}), arr({int_value(kReturnIndexedArray), int_value(kNumeric)})})), "[0,1]");
}

TEST_F(SortTest, CaseInsensitiveFoldsToLowerCase) {
  struct Row {
    std::vector<const char*> texts;
    std::uint32_t options;
    const char* sorted;
  };
  // The underscore lies between the upper-case and the lower-case letters, so it shows the
  // direction of folding: "B" becomes "b" and sorts after "_". Folding to upper case would leave
  // "B" in front.
  const std::vector<Row> rows = {
      {{"b", "C", "a"}, 0, "C,a,b"},
      {{"b", "C", "a"}, kCaseInsensitive, "a,b,C"},
      {{"_", "B"}, 0, "B,_"},
      {{"_", "B"}, kCaseInsensitive, "_,B"},
      {{"\xC3\x89t\xC3\xA9", "\xC3\xA9tz", "ab"}, kCaseInsensitive, "ab,\xC3\xA9tz,\xC3\x89t\xC3\xA9"},
      {{"\xD0\x91", "\xD0\xB0"}, kCaseInsensitive, "\xD0\xB0,\xD0\x91"},
      {{"ab", "a"}, 0, "a,ab"},
  };
  for (const Row& r : rows) {
    std::vector<Value> values;
    // Each row builds a fresh Array, as sort reorders its receiver.
    for (const char* t : r.texts) values.push_back(str(t));
    const Value a = object::object_value(new_array(values.data(), values.size()));
    (void)call(a, "sort", {int_value(static_cast<std::int32_t>(r.options))});
    EXPECT_EQ(show(a), r.sorted);
  }
  // Units that must stay as they are: a capital whose lower case is not a single unit, the
  // multiplication sign, which sits among the Latin-1 capitals without being a letter, and a lone
  // surrogate.
  EXPECT_EQ(fold_unit(u'\u0130'), u'\u0130');
  EXPECT_EQ(fold_unit(u'\u00D7'), u'\u00D7');
  EXPECT_EQ(fold_unit(char16_t{0xD800}), char16_t{0xD800});
  // The lower-case partner lies in another block, so a fixed distance between the cases would not
  // find it.
  EXPECT_EQ(fold_unit(u'\u0178'), u'\u00FF');
  EXPECT_EQ(fold_unit(u'\u0391'), u'\u03B1');
}

TEST_F(SortTest, SortOnFields) {
  // One sortOn call with the permutation it has to return.
  struct Row {
    std::vector<Value> names;  // one name, or several as an Array
    Value options;
    const char* indices;
  };
  // Elements: {a:2,b:"x"} {a:1,b:"y"} {a:2,b:"w"} null {b:"z"} undefined {a:"10",b:"Y"}. A null
  // element's fields read as undefined: NaN, or the text "undefined".
  std::vector<Value> elements = {
      with_field("a", int_value(2)), with_field("a", int_value(1)), with_field("a", int_value(2)), abi::kNull,
      plain_object(), abi::kUndefined, with_field("a", str("10"))};
  // Values for field b by position. A null pointer marks positions 3 and 5, which hold null and
  // undefined and so can take no property.
  const std::vector<const char*> bs = {"x", "y", "w", nullptr, "z", nullptr, "Y"};
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (bs[i] != nullptr) object::set_dynamic_property(object::as_object(elements[i]), object::intern_str("b"), str(bs[i]));
  }
  const Value numeric = int_value(kNumeric);
  // In the first row a reads 2,1,2,NaN,NaN and 10 at positions 0 to 4 and 6, which gives 1, then
  // the two twos, then 6, then the NaNs, and the undefined element last. With b descending as
  // second key, "x" at 0 moves ahead of "w" at 2. With a single options entry for two names the
  // order is the same as for a alone.
  const std::vector<Row> rows = {
      {{str("a")}, numeric, "1,2,0,6,4,3,5"},
      {{str("a")}, int_value(kNumeric | kDescending), "3,4,6,0,2,1,5"},
      {{str("a")}, abi::kUndefined, "1,6,2,0,4,3,5"},
      {{str("a"), str("b")}, arr({numeric}), "1,2,0,6,4,3,5"},
      {{str("a"), str("b")}, arr({numeric, int_value(kDescending)}), "1,0,2,6,4,3,5"},
      {{str("a"), str("b")}, arr({int_value(kNumeric | kDescending), int_value(kCaseInsensitive)}), "3,4,6,2,0,1,5"},
      {{str("b")}, int_value(kCaseInsensitive), "3,2,0,6,1,4,5"},
      {{str("b")}, int_value(0), "6,3,2,0,1,4,5"},
  };
  for (const Row& r : rows) {
    const Value a = object::object_value(new_array(elements.data(), elements.size()));
    // A single name is passed bare and several as an Array, which covers both forms of the first
    // argument.
    const Value names = r.names.size() == 1 ? r.names[0] : object::object_value(new_array(r.names.data(), r.names.size()));
    Value options = r.options;
    // RETURNINDEXEDARRAY is read from the first option value only.
    if (abi::is_object(options)) {
      // Writes into the row's own options Array, since options refers to that same object. The
      // flag is added to the first entry and the others keep their values.
      ElementsPayload& e = object::as_object(options)->payload.array;
      e.data[0] = int_value(abi::as_int(e.data[0]) | kReturnIndexedArray);
    } else {
      options = int_value((abi::is_undefined(options) ? 0 : abi::as_int(options)) | kReturnIndexedArray);
    }
    SCOPED_TRACE(text(names) + " " + text(r.options));
    EXPECT_EQ(render(call(a, "sortOn", {names, options})), std::string("[") + r.indices + "]");
  }
  // Without RETURNINDEXEDARRAY the receiver is reordered and returned; UNIQUESORT sees equal keys.
  const Value a = object::object_value(new_array(elements.data(), 3));
  // The first three elements have a = 2,1,2, so UNIQUESORT refuses and the next call still sees
  // the original order.
  EXPECT_EQ(render(call(a, "sortOn", {str("a"), int_value(kNumeric | kUniqueSort)})), "0");
  EXPECT_EQ(call(a, "sortOn", {arr({str("a"), str("b")}), arr({numeric})}).value, a);
  // Reads field b of each element to show the new order. "x" stays ahead of "w", so the text of b
  // did not break the tie between the two elements with a = 2.
  EXPECT_EQ(text(call(a, "map", {function_of<0>([](Value, const Value* argv, std::uint64_t) {
                       return object::native_value(object::get_dynamic_property(argv[0], "b"));
                     })}).value),
            "y,x,w");
}

// For random element lists the numeric key path of sortOn and the general field path give the
// same permutation.
TEST_F(SortTest, KeyPathMatchesFieldPath) {
  std::mt19937 rng(1234);
  // Both zeros, both infinities and NaN are included because they are the values where two ways of
  // comparing could differ.
  const std::vector<double> pool = {0.0, -0.0, 1.0, -1.0, 2.5, kNaN, kInf, -kInf, 7.0, 1e300, -1e-300};
  for (int round = 0; round < 200; ++round) {
    // May be 0, so the empty array is covered as well.
    const std::size_t n = rng() % 40;
    std::vector<Value> elements;
    for (std::size_t i = 0; i < n; ++i) {
      // Out of 16 picks, one each gives undefined, null and an object without the field; the other
      // 13 give an object whose field comes from the pool.
      const unsigned pick = rng() % 16;
      if (pick == 0) {
        elements.push_back(abi::kUndefined);
      } else if (pick == 1) {
        elements.push_back(abi::kNull);
      } else if (pick == 2) {
        elements.push_back(plain_object());
      } else {
        elements.push_back(with_field("k", num(pool[rng() % pool.size()])));
      }
    }
    for (const std::uint32_t o : {kNumeric, kNumeric | kDescending}) {
      const Value a = object::object_value(new_array(elements.data(), elements.size()));
      const std::int32_t flags = static_cast<std::int32_t>(o | kReturnIndexedArray);
      const std::string key_path = render(call(a, "sortOn", {str("k"), int_value(flags)}));
      // Naming the same field twice selects the general path without changing the order: where the
      // first comparison is a tie, the second is too.
      const std::string field_path =
          render(call(a, "sortOn", {arr({str("k"), str("k")}), arr({int_value(flags)})}));
      ASSERT_EQ(key_path, field_path) << "round " << round << " options " << o;
    }
  }
}

// NUMERIC over plain numbers, over texts of the same numbers and sortOn's keys of them agree.
TEST_F(SortTest, NumericPathsAgree) {
  std::mt19937 rng(77);
  const std::vector<double> pool = {0.0, -0.0, 1.0, -1.0, 2.5, kNaN, kInf, -kInf, 7.0, 1e300, -1e-300};
  for (int round = 0; round < 200; ++round) {
    const std::size_t n = rng() % 40;
    std::vector<Value> numbers;
    std::vector<Value> texts;
    std::vector<Value> objects;
    for (std::size_t i = 0; i < n; ++i) {
      const double d = pool[rng() % pool.size()];
      // Whole numbers are stored as an int about half of the time, so both representations are
      // mixed in one array. The bound of 1e9 keeps infinity and 1e300 out of the cast.
      numbers.push_back(rng() % 2 == 0 && d == std::trunc(d) && std::abs(d) < 1e9 ? int_value(static_cast<std::int32_t>(d))
                                                                                   : num(d));
      // Made from the number just added, so that the three lists describe the same values position
      // by position.
      texts.push_back(str(text(numbers.back())));
      objects.push_back(with_field("k", numbers.back()));
    }
    for (const std::uint32_t o : {kNumeric, kNumeric | kDescending}) {
      const Value flags = int_value(static_cast<std::int32_t>(o | kReturnIndexedArray));
      // Wraps the list in a new Array for each call, so no sort sees the result of another.
      const auto sorted = [&](std::vector<Value>& v, const char* method, std::initializer_list<Value> args) {
        return render(call(object::object_value(new_array(v.data(), v.size())), method, args));
      };
      const std::string plain = sorted(numbers, "sort", {flags});
      // The results are index arrays, so the routes must agree on the order of equal elements too,
      // and not just on the sorted values.
      ASSERT_EQ(plain, sorted(texts, "sort", {flags})) << "round " << round;
      ASSERT_EQ(plain, sorted(objects, "sortOn", {str("k"), flags})) << "round " << round;
    }
  }
}

TEST_F(SortTest, SortTargetsFindsTheFirstRecord) {
  std::mt19937 rng(99);
  for (int round = 0; round < 500; ++round) {
    // At least one record, because the first one is read below.
    const std::size_t n = 1 + rng() % 64;
    std::vector<std::uint64_t> keys(n);
    // Only five different keys, so with up to 64 records ties for first place are common and the
    // right one among the equals has to be found.
    for (auto& k : keys) k = rng() % 5;
    std::vector<KeyRecord> full = key_records(keys);
    std::vector<KeyRecord> target = full;
    bool distinct = true;
    sort_by_keys(full.data(), full.size(), distinct);
    sort_targets(target.data(), target.size());
    // Only the first record is compared; the order of the remaining ones is left open here.
    ASSERT_EQ(target[0].index, full[0].index) << "round " << round;
    ASSERT_EQ(target[0].key, full[0].key);
  }
}

TEST_F(SortTest, NumericSortKeyOrder) {
  // Listed in the order the keys must follow when compared as unsigned integers, with NaN above
  // infinity.
  const std::vector<double> ascending = {-kInf, -1e300, -1.0, -0.0, 0.0, 1e-300, 1.0, kInf, kNaN};
  for (const bool desc : {false, true}) {
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
      const std::uint64_t a = numeric_sort_key(false, ascending[i], desc);
      const std::uint64_t b = numeric_sort_key(false, ascending[i + 1], desc);
      // True only for the pair -0.0 and 0.0, which must share one key or they would not count as a
      // tie.
      if (ascending[i] == ascending[i + 1]) {
        EXPECT_EQ(a, b);
      } else if (i + 2 == ascending.size()) {
        EXPECT_TRUE(desc ? b < a : a < b) << "NaN";
      } else {
        EXPECT_TRUE(desc ? b < a : a < b) << ascending[i];
      }
      // The key of an undefined element exceeds that of a defined one in both directions, which is
      // what keeps undefined last under DESCENDING.
      EXPECT_LT(a, numeric_sort_key(true, 0, desc));
    }
  }
  // The two ends of the key range: undefined takes all ones whatever number is passed with it, and
  // NaN takes 0 when descending.
  EXPECT_EQ(numeric_sort_key(true, 1.0, true), ~std::uint64_t{0});
  EXPECT_EQ(numeric_sort_key(false, kNaN, true), 0u);
}

TEST_F(SortTest, FailuresLeaveTheReceiverUnchanged) {
  int calls = 0;
  const Value third_throws = function_of<0>([&](Value, const Value* argv, std::uint64_t) {
    // Works normally twice and throws on the third call, in the middle of the sort. The count
    // checked below shows that no further comparison follows.
    return ++calls == 3 ? throw_boom() : object::native_value(num(abi::number_of(argv[0]) - abi::number_of(argv[1])));
  });
  const Value a = arr({int_value(5), int_value(4), int_value(3), int_value(2), int_value(1)});
  EXPECT_TRUE(throws_error(call(a, "sort", {third_throws}), ErrorKind::kError, "boom"));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(show(a), "5,4,3,2,1");

  // Elements whose toString throws, in string and sortOn text modes.
  const Value bad = probe<1>([](Value, const Value*, std::uint64_t) { return throw_boom(); });
  const Value b = arr({str("x"), bad, str("a")});
  EXPECT_TRUE(throws_error(call(b, "sort"), ErrorKind::kError, "boom"));
  // The numeric sort has to convert the same element and fails in the same way.
  EXPECT_TRUE(throws_error(call(b, "sort", {int_value(kNumeric)}), ErrorKind::kError, "boom"));
  const Value c = arr({with_field("k", str("x")), with_field("k", bad)});
  EXPECT_TRUE(throws_error(call(c, "sortOn", {str("k")}), ErrorKind::kError, "boom"));
  EXPECT_TRUE(throws_error(call(c, "sortOn", {str("k"), int_value(kNumeric)}), ErrorKind::kError, "boom"));
  // show marks the element that cannot be turned into text as "<threw>"; it is still in the
  // middle, where it started.
  EXPECT_EQ(show(b), "x,<threw>,a");

  // Whatever the compare function does to the array is overwritten by the sorted snapshot.
  const Value d = arr({int_value(2), int_value(1), int_value(3)});
  const Value pusher = function_of<2>([&](Value, const Value* argv, std::uint64_t) {
    (void)call(d, "push", {int_value(99)});
    return object::native_value(num(abi::number_of(argv[0]) - abi::number_of(argv[1])));
  });
  EXPECT_EQ(call(d, "sort", {pusher}).value, d);
  // The pushed elements are gone as well, so the length is restored along with the order.
  EXPECT_EQ(show(d), "1,2,3");

  const NativeResult not_callable = call(arr({int_value(2), int_value(1)}), "sort", {plain_object()});
  EXPECT_EQ(render(not_callable), "[1,2]");  // not a function: a non-number argument, so no options
  // Runs the Vector native on an Array, which it must refuse with a TypeError.
  EXPECT_TRUE(throws_error(invoke(vector_classes().of_int, "sort", arr({}), {}), ErrorKind::kType,
                           "Error #1034: Type Coercion failed: not a Vector."));
}

// A compare function on an input that drives the quicksort to its worst case: the nesting of
// the kernel stays logarithmic, so the stack stays shallow.
TEST_F(SortTest, AdversarialCompareFunctionKeepsTheStackShallow) {
  // Large enough to tell the two growth rates apart: 1500 * 1500 / 8 is 281250 comparisons, while
  // 1500 * log2(1500) is only about 16000.
  constexpr int kCount = 1500;
  // McIlroy's adversary: values are fixed lazily so that every pivot turns out small.
  std::vector<int> value(kCount, kCount);  // kCount: not fixed yet ("gas")
  int fixed = 0;
  // The unfixed element seen in the last comparison, taken to be the current pivot.
  int candidate = 0;
  std::uintptr_t top = 0;
  // Starts at the highest address, because the stack grows downward and the smallest address seen
  // is the deepest.
  std::uintptr_t deepest = ~std::uintptr_t{0};
  std::uint64_t comparisons = 0;
  const Value adversary = function_of<0>([&](Value, const Value* argv, std::uint64_t) {
    const auto sp = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    // The first call sets the reference point, so the depth is measured between comparisons and
    // leaves out the frames of the test itself.
    if (top == 0) top = sp;
    deepest = std::min(deepest, sp);
    ++comparisons;
    const int x = abi::as_int(argv[0]);
    const int y = abi::as_int(argv[1]);
    // When neither value is fixed, one has to be. Choosing the candidate gives the pivot the next
    // small number, below all elements still unfixed, so the partition splits off very little.
    if (value[x] == kCount && value[y] == kCount) value[x == candidate ? x : y] = fixed++;
    if (value[x] == kCount) {
      candidate = x;
    } else if (value[y] == kCount) {
      candidate = y;
    }
    // Values lie between 0 and kCount, so the difference cannot overflow.
    return object::native_value(int_value(value[x] - value[y]));
  });
  std::vector<Value> elements;
  // The elements are the indices into value, which is how the function recognises them after the
  // sort has moved them.
  for (int i = 0; i < kCount; ++i) elements.push_back(int_value(i));
  const Value a = object::object_value(new_array(elements.data(), elements.size()));
  EXPECT_EQ(call(a, "sort", {adversary}).value, a);
  EXPECT_GT(comparisons, std::uint64_t{kCount} * kCount / 8);  // the input is a worst case
  // If every level of a worst-case sort nested, the depth would grow with the element count and
  // pass 16 KiB. The inner min keeps the unsigned subtraction from wrapping.
  EXPECT_LT(top - std::min(top, deepest), 16u * 1024u);
}

}  // namespace
}  // namespace orv::builtins::testing
