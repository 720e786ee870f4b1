/*
 * Checks the text disasm_block produces for ABC blocks assembled in memory, and the number
 * formatting of double_text. The builder's pool indices are fed into the bytecode as operands, so
 * the order of builder calls decides the method numbers and names the expected listings contain.
 * The listing helper joins the pieces given to the callback into one string, which the tests
 * compare whole or reduce to its headers.
 */
#include "runtime/startup/disasm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/abc_builder.h"

namespace orv::startup {
namespace {

using test::AbcBuilder;
using test::CodeWriter;
namespace op = test::op;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kPushUint = 0x2E;

test::TraitSpec trait(std::uint32_t name, std::uint8_t kind, std::uint32_t index) {
  test::TraitSpec t;
  t.name = name;
  // Kind 0 is a slot, 1 a method and 2 a getter, as in the ABC format; for the last two the index
  // is a method number.
  t.kind = kind;
  t.index = index;
  return t;
}

// One class Main with an instance method update, a getter updateAll, a bodiless method
// native, a static method make, and an instance initializer; the ABC of the listing tests.
Bytes listing_abc() {
  AbcBuilder b;
  const std::uint32_t get_timer = b.qname(b.ns(0x16, "flash.utils"), "getTimer");
  // These raw multinames cover the less common kinds. The listing prints the name string where
  // there is one, such as x and id, and the kind itself for RTQNameL, which carries no name.
  const std::uint32_t trace = b.multiname_raw(0x09, {b.string("trace"), b.ns_set({b.ns(0x16, "")})});
  const std::uint32_t late = b.multiname_raw(0x11, {});
  const std::uint32_t runtime_ns = b.multiname_raw(0x0F, {b.string("x")});
  const std::uint32_t attribute = b.multiname_raw(0x0D, {b.ns(0x16, ""), b.string("id")});
  const std::uint32_t vector = b.multiname_raw(0x1D, {get_timer, 1, trace});
  b.int_const(-7);
  b.uint_const(4000000000u);
  const std::uint32_t tenth = b.double_const(0.1);
  const std::uint32_t big = b.double_const(1e21);
  const std::uint32_t escapes = b.string("a\"b\\c\nd\re\tf\x01g\x7f\xc2\x85\xe2\x82\xac");
  CodeWriter update;
  // Some operands deliberately miss the pools: multinames 0 and 200 are both listed as *, int 99
  // as 0, double 0 as NaN and string 0 as an empty string. The listing must go on past each of
  // them.
  update.op(op::getlocal0)
      .op(0x30)
      .op(op::getlex, {get_timer})
      .op(op::callproperty, {trace, 1})
      .op(op::pop)
      .op(op::getproperty, {late})
      .op(op::coerce, {0})
      .op(op::coerce, {vector})
      .op(op::getproperty, {runtime_ns})
      .op(op::setproperty, {attribute})
      .op(op::getproperty, {200})
      .op(op::pushint, {1})
      .op(op::pushint, {99})
      .op(kPushUint, {1})
      .op(op::pushdouble, {tenth})
      .op(op::pushdouble, {big})
      .op(op::pushdouble, {0})
      .op(op::pushstring, {escapes})
      .op(op::pushstring, {0})
      .op(op::pushbyte)
      .u8(5)
      .branch(op::jump, 0)
      .op(op::returnvoid);
  // Methods are numbered in the order they are added, bodiless ones included: update is 0,
  // updateAll 1, native 2 and make 3. Reordering these lines changes the numbers in the expected
  // headers.
  const std::uint32_t m_update = b.method_with_body(update.bytes());
  const std::uint32_t m_all = b.method_with_body(CodeWriter().op(op::returnvalue).bytes());
  const std::uint32_t m_native = b.method({});
  const std::uint32_t m_make = b.method_with_body(CodeWriter().op(op::pushnull).op(0xFF).op(op::returnvalue).bytes());
  const std::uint32_t m_init = b.method_with_body(CodeWriter().op(op::returnvoid).bytes());
  const std::uint32_t m_cinit = b.method_with_body(CodeWriter().op(op::returnvoid).bytes());
  test::InstanceSpec instance;
  instance.name = b.public_name("Main");
  instance.iinit = m_init;
  instance.traits = {trait(b.public_name("update"), 1, m_update), trait(b.public_name("updateAll"), 2, m_all),
                     trait(b.public_name("native"), 1, m_native), trait(b.public_name("count"), 0, 0)};
  test::ClassSpec klass;
  klass.cinit = m_cinit;
  klass.traits = {trait(b.public_name("make"), 1, m_make)};
  b.add_class(instance, klass);
  b.script(m_cinit);
  return b.bytes();
}

std::string listing(const Bytes& abc, std::string_view pattern) {
  std::string out;
  auto ok = disasm_block(abc, pattern, [&](std::string_view t) { out += t; });
  EXPECT_TRUE(ok.has_value());
  return out;
}

TEST(Disasm, MethodListingWithNamesAndConstants) {
  // The pattern matches anywhere in the name, so updateAll is listed too. Offsets count bytes:
  // GetProperty with operand 200 starts at 18 and the next instruction at 21, because 200 needs
  // two bytes in the variable-length encoding, while Jump takes four with its 24-bit offset.
  EXPECT_EQ(listing(listing_abc(), "Main::update"),
            "\n== Main::update (method 0)\n"
            "      0  GetLocal 0\n"
            "      1  PushScope\n"
            "      2  GetLex getTimer\n"
            "      4  CallProperty trace (1)\n"
            "      7  Pop\n"
            "      8  GetProperty RTQNameL\n"
            "     10  Coerce *\n"
            "     12  Coerce TypeName 1 2\n"
            "     14  GetProperty x\n"
            "     16  SetProperty id\n"
            "     18  GetProperty *\n"
            "     21  PushInt -7\n"
            "     23  PushInt 0\n"
            "     25  PushUint 4000000000\n"
            "     27  PushDouble 0.1\n"
            "     29  PushDouble 1000000000000000000000\n"
            "     31  PushDouble NaN\n"
            "     33  PushString \"a\\\"b\\\\c\\nd\\re\\tf\\u{1}g\\u{7f}\\u{85}\xe2\x82\xac\"\n"
            "     35  PushString \"\"\n"
            "     37  PushByte 5\n"
            "     39  Jump 0\n"
            "     43  ReturnVoid\n"
            "\n== Main::updateAll (method 1)\n"
            "      0  ReturnValue\n");
}

TEST(Disasm, PatternsPickMethodsByQualifiedName) {
  const auto headers = [](const std::string& text) {
    std::string out;
    // Cuts out the text between "== " and " (" of each header, so "== Main::update (method 0)"
    // becomes "Main::update;".
    for (std::size_t at = text.find("== "); at != std::string::npos; at = text.find("== ", at + 1)) {
      out += text.substr(at + 3, text.find(" (", at) - at - 3) + ";";
    }
    return out;
  };
  struct Case {
    std::string_view pattern;
    const char* headers;
  };
  // Static methods carry a $ after the class name and the instance initializer repeats the class
  // name. A method without a body and a slot yield no header.
  const Case cases[] = {
      {"", "Main::update;Main::updateAll;Main$::make;Main::Main;"},
      {"::update", "Main::update;Main::updateAll;"},
      {"$::", "Main$::make;"},
      {"native", ""},
      {"count", ""},
      {"Main::Main", "Main::Main;"},
  };
  const Bytes abc = listing_abc();
  for (const Case& c : cases) EXPECT_EQ(headers(listing(abc, c.pattern)), c.headers) << c.pattern;
  // An unknown opcode ends that method's listing quietly.
  EXPECT_EQ(listing(abc, "make"), "\n== Main$::make (method 3)\n      0  PushNull\n");
}

TEST(Disasm, OffsetsWiderThanTheFieldKeepAllDigits) {
  AbcBuilder b;
  CodeWriter code;
  // Each nop is one byte, so the return lands at offset 123456. Offsets are padded to five digits
  // after two spaces, and from 100000 on the line must grow instead of losing digits.
  for (int i = 0; i < 123456; ++i) code.op(op::nop);
  code.op(op::returnvoid);
  const std::uint32_t m = b.method_with_body(code.bytes());
  const std::uint32_t init = b.method_with_body(CodeWriter().op(op::returnvoid).bytes());
  test::InstanceSpec instance;
  instance.name = b.public_name("Long");
  instance.iinit = init;
  instance.traits = {trait(b.public_name("run"), 1, m)};
  test::ClassSpec klass;
  klass.cinit = init;
  b.add_class(instance, klass);
  const std::string out = listing(b.bytes(), "Long::run");
  EXPECT_NE(out.find("\n  99999  Nop\n  100000  Nop\n"), std::string::npos);
  EXPECT_TRUE(out.ends_with("  123455  Nop\n  123456  ReturnVoid\n"));
}

TEST(Disasm, UnparsableBlockIsAnError) {
  auto r = disasm_block(Bytes{1, 2, 3}, "", [](std::string_view) {});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("ABC parse error: ")) << r.error();
}

TEST(DoubleText, ShortestRoundTripWithoutExponent) {
  struct Case {
    double value;
    const char* text;
  };
  // Digits past the shortest form that reads back as the same value become zeros: 2 to the power
  // 70 is 1180591620717411303424 but prints as 1180591620717411300000.
  const Case cases[] = {
      {0.1, "0.1"},
      {1e21, "1000000000000000000000"},
      {1e23, "100000000000000000000000"},
      {0x1p70, "1180591620717411300000"},
      {3, "3"},
      {-2.5, "-2.5"},
      {1.5e-7, "0.00000015"},
      {-0.0, "-0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const Case& c : cases) EXPECT_EQ(double_text(c.value), c.text);
  // The largest double is about 1.8e308, which takes 309 digits without an exponent. The smallest
  // one is checked by parsing its text back.
  EXPECT_EQ(double_text(std::numeric_limits<double>::max()).size(), 309u);
  EXPECT_EQ(std::strtod(double_text(std::numeric_limits<double>::denorm_min()).c_str(), nullptr),
            std::numeric_limits<double>::denorm_min());
}

}  // namespace
}  // namespace orv::startup
