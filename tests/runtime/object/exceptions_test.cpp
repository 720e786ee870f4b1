/*
 * Checks how script errors are built, carried and described: the id read from a message, the class
 * and properties of a new error object, the formatted texts, the constructor's arguments and the
 * trace line. Throwing puts the value into a pending slot, where it stays until take_exception
 * hands it over and empties the slot, so a test that throws also takes the value before it goes
 * on. Each test installs the core classes itself, since error objects are made from that class
 * table.
 */
#include "runtime/object/exceptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/object/classes.h"
#include "runtime/object/core_classes_fixture.h"
#include "runtime/object/script_thread.h"

namespace orv::object {
namespace {

std::string message_of(Value e) { return to_utf8(as_string(get_dynamic_property(e, "message"))); }

// The id is the run of decimal digits right after the exact, case-sensitive prefix "Error #", so
// "Error #12abc" gives 12 and "error #1009: x" gives 0. A number above 2147483647 gives 0 too; it
// is neither clamped nor wrapped.
TEST(Errors, ErrorIdFromTheMessage) {
  struct Case {
    const char* message;
    std::int32_t id;
  } cases[] = {
      {"Error #2007: Parameter x must be non-null.", 2007},
      {"Error #", 0},
      {"Error #abc", 0},
      {"Error #12345678901", 0},
      {"Error #2147483647", 2147483647},
      {"Error #2147483648", 0},
      {"error #1009: x", 0},
      {"Error #12abc", 12},
      {"Array index too large", 0},
      {"", 0},
  };
  testing::install_core_classes();
  for (const Case& c : cases) {
    EXPECT_EQ(error_id_of(c.message), c.id) << c.message;
    const Value e = new_error(ErrorKind::kRange, c.message);
    // A message without an id still yields an errorID property, holding the int 0 and not
    // undefined.
    EXPECT_EQ(get_dynamic_property(e, "errorID"), abi::box_int(c.id)) << c.message;
  }
}

TEST(Errors, RuntimeErrorObject) {
  testing::install_core_classes();
  const Value e = new_error(ErrorKind::kType, "m");
  const AsObject* o = as_object(e);
  EXPECT_EQ(o->kind, ObjectKind::kError);
  // The class table is indexed by the ErrorKind value; slot 1 belongs to kType, and slot 2 is the
  // RangeError used further down.
  EXPECT_EQ(o->cls, error_classes()[1]);
  std::vector<std::string> order;
  // The names are read in stored order, so adding the same three properties in another sequence
  // would fail here.
  for (const AsString* n : o->dynamic->names) order.push_back(to_utf8(n));
  EXPECT_EQ(order, (std::vector<std::string>{"message", "errorID", "name"}));
  EXPECT_EQ(to_utf8(as_string(get_dynamic_property(e, "name"))), "TypeError");
  EXPECT_EQ(message_of(e), "m");
}

TEST(Errors, TextsAndKinds) {
  testing::install_core_classes();
  struct Case {
    ErrorText id;
    std::vector<std::string_view> values;
    ErrorKind kind;
    const char* text;
  } cases[] = {
      {ErrorText::kNullAccess, {"x"}, ErrorKind::kType,
       "Error #1009: Cannot access a property or method of a null object reference (x)"},
      {ErrorText::kNullReference, {}, ErrorKind::kType,
       "Error #1009: Cannot access a property or method of a null object reference."},
      {ErrorText::kCannotCreateProperty, {"q", "a.b::C"}, ErrorKind::kReference,
       "Error #1056: Cannot create property q on a.b::C."},
      {ErrorText::kIndexOutOfRange, {"3", "2"}, ErrorKind::kRange, "Error #1125: The index 3 is out of range 2."},
      {ErrorText::kNotAFunction, {"Foo", "bar"}, ErrorKind::kType, "Error #1006: Foo.bar is not a function."},
      {ErrorText::kCoercionArgCount, {}, ErrorKind::kArgument, "Error #1112: Argument count mismatch on class coercion"},
      {ErrorText::kExtendNonClass, {}, ErrorKind::kVerify, "Error #1103: Class cannot extend a non-class value."},
      {ErrorText::kArrayIndexTooLarge, {}, ErrorKind::kRange, "Array index too large"},
  };
  for (const Case& c : cases) {
    std::string text;
    // A braced list has a fixed length, so each number of values needs its own call. A case with
    // three values would fall through to the last branch and be formatted with none of them.
    if (c.values.size() == 1) text = format_error(c.id, {c.values[0]});
    else if (c.values.size() == 2) text = format_error(c.id, {c.values[0], c.values[1]});
    else text = format_error(c.id);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(error_text(c.id).kind, c.kind) << c.text;
  }
  const Value e = throw_null_parameter("target");
  // The throw helper returns the very value it leaves pending, and taking it here empties the slot
  // again.
  EXPECT_EQ(take_exception(), e);
  EXPECT_EQ(as_object(e)->cls, error_classes()[1]);
  EXPECT_EQ(message_of(e), "Error #2007: Parameter target must be non-null.");
  EXPECT_EQ(get_dynamic_property(e, "errorID"), abi::box_int(2007));
}

TEST(Errors, PendingSlot) {
  testing::install_core_classes();
  EXPECT_EQ(take_exception(), abi::kUndefined);
  EXPECT_FALSE(exception_pending());
  const Value e = throw_error(ErrorKind::kError, "boom");
  EXPECT_TRUE(exception_pending());
  // Reading through pending_exception leaves the slot set; only the take that follows clears it,
  // which the second take shows by answering undefined.
  EXPECT_EQ(pending_exception().value, e);
  EXPECT_EQ(take_exception(), e);
  EXPECT_FALSE(exception_pending());
  EXPECT_EQ(take_exception(), abi::kUndefined);
}

// An undefined message counts like a missing one, while other arguments are converted: the int 3
// becomes the message "3", the string "7" the id 7, and 9.9 is cut to 9.
TEST(Errors, ConstructorArguments) {
  testing::install_core_classes();
  struct Case {
    std::vector<Value> args;
    const char* message;
    std::int32_t id;
  } cases[] = {
      {{}, "", 0},
      {{abi::kUndefined, abi::box_int(5)}, "", 5},
      {{string_value(new_string("hi")), string_value(new_string("7"))}, "hi", 7},
      {{abi::box_int(3), abi::box_number(9.9)}, "3", 9},
  };
  for (const Case& c : cases) {
    // The receiver is made as a plain object of the class in slot 2. The constructor fills in its
    // properties, and the name comes from that class, not from an argument.
    AsObject* o = new_object(error_classes()[2], {}, ObjectKind::kPlain);
    const NativeResult r = error_constructor(object_value(o), c.args.data(), c.args.size());
    ASSERT_EQ(r.threw, 0u);
    EXPECT_EQ(message_of(object_value(o)), c.message);
    EXPECT_EQ(get_dynamic_property(object_value(o), "errorID"), abi::box_int(c.id));
    EXPECT_EQ(to_utf8(as_string(get_dynamic_property(object_value(o), "name"))), "RangeError");
  }
}

// Strings and numbers are described by their text alone; an error object gets its name, a colon
// and its message.
TEST(Errors, DescribeThrown) {
  testing::install_core_classes();
  EXPECT_EQ(describe_thrown(string_value(new_string("plain"))), "plain");
  EXPECT_EQ(describe_thrown(abi::box_int(-42)), "-42");
  const std::string m = format_error(ErrorText::kNullReference);
  EXPECT_EQ(describe_thrown(new_error(ErrorKind::kType, m)), "TypeError: " + m);
}

// The switch is read once per process, so the line is checked in a fresh process.
TEST(ErrorsDeathTest, TraceLineUnderTheSwitch) {
  // This style runs the test program anew for the child. A merely forked child would inherit a
  // switch value that earlier tests had already caused to be read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("SWDM_TRACE_ERRORS", "", 1);
  // The variable is set before this point so that the child inherits it. The pattern is matched
  // against the child's error output, which names the kind as "Range", not as the class name
  // "RangeError".
  EXPECT_EXIT(
      {
        bind_script_thread();
        testing::install_core_classes();
        set_current_native("Math.floor");
        throw_error(ErrorKind::kRange, "bad thing");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "\\[throw\\] Range: bad thing \\(in native Math\\.floor\\)\n");
  unsetenv("SWDM_TRACE_ERRORS");
}

}  // namespace
}  // namespace orv::object
