/*
 * Runs actions given as path strings, with an optional list of numbers, against a small object
 * graph, and checks both the text each one prints on the standard error stream and what the native
 * functions received. The fixture builds the graph afresh for each of its tests and binds it as
 * two globals. Calls that reach a native function leave their receiver and arguments in one static
 * record, which the fixture clears, so tests read it after running an action. The last test checks
 * the conversion of numbers to values alone, without the fixture.
 */
#include "runtime/startup/call_action.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>

#include "runtime/builtins/array_alloc.h"
#include "runtime/builtins/installer.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"
#include "runtime/builtins/harness.h"

namespace orv::startup {
namespace {

using abi::Value;
using builtins::testing::num;
using builtins::testing::str;

// The count grows with each call since the fixture's set-up, while receiver and arguments hold
// only the latest call.
struct Seen {
  int calls = 0;
  Value receiver = abi::kUndefined;
  std::vector<Value> args;
};
// The state is static because a native function gets only a receiver and arguments, with no place
// for a pointer to the test.
Seen& seen() {
  static Seen s;
  return s;
}

// Copies the arguments, so that tests can compare them after the call has returned.
abi::NativeResult record(Value receiver, const Value* argv, std::uint64_t argc) {
  Seen& s = seen();
  ++s.calls;
  s.receiver = receiver;
  s.args.assign(argv, argv + argc);
  return object::native_value(abi::kUndefined);
}

// Sets the pending exception and then reports the throw in the result. The action has to clear the
// exception, which run() checks.
abi::NativeResult fail(Value, const Value*, std::uint64_t) {
  object::throw_error(object::ErrorKind::kRange, "boom");
  return object::native_threw();
}

// com.game::Main (a dynamic object standing in for the class) with
//   score = 12, title = "abc", items = [{use}], add, fail, empty = null.
class CallActionTest : public builtins::testing::BuiltinsTest {
 protected:
  void SetUp() override {
    BuiltinsTest::SetUp();
    // The record outlives a test, so calls counted by an earlier one must be dropped here.
    seen() = {};
    main_ = new_object();
    set(main_, "score", abi::box_int(12));
    set(main_, "title", str("abc"));
    item_ = new_object();
    set(item_, "use", builtins::new_native_function("use", record));
    const Value items[] = {item_};
    set(main_, "items", object::object_value(builtins::new_array(items, 1)));
    set(main_, "add", builtins::new_native_function("add", record));
    set(main_, "fail", builtins::new_native_function("fail", fail));
    set(main_, "empty", abi::kNull);
    // Main is found only with its package, and Top, which is the same object as items[0], only
    // without one. That is why "Main.score" counts as an unknown class below while "Top.use"
    // works.
    builtins::bind_global(object::intern_str("Main"), builtins::package_namespace("com.game"), main_);
    builtins::bind_global(object::intern_str("Top"), object::NS_PUBLIC, item_);
  }
  // The two globals would stay bound for the tests after this one (the object model's run on
  // the global object they find), so the runtime is installed afresh without them.
  void TearDown() override {
    BuiltinsTest::TearDown();
    builtins::testing::reset_and_install();
    builtins::testing::detach_builtin_hooks();
  }

  static Value new_object() {
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return nothing and cannot
    // stand in a function with a result.
    const abi::NativeResult r = builtins::testing::construct("Object");
    EXPECT_EQ(r.threw, 0u);
    return r.value;
  }
  static void set(Value o, std::string_view name, Value v) {
    object::set_dynamic_property(object::as_object(o), object::intern_str(name), v);
  }
  // What the action wrote on the standard error stream.
  static std::string run(std::string_view path, std::vector<double> numbers = {}) {
    ::testing::internal::CaptureStderr();
    run_call_action(path, numbers);
    // Checked after each action, failed ones included: an exception left pending would leak into
    // the next action.
    EXPECT_FALSE(object::exception_pending()) << path;
    return ::testing::internal::GetCapturedStderr();
  }

  Value main_ = abi::kUndefined;
  Value item_ = abi::kUndefined;
};

TEST_F(CallActionTest, QueriesPrintTheNumber) {
  EXPECT_EQ(run("?com.game::Main.score"), "[value] com.game::Main.score = 12\n");
  // A string that is no number prints as NaN, not as its text. A missing property, read as
  // undefined, gives the same below.
  EXPECT_EQ(run("?com.game::Main.title"), "[value] com.game::Main.title = NaN\n");
  EXPECT_EQ(run("?com.game::Main.items.length"), "[value] com.game::Main.items.length = 1\n");
  EXPECT_EQ(run("?com.game::Main.nothing"), "[value] com.game::Main.nothing = NaN\n");
  set(main_, "ratio", num(0.1));
  EXPECT_EQ(run("?com.game::Main.ratio"), "[value] com.game::Main.ratio = 0.1\n");
  set(main_, "big", num(1e21));
  // ECMAScript's own number text turns to exponent form at 1e21, but here the digits are written
  // out.
  EXPECT_EQ(run("?com.game::Main.big"), "[value] com.game::Main.big = 1000000000000000000000\n");
  set(main_, "big", num(1e23));
  // The double nearest to 1e23 is slightly below it. The text has the shortest digits that read
  // back as the same double, filled up with zeros, not the exact value.
  EXPECT_EQ(run("?com.game::Main.big"), "[value] com.game::Main.big = 100000000000000000000000\n");
  set(main_, "big", num(0x1p70));
  // 2^70 is exactly 1180591620717411303424. 17 significant digits are enough to identify the
  // double, so the last five places are zeros.
  EXPECT_EQ(run("?com.game::Main.big"), "[value] com.game::Main.big = 1180591620717411300000\n");
  set(main_, "down", num(-std::numeric_limits<double>::infinity()));
  EXPECT_EQ(run("?com.game::Main.down"), "[value] com.game::Main.down = -Infinity\n");
  set(main_, "zero", num(-0.0));
  // The sign of negative zero is kept, unlike in ECMAScript's number text.
  EXPECT_EQ(run("?com.game::Main.zero"), "[value] com.game::Main.zero = -0\n");
}

TEST_F(CallActionTest, AssignmentsWriteTheFirstNumber) {
  // The property does not exist before and is created. The second number is ignored, and success
  // prints nothing.
  EXPECT_EQ(run("=com.game::Main.volume", {0.5, 9}), "");
  EXPECT_EQ(object::get_dynamic_property(main_, "volume"), num(0.5));
  EXPECT_EQ(run("?=com.game::Main.score", {-3}), "");
  EXPECT_EQ(object::get_dynamic_property(main_, "score"), num(-3));
  // Without a number nothing is written, and the message gives the path without its "=" prefix.
  EXPECT_EQ(run("=com.game::Main.volume"), "call com.game::Main.volume: =PATH needs a value\n");
  // Index 0 replaces the array's element, so the object there gives way to the number 7.
  EXPECT_EQ(run("=com.game::Main.items.0", {7}), "");
  EXPECT_EQ(run("?com.game::Main.items.0"), "[value] com.game::Main.items.0 = 7\n");
}

TEST_F(CallActionTest, CallsWalkTheMembersAndPassTheNumbers) {
  EXPECT_EQ(run("com.game::Main.items.0.use"), "");
  EXPECT_EQ(seen().calls, 1);
  // The receiver is the object the walk ended at, items[0], not the Main object where it began.
  EXPECT_EQ(seen().receiver, item_);
  EXPECT_TRUE(seen().args.empty());

  // As a value, this NaN's bit pattern would lie in the tagged range. It must arrive as the
  // canonical NaN, or a number could pass for some other kind of value.
  const double tagged = std::bit_cast<double>(0xFFFA000000000001ull);
  EXPECT_EQ(run("com.game::Main.add", {1, -2.5, tagged}), "");
  EXPECT_EQ(seen().receiver, main_);
  EXPECT_EQ(seen().args, (std::vector<Value>{num(1), num(-2.5), abi::kCanonicalNaN}));

  EXPECT_EQ(run("Top.use", {4}), "");  // the empty package
  // The count runs on through the test: items.0.use, add and Top.use.
  EXPECT_EQ(seen().calls, 3);
  EXPECT_EQ(seen().args, (std::vector<Value>{num(4)}));
}

TEST_F(CallActionTest, FailuresPrintOneLine) {
  struct Case {
    std::string_view path;
    std::string_view line;
  };
  // Each path runs without numbers, and the printed line drops the "?" prefix. The name in
  // brackets after a null or undefined error is the member that could not be read: in "fail.x.y",
  // x of the function is undefined, so y fails. Index 5 lies past the one-element array and gives
  // undefined too.
  const Case cases[] = {
      {"com.game::Main", "call com.game::Main: call needs Class.member\n"},
      {"?com.game::Main", "call com.game::Main: call needs Class.member\n"},
      {"com.game::Nope.x", "call com.game::Nope.x: no such class\n"},
      {"other::Main.score", "call other::Main.score: no such class\n"},
      {"Main.score", "call Main.score: no such class\n"},
      {"com.game::Main.fail", "call com.game::Main.fail: RangeError: boom\n"},
      {"?com.game::Main.fail.x.y",
       "call com.game::Main.fail.x.y: TypeError: Error #1010: A term is undefined and has no properties (y)\n"},
      {"com.game::Main.score", "call com.game::Main.score: TypeError: Error #1006: value is not a function (12).\n"},
      // null in the middle of the path, for each mode.
      {"?com.game::Main.empty.x",
       "call com.game::Main.empty.x: TypeError: Error #1009: Cannot access a property or method of a null object "
       "reference (x)\n"},
      {"com.game::Main.empty.x.f",
       "call com.game::Main.empty.x.f: TypeError: Error #1009: Cannot access a property or method of a null object "
       "reference (x)\n"},
      {"com.game::Main.empty.f",
       "call com.game::Main.empty.f: TypeError: Error #1009: Cannot access a property or method of a null object "
       "reference (f)\n"},
      {"?com.game::Main.items.5.x",
       "call com.game::Main.items.5.x: TypeError: Error #1010: A term is undefined and has no properties (x)\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.path), c.line);
  // Kept out of the table because an assignment without a number would stop at the missing value
  // before reaching the null.
  EXPECT_EQ(run("=com.game::Main.empty.x", {1}),
            "call com.game::Main.empty.x: TypeError: Error #1009: Cannot access a property or method of a null "
            "object reference (x)\n");
  // Shows that none of the failing paths got as far as calling the recording function.
  EXPECT_EQ(seen().calls, 0);
  // The next action runs normally.
  EXPECT_EQ(run("?com.game::Main.score"), "[value] com.game::Main.score = 12\n");
}

abi::NativeResult broken_getter(Value, const Value*, std::uint64_t) {
  object::throw_error(object::ErrorKind::kError, "no level yet");
  return object::native_threw();
}

TEST_F(CallActionTest, AThrowingGetterFailsEveryModeAndTheNextActionRuns) {
  // com.game::Box with a static getter "level" that throws.
  object::AsClass* box = builtins::define_class("com.game", "Box", object::builtin_classes().object);
  // The null last argument leaves the property without a setter.
  builtins::define_accessor(box->static_traits, "level", broken_getter, nullptr);
  // The getter comes last in the query and the call, and in the middle of the other two paths, so
  // both the walk and the final read meet the exception.
  const std::string_view paths[] = {"?com.game::Box.level", "com.game::Box.level", "?com.game::Box.level.x",
                                    "=com.game::Box.level.x"};
  for (const std::string_view path : paths) {
    // The bool serves as a start position of 1 or 0 and cuts off a one-character prefix; a "?="
    // path would need two. The number is there for the assignment, which fails without one.
    EXPECT_EQ(run(path, {1}), "call " + std::string(path.substr(path[0] == '?' || path[0] == '=')) +
                                  ": Error: no level yet\n");
  }
  EXPECT_EQ(run("?com.game::Main.score"), "[value] com.game::Main.score = 12\n");
}

TEST(ValuesToNumbers, TaggedPatternsBecomeTheCanonicalNaN) {
  // The limit lies between 0xFFF8FFFFFFFFFFFF, the last pattern kept, and 0xFFF9000000000000, the
  // first one replaced. A NaN below it, such as 0x7FF8000000000001, keeps its payload.
  const std::uint64_t patterns[] = {0, 0x8000000000000000ull, 0x7FF0000000000000ull, 0x7FF8000000000001ull,
                                    0xFFF8FFFFFFFFFFFFull, 0xFFF9000000000000ull, 0xFFFFFFFFFFFFFFFFull};
  std::vector<double> numbers;
  for (const std::uint64_t p : patterns) numbers.push_back(std::bit_cast<double>(p));
  // Compared as values, not as doubles, since a NaN is unequal even to itself.
  EXPECT_EQ(values_to_numbers(numbers),
            (std::vector<Value>{0, 0x8000000000000000ull, 0x7FF0000000000000ull, 0x7FF8000000000001ull,
                                0xFFF8FFFFFFFFFFFFull, 0x7FF8000000000000ull, 0x7FF8000000000000ull}));
  EXPECT_TRUE(values_to_numbers({}).empty());
}

}  // namespace
}  // namespace orv::startup
