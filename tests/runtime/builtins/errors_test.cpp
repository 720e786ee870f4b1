/*
 * Checks error objects as script sees them: where errorID, name and message come from, what
 * toString and getStackTrace print, and what happens when a conversion inside them throws. Errors
 * are made by three routes: object::new_error, a class called as a function, and construct. The
 * routes differ in the object's kind, in the class that comes out and in the text for a missing
 * message, so most tests keep to one or two of them. Results go through gives_text and
 * throws_error, which also take a pending exception off the runtime.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/builtins/harness.h"
#include "runtime/builtins/installer.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"

namespace orv::builtins::testing {
namespace {

using ErrorsTest = BuiltinsTest;

// A primitive or an object without a class gives "?", so a wrong result fails the comparison
// instead of dereferencing null.
std::string class_of(Value v) {
  return abi::is_object(v) && object::as_object(v)->cls != nullptr ? object::as_object(v)->cls->qualified_name : "?";
}

TEST_F(ErrorsTest, ErrorIdComesFromTheMessage) {
  struct Row {
    const char* message;
    std::int32_t id;
  };
  // The id is the run of digits after the exact prefix "Error #" and has to fit an int32:
  // 2147483647 is kept, while 2147483648 gives 0. No digits, or a lower-case "error", give 0 as
  // well.
  const std::vector<Row> rows = {
      {"Error #1009: Cannot access a property or method of a null object reference.", 1009},
      {"Error #", 0},
      {"Error #99999999999: big", 0},
      {"Error #2147483647", 2147483647},
      {"Error #2147483648", 0},
      {"error #12", 0},
      {"plain", 0},
  };
  for (const Row& r : rows) {
    const Value e = object::new_error(ErrorKind::kType, r.message);
    const NativeResult id = get(e, "errorID");
    ASSERT_EQ(id.threw, 0u);
    EXPECT_EQ(id.value, int_value(r.id)) << r.message;
  }
}

// Of the classes listed, Error, TypeError and RangeError make an object of their own class when
// called; the others make a plain Error, so ReferenceError("x") prints "Error: x".
TEST_F(ErrorsTest, CallHooksMakeErrorsOfTheirKind) {
  struct Row {
    const char* cls;
    const char* made;
  };
  const std::vector<Row> rows = {
      {"Error", "Error"},          {"TypeError", "TypeError"},     {"RangeError", "RangeError"},
      {"ReferenceError", "Error"}, {"ArgumentError", "Error"},     {"VerifyError", "Error"},
      {"flash.errors::EOFError", "Error"}, {"flash.errors::IOError", "Error"}, {"SecurityError", "Error"},
      {"SyntaxError", "Error"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.cls);
    const NativeResult e = call_class(r.cls, {str("x")});
    ASSERT_EQ(e.threw, 0u);
    EXPECT_EQ(class_of(e.value), r.made);
    EXPECT_EQ(object::as_object(e.value)->kind, abi::ObjectKind::kError);
    EXPECT_TRUE(gives_text(call(e.value, "toString"), std::string(r.made) + ": x"));
    EXPECT_TRUE(gives_text(get(e.value, "errorID"), "0"));
  }
  // A call without arguments uses the text of undefined as the message, whereas construct leaves
  // the message empty.
  EXPECT_TRUE(gives_text(call(call_class("Error").value, "toString"), "Error: undefined"));
}

TEST_F(ErrorsTest, ConstructedErrors) {
  const NativeResult plain = construct("Error");
  ASSERT_EQ(plain.threw, 0u);
  EXPECT_EQ(object::as_object(plain.value)->kind, abi::ObjectKind::kPlain);
  // With an empty message the ": " is dropped too.
  EXPECT_TRUE(gives_text(call(plain.value, "toString"), "Error"));
  EXPECT_TRUE(gives_text(get(plain.value, "errorID"), "0"));
  EXPECT_TRUE(gives_text(get(plain.value, "message"), ""));

  const NativeResult boom = construct("Error", {str("boom"), int_value(7)});
  EXPECT_TRUE(gives_text(call(boom.value, "toString"), "Error: boom"));
  EXPECT_EQ(get(boom.value, "errorID").value, int_value(7));
  EXPECT_TRUE(gives_text(call(boom.value, "getStackTrace"), "Error: boom"));

  // The id is given as the String "12" and reads back as the int 12, so the constructor converts
  // it.
  const NativeResult twelve = construct("RangeError", {str("r"), str("12")});
  EXPECT_EQ(get(twelve.value, "errorID").value, int_value(12));
  EXPECT_TRUE(gives_text(call(twelve.value, "toString"), "RangeError: r"));

  // Dynamic properties in the order message, errorID, name.
  const object::DynamicProperties* d = object::as_object(boom.value)->dynamic;
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->size(), 3u);
  EXPECT_EQ(object::to_utf8(d->names[0]), "message");
  EXPECT_EQ(object::to_utf8(d->names[1]), "errorID");
  EXPECT_EQ(object::to_utf8(d->names[2]), "name");
}

TEST_F(ErrorsTest, RuntimeErrorsAndSubclasses) {
  const char* kNull = "Error #1009: Cannot access a property or method of a null object reference.";
  const Value e = object::new_error(ErrorKind::kType, kNull);
  EXPECT_TRUE(gives_text(get(e, "name"), "TypeError"));
  EXPECT_EQ(get(e, "errorID").value, int_value(1009));
  EXPECT_TRUE(gives_text(call(e, "getStackTrace"), std::string("TypeError: ") + kNull));
  EXPECT_TRUE(gives_text(call(e, "toString"), std::string("TypeError: ") + kNull));
  const Value eof = object::new_error(ErrorKind::kEof, "Error #2030: End of file was encountered.");
  // For an error from new_error the stack text starts with the qualified class name and toString
  // with the short one. The two differ just for classes in a package.
  EXPECT_TRUE(gives_text(call(eof, "getStackTrace"), "flash.errors::EOFError: Error #2030: End of file was encountered."));
  EXPECT_TRUE(gives_text(call(eof, "toString"), "EOFError: Error #2030: End of file was encountered."));

  // A game's subclass in a package shows its own name; its stack text is its toString.
  AsClass* mine = define_class("game.errors", "MyError", class_named("Error"));
  // The Error constructor stores message, errorID and name as dynamic properties, which instances
  // of a sealed class do not take.
  mine->sealed = 0;
  const NativeResult m = construct("game.errors::MyError", {str("bad")});
  ASSERT_EQ(m.threw, 0u);
  EXPECT_TRUE(gives_text(get(m.value, "name"), "MyError"));
  EXPECT_TRUE(gives_text(call(m.value, "toString"), "MyError: bad"));
  EXPECT_TRUE(gives_text(call(m.value, "getStackTrace"), "MyError: bad"));
}

TEST_F(ErrorsTest, ThrowingConversionsPropagateOrAreContained) {
  // An object whose toString throws: a TypeError from calling a missing method on it.
  AsClass* bad = define_class("game", "Bad", class_named("Object"));
  // The error is made pending first and native_threw() then tells the caller about it; both are
  // needed for a native to throw.
  define_method(bad->instance_traits, "toString", +[](Value, const Value*, std::uint64_t) -> NativeResult {
    object::throw_error(ErrorKind::kArgument, "no text");
    return object::native_threw();
  });
  const Value b = construct("game::Bad").value;
  // The call hook converts its argument to text, so the ArgumentError from b comes out and no
  // TypeError is made.
  EXPECT_TRUE(throws_error(call_class("TypeError", {b}), ErrorKind::kArgument, "no text"));

  const NativeResult e = construct("Error", {str("m")});
  object::set_dynamic_property(object::as_object(e.value), object::intern_str("name"), b);
  EXPECT_TRUE(throws_error(call(e.value, "toString"), ErrorKind::kArgument, "no text"));
  // getStackTrace never throws: a constructed error whose toString throws gives "<exception>".
  EXPECT_TRUE(gives_text(call(e.value, "getStackTrace"), "<exception>"));
  // The contained error must be cleared as well as left out of the text. The one from toString was
  // already taken by throws_error.
  EXPECT_FALSE(object::exception_pending());
  const Value rt = object::new_error(ErrorKind::kRange, "x");
  object::set_dynamic_property(object::as_object(rt), object::intern_str("message"), b);
  // Here the message alone fails to convert, so the class name and the separator remain with
  // nothing after them.
  EXPECT_TRUE(gives_text(call(rt, "getStackTrace"), "RangeError: "));
  EXPECT_FALSE(object::exception_pending());
}

}  // namespace
}  // namespace orv::builtins::testing
