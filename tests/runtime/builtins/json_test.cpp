/*
 * Calls JSON.parse and JSON.stringify through the harness and compares the resulting text, or the
 * thrown error, with literal expectations. Many checks chain the two: parse builds the input and
 * stringify turns the result back into text, so a mismatch can come from either side. Callbacks
 * are plain native functions; those that read arguments find the key in argv[0] and the value in
 * argv[1]. The reviver logs into a file-level list, which its test has to clear before parsing.
 * Later tests cover class instances, cycles, deep nesting and seeded random data.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "runtime/builtins/array_alloc.h"
#include "runtime/builtins/builtin_args.h"
#include "runtime/builtins/harness.h"
#include "runtime/builtins/installer.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"
#include "runtime/object/traits.h"

namespace orv::builtins::testing {
namespace {

using JsonTest = BuiltinsTest;

constexpr const char* kInvalid = "Error #1132: Invalid JSON parse input.";

NativeResult parse(Value text) { return call_static("JSON", "parse", {text}); }
// Takes the whole argument list, so a test can tell an omitted argument from one passed as
// undefined.
NativeResult stringify(std::vector<Value> args) { return call_with(class_object("JSON"), "stringify", args); }

// The compact text of a parsed value.
std::string round(std::string_view json) {
  const NativeResult p = parse(str(json));
  // The low bit of threw tells whether p.value is a usable result. A throw is taken off and turned
  // into a marker text, so a table row fails on its comparison and the loop goes on to the next
  // row.
  if (p.threw & 1) {
    object::take_exception();
    return "<threw>";
  }
  const NativeResult s = stringify({p.value});
  if (s.threw & 1) {
    object::take_exception();
    return "<threw>";
  }
  return text(s.value);
}

TEST_F(JsonTest, RejectTable) {
  // The two inputs with high bytes put a no-break space and a UTF-8 byte order mark before a valid
  // number: neither counts as JSON whitespace. Their literals are split because a hex escape in
  // C++ would otherwise swallow the digit 1. The inputs with a raw newline or tab inside quotes
  // check that control characters must be escaped.
  for (const char* bad : {"", " ", "-", "01", "1.", ".5", "+1", "1e", "[1,]", "{\"a\":1,}", "'a'", "\"a\nb\"",
                          "\"\\x\"", "\"\\u12\"", "\"\\u12g4\"", "\xC2\xA0" "1", "\xEF\xBB\xBF" "1", "tru", "nul",
                          "[1 2]", "{\"a\" 1}", "{a:1}", "[", "{", "\"abc", "1 2", "[1]]", "truex", "-a", "0x10",
                          "{\"a\":}", "[,1]", "\"\t\""}) {
    EXPECT_TRUE(throws_error(parse(str(bad)), ErrorKind::kSyntax, kInvalid)) << "input: " << bad;
  }
  // Null must not be converted to the text "null" first, since that text is valid JSON and would
  // parse.
  EXPECT_TRUE(throws_error(parse(abi::kNull), ErrorKind::kSyntax, kInvalid));
  EXPECT_TRUE(throws_error(parse(abi::kUndefined), ErrorKind::kSyntax, kInvalid));
  EXPECT_TRUE(throws_error(call_static("JSON", "parse"), ErrorKind::kSyntax, kInvalid));
}

TEST_F(JsonTest, AcceptTable) {
  struct Row {
    const char* in;
    const char* out;
  };
  for (const Row& r : std::vector<Row>{
           {"5", "5"},
           {"-0", "0"},
           {"1e400", "null"},
           {"1.5E+2", "150"},
           {" true ", "true"},
           {"false", "false"},
           {"null", "null"},
           {"[1, 2 ] ", "[1,2]"},
           {"\t\r\n[]", "[]"},
           {"{}", "{}"},
           {"{\"b\":1,\"a\":2,\"b\":3}", "{\"b\":3,\"a\":2}"},
           {"\"\\\"\\/\\\\\\b\\f\\n\\r\\t\\u0041\\u00e9\"", "\"\\\"/\\\\\\b\\f\\n\\r\\tA\xC3\xA9\""},
           {"[{\"x\":[null,{}]},\"\"]", "[{\"x\":[null,{}]},\"\"]"},
       }) {
    EXPECT_EQ(round(r.in), r.out) << r.in;
  }
  const NativeResult five = parse(str("5"));
  // The text "5" would look the same for an integer value, so the representation is checked
  // directly: parsed numbers are doubles.
  EXPECT_TRUE(abi::is_double(five.value));
  const NativeResult minus_zero = parse(str("-0"));
  // The sign of zero survives parsing even though stringify writes "0", so only the value itself
  // can show it.
  EXPECT_TRUE(std::signbit(abi::as_double(minus_zero.value)));
  // A surrogate pair followed by a lone high surrogate. The lone unit has to be kept, and the
  // check reads UTF-16 units because a lone surrogate has no valid UTF-8 form.
  const NativeResult pair = parse(str("\"\\ud83d\\ude00\\ud83d\""));
  EXPECT_EQ(object::as_string(pair.value)->units(), std::u16string_view(u"\xD83D\xDE00\xD83D", 3));
}

// Keys in the order the reviver saw them. It lives at file level because a plain function pointer
// cannot carry captured state.
std::vector<std::string> g_calls;
// Records the key, with a leading "!" if it did not arrive as a string, so an array index passed
// as a number would show up in the log. It then answers by key: "drop" and "1" give undefined, "n"
// is multiplied by ten, and other values pass through.
NativeResult log_reviver(Value holder, const Value* argv, std::uint64_t) {
  (void)holder;
  const std::string key = text(argv[0]);
  g_calls.push_back((abi::is_string(argv[0]) ? "" : "!") + key);
  if (key == "drop") return {0, abi::kUndefined};
  if (key == "1") return {0, abi::kUndefined};
  if (key == "n") return {0, num(abi::number_of(argv[1]) * 10)};
  return {0, argv[1]};
}

TEST_F(JsonTest, ReviverOrder) {
  g_calls.clear();
  const Value reviver = new_native_function("rev", &log_reviver);
  const NativeResult r =
      call_static("JSON", "parse", {str("{\"a\":{\"n\":1,\"drop\":2},\"list\":[7,8,9]}"), reviver});
  ASSERT_EQ(r.threw & 1, 0u);
  // Children come before their holder, in source order, and the root comes last under the empty
  // key.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"n", "drop", "a", "0", "1", "2", "list", ""}));
  // Undefined from the reviver deletes an object member, so "drop" is gone, but in an array it
  // leaves the other positions alone: index 1 held 8 and is now written as null.
  EXPECT_TRUE(gives_text(stringify({r.value}), "{\"a\":{\"n\":10},\"list\":[7,null,9]}"));
}

NativeResult replace_fn(Value, const Value* argv, std::uint64_t) {
  const std::string key = text(argv[0]);
  // The empty key belongs to the top-level value, which is returned unchanged so that its members
  // are still walked.
  if (key.empty()) return {0, argv[1]};
  // Tested before the number case; otherwise "skip" would be written as 3.
  if (key == "skip") return {0, abi::kUndefined};
  if (abi::is_number(argv[1])) return {0, num(abi::number_of(argv[1]) + 1)};
  return {0, argv[1]};
}

// Answers with the key it was given, so the output shows which key stringify passed.
NativeResult to_json_fn(Value, const Value* argv, std::uint64_t) {
  return {0, object::string_value(object::new_string("key:" + text(argv[0])))};
}

// Serves as getter, setter, method and bare function value. Its fixed 42 makes it visible in the
// output when stringify has read a getter.
NativeResult getter_fn(Value, const Value*, std::uint64_t) { return {0, int_value(42)}; }

TEST_F(JsonTest, StringifyTable) {
  struct Row {
    std::vector<Arg> args;
    const char* out;
  };
  for (const Row& r : std::vector<Row>{
           {{N(NAN)}, "null"},
           {{N(INFINITY)}, "null"},
           {{N(-0.0)}, "0"},
           {{N(1e21)}, "1e+21"},
           {{I(-3)}, "-3"},
           {{S("q\"b\\c\x01\x1F/\x7F")}, "\"q\\\"b\\\\c\\u0001\\u001f/\x7F\""},
           {{S("\t\n")}, "\"\\t\\n\""},
           {{B(true)}, "true"},
           {{Null()}, "null"},
       }) {
    EXPECT_TRUE(gives_text(stringify(make_values(r.args)), r.out)) << r.out;
  }
  for (const std::vector<Value>& nothing :
       {std::vector<Value>{}, {abi::kUndefined}, {new_native_function("f", &getter_fn)}, {class_object("JSON")}}) {
    const NativeResult r = stringify(nothing);
    // The result is the undefined value itself, not a string, so it is compared as a value and not
    // as text.
    EXPECT_EQ(r.value, abi::kUndefined);
  }

  // Key "1" sits third on purpose: the expected texts keep insertion order and do not move
  // index-like names to the front. The empty object and array must stay on one line even when
  // indented.
  const NativeResult data = parse(str("{\"a\":[1,{}],\"b\":{\"c\":\"x\"},\"1\":true,\"e\":[]}"));
  ASSERT_EQ(data.threw & 1, 0u);
  const Value v = data.value;
  struct Spaced {
    Value space;
    const char* out;
  };
  const char* four =
      "{\n    \"a\": [\n        1,\n        {}\n    ],\n    \"b\": {\n        \"c\": \"x\"\n    },\n    \"1\": true,\n"
      "    \"e\": []\n}";
  const char* compact = "{\"a\":[1,{}],\"b\":{\"c\":\"x\"},\"1\":true,\"e\":[]}";
  // A fractional width is cut to a whole number, so 4.9 indents by 4. Zero, a negative number,
  // true and null all give the compact form.
  for (const Spaced& s : std::vector<Spaced>{
           {int_value(4), four},
           {num(4.9), four},
           {int_value(0), compact},
           {int_value(-1), compact},
           {abi::kTrue, compact},
           {abi::kNull, compact},
       }) {
    EXPECT_TRUE(gives_text(stringify({v, abi::kNull, s.space}), s.out)) << text(s.space);
  }
  // Indentation is capped at ten: a width of 20 gives ten spaces, and a longer string is cut to
  // its first ten characters.
  const NativeResult wide = stringify({parse(str("[1]")).value, abi::kNull, int_value(20)});
  EXPECT_TRUE(gives_text(wide, "[\n          1\n]"));
  const NativeResult tabbed = stringify({parse(str("{\"k\":1}")).value, abi::kNull, str("abcdefghijklmn")});
  EXPECT_TRUE(gives_text(tabbed, "{\nabcdefghij\"k\": 1\n}"));

  // An Array replacer lists the members, in its order; other elements are skipped.
  const Value list_args[3] = {str("b"), int_value(1), abi::kTrue};
  const Value names = object::object_value(new_array(list_args, 3));
  // The list also applies inside nested objects: "c" is not in it, so b is written empty. The
  // number 1 selects the member named "1".
  EXPECT_TRUE(gives_text(stringify({v, names}), "{\"b\":{},\"1\":true}"));
  // A replacer function runs for the top-level value first and for every member.
  EXPECT_TRUE(gives_text(stringify({parse(str("{\"n\":1,\"skip\":2,\"l\":[5]}")).value,
                                    new_native_function("rep", &replace_fn)}),
                         "{\"n\":2,\"l\":[6]}"));

  // Arrays write undefined and functions as null; objects leave them out.
  const Value holes[3] = {abi::kUndefined, new_native_function("f", &getter_fn), int_value(1)};
  EXPECT_TRUE(gives_text(stringify({object::object_value(new_array(holes, 3))}), "[null,null,1]"));
  AsObject* o = object::as_object(parse(str("{\"x\":1}")).value);
  object::set_dynamic_property(o, object::intern_str("u"), abi::kUndefined);
  object::set_dynamic_property(o, object::intern_str("f"), holes[1]);
  object::set_dynamic_property(o, object::intern_str("y"), int_value(2));
  EXPECT_TRUE(gives_text(stringify({object::object_value(o)}), "{\"x\":1,\"y\":2}"));

  // toJSON gets the key.
  AsObject* t = object::as_object(parse(str("{}")).value);
  object::set_dynamic_property(t, object::intern_str("toJSON"), new_native_function("toJSON", &to_json_fn));
  const Value with_t[2] = {object::object_value(t), object::object_value(t)};
  EXPECT_TRUE(gives_text(stringify({object::object_value(new_array(with_t, 2))}), "[\"key:0\",\"key:1\"]"));
}

TEST_F(JsonTest, InstancesOfClasses) {
  Installer in;
  // The class is unsealed below so that the instance can also take dynamic properties.
  AsClass* cls = in.define_class("game", "Thing", class_named("Object"));
  cls->sealed = 0;
  cls->has_class_index = true;
  for (const char* slot : {"zeta", "alpha"}) {
    // The slot number is the current length of slot_defaults, so the trait has to be added before
    // the default is pushed: zeta gets slot 0 and alpha slot 1. slot_kinds grows in step with it.
    object::trait_table_set(cls->instance_traits, object::intern_str(slot), object::NS_PUBLIC,
                            object::Trait::slot(static_cast<std::uint32_t>(cls->instance_traits.slot_defaults.size()),
                                                abi::CoercionKind::kAny, false));
    cls->instance_traits.slot_defaults.push_back(int_value(slot[0] == 'z' ? 26 : 1));
    cls->instance_traits.slot_kinds.push_back(0);
  }
  in.getter(cls, "middle", &getter_fn);
  in.setter(cls, "writeOnly", &getter_fn);
  in.method(cls, "act", &getter_fn);
  AsObject* o = object::new_object(cls, cls->instance_traits.slot_defaults, abi::ObjectKind::kPlain);
  object::set_dynamic_property(o, object::intern_str("dyn2"), int_value(2));
  object::set_dynamic_property(o, object::intern_str("dyn1"), int_value(3));
  // Shares its name with a declared slot. The slot wins: alpha appears once, with 1 and not 99.
  object::set_dynamic_property(o, object::intern_str("alpha"), int_value(99));
  // Declared members come first, sorted by name, with the getter among the slots; dynamic ones
  // follow in insertion order. The write-only property and the method are left out.
  EXPECT_TRUE(gives_text(stringify({object::object_value(o)}), "{\"alpha\":1,\"middle\":42,\"zeta\":26,\"dyn2\":2,\"dyn1\":3}"));
}

TEST_F(JsonTest, CyclesAndDepth) {
  AsObject* o = object::as_object(parse(str("{\"a\":1}")).value);
  object::set_dynamic_property(o, object::intern_str("self"), object::object_value(o));
  EXPECT_TRUE(throws_error(stringify({object::object_value(o)}), ErrorKind::kType,
                           "Error #1129: Cyclic structure cannot be converted to JSON string."));
  // The same object used twice side by side is not a cycle, so only an object nested in itself may
  // be refused.
  const Value inner = parse(str("{\"a\":1}")).value;
  const Value twice[2] = {inner, inner};
  EXPECT_TRUE(gives_text(stringify({object::object_value(new_array(twice, 2))}), "[{\"a\":1},{\"a\":1}]"));

  // Deep input is refused with an error rather than exhausting the stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_TRUE(throws_error(parse(str(deep)), ErrorKind::kSyntax, kInvalid));
  const std::string fine = std::string(200, '[') + std::string(200, ']');
  EXPECT_EQ(round(fine), fine);
  // Built in a loop, each pass wrapping the previous array, so making the value needs no deep
  // recursion; only stringify has to descend.
  Value chain = object::object_value(new_array(nullptr, 0));
  for (int i = 0; i < 100000; ++i) chain = object::object_value(new_array(&chain, 1));
  EXPECT_TRUE(throws_error(stringify({chain}), ErrorKind::kError, "Error #1023: Stack overflow occurred."));
}

// Random nested data: parse(stringify(x)) writes the same text again.
TEST_F(JsonTest, RandomRoundTrip) {
  // A fixed seed, so a failing trial comes back on the next run.
  std::mt19937 rng(1234);
  std::function<Value(int)> make = [&](int depth) -> Value {
    // Kinds 5 and 6 are the containers. Beyond depth 4 only the five scalar kinds can be drawn,
    // which ends the recursion.
    const int kind = static_cast<int>(rng() % (depth > 4 ? 5 : 7));
    switch (kind) {
      // A whole number from -2^31 to 2^31-1, scaled by a power of two from -40 to 39. It is always
      // finite, so it never turns into null.
      case 0: return num(std::ldexp(static_cast<double>(rng()) - 2147483648.0, static_cast<int>(rng() % 80) - 40));
      case 1: return int_value(static_cast<std::int32_t>(rng()));
      case 2: {
        std::u16string s;
        const int n = static_cast<int>(rng() % 8);
        // About a third of the units fall below 0x40, which covers control characters and the
        // quote. The rest stay below 0xD000 and so clear of the surrogates.
        for (int i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(rng() % 3 == 0 ? rng() % 0x40 : rng() % 0xD000));
        return object::string_value(object::new_string_utf16(s));
      }
      case 3: return abi::box_boolean(rng() % 2 == 0);
      case 4: return abi::kNull;
      case 5: {
        std::vector<Value> e;
        const int n = static_cast<int>(rng() % 5);
        for (int i = 0; i < n; ++i) e.push_back(make(depth + 1));
        return object::object_value(new_array(e.data(), e.size()));
      }
      default: {
        AsObject* o = object::as_object(parse(str("{}")).value);
        const int n = static_cast<int>(rng() % 5);
        for (int i = 0; i < n; ++i) {
          // Only seven names exist, so a later member may overwrite an earlier one.
          object::set_dynamic_property(o, object::intern_str("k" + std::to_string(rng() % 7)), make(depth + 1));
        }
        return object::object_value(o);
      }
    }
  };
  for (int trial = 0; trial < 200; ++trial) {
    const Value x = make(0);
    const NativeResult first = stringify({x});
    ASSERT_EQ(first.threw & 1, 0u);
    const NativeResult back = parse(first.value);
    ASSERT_EQ(back.threw & 1, 0u) << text(first.value);
    const NativeResult second = stringify({back.value});
    ASSERT_EQ(second.threw & 1, 0u);
    // Texts are compared because values may differ in form: an integer comes back as a double.
    EXPECT_EQ(text(first.value), text(second.value));
    const NativeResult spaced = stringify({x, abi::kNull, int_value(2)});
    // Indenting may only add whitespace between tokens, so parsing the spaced text must lead to
    // the same compact text.
    EXPECT_EQ(text(stringify({parse(spaced.value).value}).value), text(first.value));
  }
}

TEST_F(JsonTest, NoMemberLeftUnimplemented) {
  // Comparing with an empty list lets a failure print the names that were returned.
  EXPECT_EQ(still_not_implemented(class_named("JSON")), std::vector<std::string>{});
}

}  // namespace
}  // namespace orv::builtins::testing
