// Runs translated methods directly with argument arrays. The entry points they call are bound to
// a small table here whose entries use the runtime's own conversions, so the inline paths and
// the runtime paths can be compared on the same inputs.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "abi/import_table.h"
#include "abi/value.h"
#include "codegen/backend/executable_code.h"
#include "codegen/driver.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/imports.h"
#include "runtime/object/strings.h"
#include "support/abc_builder.h"
#include "swf/abc_file.h"

namespace orv::codegen {
namespace {

using test::AbcBuilder;
using test::CodeWriter;
namespace op = test::op;
using u64 = std::uint64_t;
using abi::Value;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int32_t kMinInt = std::numeric_limits<std::int32_t>::min();

Value num(double d) { return abi::box_number(d); }
// Makes a new string object on each call, so two str("ab") values hold equal text in different
// objects. StrictEqualityOfStrings depends on that to get past the same-object shortcut.
Value str(const char* text) { return object::string_value(object::new_string(text)); }

// ---- The entry points the translated code reaches -------------------------------------------

const swf::AbcFile* g_abc = nullptr;
std::uint32_t g_catch_type = 0;  // the handler type that catches
// Log of the calls whose order and arguments matter: rt_catch_matches and rt_unsupported append
// one line each. Tests compare the whole vector, so an extra, missing or reordered call fails;
// clear_pending empties it between cases.
std::vector<std::string> g_calls;

// Counted by rt_add, rt_to_number, rt_equals, rt_strict_equals and rt_less_than. rt_to_int,
// rt_modulo and rt_to_boolean leave it alone, because translated code may call those for plain
// numbers too.
int g_generic_calls = 0;  // of the entry points for operands that are not both numbers

// An entry point reports failure through its return word: the marker takes the place of the result
// while the thrown value stays pending in the runtime.
u64 marker_if(bool threw, u64 v) { return threw ? abi::kExceptionMarker : v; }

u64 rt_add(u64 a, u64 b) {
  ++g_generic_calls;
  if (abi::is_number(a) && abi::is_number(b)) return num(abi::number_of(a) + abi::number_of(b));
  // Both operands become primitives, left before right, before either is tested for being a
  // string. When the left conversion throws, the early return keeps the right one from running and
  // having effects of its own.
  auto pa = object::to_primitive(a, object::PrimitiveHint::kNone);
  if (!pa) return abi::kExceptionMarker;
  auto pb = object::to_primitive(b, object::PrimitiveHint::kNone);
  if (!pb) return abi::kExceptionMarker;
  // One string is enough to make the whole addition a concatenation, with operand order kept: 'a'
  // + 1 gives "a1" and 1 + 'a' gives "1a". Two non-strings fall through to the numeric sum below.
  if (abi::is_string(*pa) || abi::is_string(*pb)) {
    auto sa = object::to_string(*pa);
    if (!sa) return abi::kExceptionMarker;
    auto sb = object::to_string(*pb);
    if (!sb) return abi::kExceptionMarker;
    return object::string_value(object::concat_strings(*sa, *sb));
  }
  auto na = object::to_number(*pa);
  auto nb = object::to_number(*pb);
  return na && nb ? num(*na + *nb) : abi::kExceptionMarker;
}
u64 rt_to_number(u64 v) {
  ++g_generic_calls;
  auto n = object::to_number(v);
  return n ? num(*n) : abi::kExceptionMarker;
}
// Kept apart from g_generic_calls because a number may legitimately come here when it is out of
// range for the inline conversion. The truncation and double-to-int tests set it to zero and read
// it right after a call to see whether the conversion stayed inline.
int g_to_int_calls = 0;
u64 rt_to_int(u64 v) {
  ++g_to_int_calls;
  auto i = object::to_int32(v);
  return i ? abi::box_int(*i) : abi::kExceptionMarker;
}
// Untyped values that are not Booleans take their truth from here, numbers too.
u64 rt_to_boolean(u64 v) { return object::to_boolean(v) ? 1 : 0; }
u64 rt_to_string(u64 v) {
  auto s = object::to_string(v);
  return s ? object::string_value(*s) : abi::kExceptionMarker;
}
// The conversion already yields a Value, so it is returned without boxing, and null can come out
// as null. rt_to_string above gets a bare string and has to box it.
u64 rt_coerce_string(u64 v) {
  auto r = object::coerce_to_string(v);
  return r ? *r : abi::kExceptionMarker;
}
// The kind travels as a plain word and must hold a valid CoercionKind; nothing here checks its
// range.
u64 rt_coerce(u64 v, u64 kind) {
  auto r = object::coerce(v, static_cast<abi::CoercionKind>(kind));
  return r ? *r : abi::kExceptionMarker;
}
// Both words are read as doubles without looking at their tags, so the caller has to convert the
// operands first. fmod gives the result the sign of the dividend (-5 % 3 is -2) and gives NaN for
// a zero divisor.
u64 rt_modulo(u64 a, u64 b) { return num(std::fmod(abi::as_double(a), abi::as_double(b))); }
u64 rt_equals(u64 a, u64 b) {
  ++g_generic_calls;
  // The comparison has three outcomes, because comparing may convert an operand and that
  // conversion can throw. True and false become 1 and 0, and a throw becomes the marker, so
  // callers must test for the marker before using the word as a truth value.
  const abi::EqualityResult r = object::loose_equals(a, b);
  return marker_if(r == abi::EqualityResult::kThrew, r == abi::EqualityResult::kTrue ? 1 : 0);
}
// Lets StrictEqualityOfStrings count strict comparisons alone; rt_strict_equals bumps the generic
// counter as well.
int g_strict_equals_calls = 0;
u64 rt_strict_equals(u64 a, u64 b) {
  ++g_strict_equals_calls;
  ++g_generic_calls;
  return object::strict_equals(a, b) ? 1 : 0;
}
// A usable value comes back unchanged, so translated code can go on with the returned word. For
// null and undefined it leaves an exception pending and returns the marker, as the other throwing
// entries do.
u64 rt_check_not_null(u64 v) {
  if (!abi::is_nullish(v)) return v;
  object::raise_value(abi::kNull);
  return abi::kExceptionMarker;
}
u64 rt_less_than(u64 a, u64 b) {
  ++g_generic_calls;
  // The number hint sets this apart from rt_add, which converts with no preference. As there, the
  // left operand is converted first and a throw stops before the right one is touched.
  auto pa = object::to_primitive(a, object::PrimitiveHint::kNumber);
  if (!pa) return abi::kExceptionMarker;
  auto pb = object::to_primitive(b, object::PrimitiveHint::kNumber);
  if (!pb) return abi::kExceptionMarker;
  // Text order applies only if both sides are strings, and it goes by their UTF-8 bytes: '10' >
  // '9' asks whether "9" sorts before "10", which it does not, so the answer is false. A string
  // against a number is compared as numbers.
  if (abi::is_string(*pa) && abi::is_string(*pb)) {
    return object::to_utf8(object::as_string(*pa)) < object::to_utf8(object::as_string(*pb)) ? 1 : 0;
  }
  auto x = object::to_number(*pa);
  auto y = object::to_number(*pb);
  if (!x || !y) return abi::kExceptionMarker;
  // Unordered needs its own answer. With NaN < 1 returning 2, a test for 1 (a < b) and a test for
  // 0 (a >= b) both fail, while the negated branches, which test for "not 1" or "not 0", are both
  // taken.
  if (std::isnan(*x) || std::isnan(*y)) return 2;
  return *x < *y ? 1 : 0;
}
// Throwing has two halves that must go together: the value is stored as pending, and the marker
// tells the translated caller to look for a handler or to return the marker itself.
u64 rt_throw(u64 v) {
  object::raise_value(v);
  return abi::kExceptionMarker;
}
// Hands over the pending value and leaves nothing pending, which is why ThrowsReachTheirHandlers
// finds no exception left after a handler has run.
u64 rt_take_exception() { return object::take_exception(); }
u64 rt_catch_matches(u64 type) {
  // Logged before the answer is known, so a question that gets "no" shows up in g_calls too. The
  // test with type + 1 relies on it.
  g_calls.push_back("matches " + std::to_string(type));
  return type == g_catch_type ? 1 : 0;
}
// Stands for the array: its length times 1000 plus its first element's int.
u64 rt_rest_args(u64 argc, u64 argv, u64 leave_out) {
  // The minimum keeps the unsigned subtraction below from wrapping when fewer arguments arrive
  // than are declared: argc 1 with leave_out 2 skips 1 and leaves a length of 0.
  const u64 skipped = std::min(argc, leave_out);
  const auto* args = reinterpret_cast<const Value*>(argv);
  const std::int32_t first = argc > skipped ? abi::as_int(args[skipped]) : 0;
  // For arguments 10, 20, 30 with one left out, the length is 2 and the first element 20, so the
  // result is 2 * 1000 + 20 = 2020. One number thus checks both the count and the starting
  // position.
  return abi::box_int(static_cast<std::int32_t>(1000 * (argc - skipped)) + first);
}
u64 rt_unsupported(u64 method, u64 offset) {
  // Records the method index and the byte offset of the instruction within its body, so a test can
  // tell which instruction gave up and not just that one did.
  g_calls.push_back("unsupported " + std::to_string(method) + " " + std::to_string(offset));
  object::raise_value(abi::kNull);
  return abi::kExceptionMarker;
}
u64 rt_string_constant(u64 index) {
  // Looks in the pool of the file that Translated::call made current, so this entry works only
  // while translated code is being run through call. An index outside the pool gives an empty
  // string.
  const std::string_view* s = g_abc->string_at(static_cast<std::uint32_t>(index));
  return object::string_value(object::intern_str(s != nullptr ? *s : ""));
}

// Maps an import relocation to the address of the function above that serves its slot. Other
// relocation kinds and slots without a case give 0, so a new test whose code reaches another entry
// point needs a case here first.
u64 resolve(const backend::Reloc& r) {
  using S = abi::ImportSlot;
  if (r.kind != backend::RelocKind::import) return 0;
  switch (static_cast<S>(r.index)) {
    case S::rt_add: return reinterpret_cast<u64>(&rt_add);
    case S::rt_to_number: return reinterpret_cast<u64>(&rt_to_number);
    case S::rt_to_int: return reinterpret_cast<u64>(&rt_to_int);
    case S::rt_to_boolean: return reinterpret_cast<u64>(&rt_to_boolean);
    case S::rt_to_string: return reinterpret_cast<u64>(&rt_to_string);
    case S::rt_coerce_string: return reinterpret_cast<u64>(&rt_coerce_string);
    case S::rt_coerce: return reinterpret_cast<u64>(&rt_coerce);
    case S::rt_check_not_null: return reinterpret_cast<u64>(&rt_check_not_null);
    case S::rt_modulo: return reinterpret_cast<u64>(&rt_modulo);
    case S::rt_equals: return reinterpret_cast<u64>(&rt_equals);
    case S::rt_strict_equals: return reinterpret_cast<u64>(&rt_strict_equals);
    case S::rt_less_than: return reinterpret_cast<u64>(&rt_less_than);
    case S::rt_throw: return reinterpret_cast<u64>(&rt_throw);
    case S::rt_take_exception: return reinterpret_cast<u64>(&rt_take_exception);
    case S::rt_catch_matches: return reinterpret_cast<u64>(&rt_catch_matches);
    case S::rt_rest_args: return reinterpret_cast<u64>(&rt_rest_args);
    case S::rt_unsupported: return reinterpret_cast<u64>(&rt_unsupported);
    case S::rt_string_constant: return reinterpret_cast<u64>(&rt_string_constant);
    default: return 0;
  }
}

// A whole ABC translated (with the verifier on) and mapped for running.
class Translated {
 public:
  // Failures are kept in error_ instead of asserted, since a gtest ASSERT cannot be used in a
  // constructor. Each test must check error() before call(), because after an early return code_
  // is still null.
  explicit Translated(const std::vector<std::uint8_t>& abc_bytes, bool int_truncation = true) : bytes_(abc_bytes) {
    // Parses the member copy, not the caller's bytes, which are often a temporary, so whatever the
    // parsed file refers to lives as long as this object. The parsed file serves only
    // rt_string_constant; compile_module starts again from the same bytes.
    auto abc = swf::parse_abc(bytes_);
    if (!abc) {
      error_ = abc.error();
      return;
    }
    abc_ = std::make_unique<swf::AbcFile>(std::move(*abc));
    TranslateProgress progress;
    // The verifier is on for every translation, so malformed intermediate code shows up as an
    // error here and not as a wrong result later. int_truncation is passed through so that one
    // test can translate the same bytes with and without it.
    auto module = compile_module(bytes_, CompileOptions{.threads = 2, .verify = true, .int_truncation = int_truncation}, progress);
    if (!module) {
      error_ = module.error();
      return;
    }
    module_ = std::move(*module);
    backend::MachineCode mc{module_.code, {}};
    for (const abi::CodeReloc& r : module_.relocations) {
      // The module stores its relocations in the ABI's form. They are rewritten one for one into
      // the backend's form, because the code mapper and resolve work on that.
      mc.relocs.push_back({r.offset, static_cast<backend::RelocKind>(r.kind), r.index});
    }
    code_ = std::make_unique<backend::test::ExecutableCode>(mc, resolve);
    if (!code_->ok()) error_ = "code mapping failed";
  }
  const std::string& error() const { return error_; }

  Value call(std::uint32_t method, std::vector<Value> args, Value receiver = abi::kNull) const {
    // Set on every call and not once in the constructor, because two Translated objects can be
    // alive together, and string constants must come from the file whose code is running.
    g_abc = abc_.get();
    // A method index without an entry throws from at() instead of jumping to a stray address.
    const auto fn =
        reinterpret_cast<backend::test::TranslatedFn>(code_->address() + module_.method_offsets.at(method));
    // The argument array is passed as a pointer and a count. args is a by-value parameter, so the
    // storage stays alive until the translated method returns.
    return fn(0, receiver, args.size(), reinterpret_cast<u64>(args.data()));
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::unique_ptr<swf::AbcFile> abc_;
  abi::NativeModule module_;
  std::unique_ptr<backend::test::ExecutableCode> code_;
  std::string error_;
};

// A non-string gives a fixed text, so a wrong result type fails the comparison with a readable
// message and is never read as a string.
std::string text_of(Value v) { return abi::is_string(v) ? object::to_utf8(object::as_string(v)) : "(not a string)"; }

// Pending exceptions and the call log are global and outlive a test, so tests run this between
// cases and at their end to keep one case's throw from being seen by the next.
void clear_pending() {
  (void)object::take_exception();
  g_calls.clear();
}

// ---- Prologue ------------------------------------------------------------------------------

TEST(TranslatedMethod, ParametersTakeDefaultsAndTheirDeclaredTypes) {
  AbcBuilder b;
  const std::uint32_t t_int = b.public_name("int"), t_uint = b.public_name("uint");
  const std::uint32_t t_number = b.public_name("Number"), t_boolean = b.public_name("Boolean");
  const std::uint32_t minus_one = b.int_const(-1), big = b.uint_const(0x80000000u);
  // f(a:int, b:Number, c:int = -1, d:uint = 2^31, e:Boolean): one method per register it returns.
  for (std::uint32_t r = 1; r <= 5; ++r) {
    // Method r - 1 returns register r. Register 0 holds the receiver, so register 1 is the first
    // parameter, a.
    test::MethodSpec decl;
    decl.param_types = {t_int, t_number, t_int, t_uint, t_boolean};
    decl.flags = 0x08;
    // Optional values belong to the last parameters: three entries for five parameters serve c, d
    // and e. a and b have none, so when missing they fall back on the default of their type.
    decl.optional = {{minus_one, 0x03}, {big, 0x04}, {0, 0x0B}};
    test::BodySpec body;
    body.method = b.method(std::move(decl));
    // The receiver plus five parameters.
    body.local_count = 6;
    body.code = CodeWriter().op(op::getlocal, {r}).op(op::returnvalue).bytes();
    b.body(std::move(body));
  }
  Translated t(b.bytes());
  ASSERT_EQ(t.error(), "");
  struct Case {
    std::uint32_t method;
    std::vector<Value> args;
    Value expected;
  };
  // Rows with fewer arguments than the method's own register exercise the defaults, the others the
  // coercion. 4294967297 is 2^32 + 1 and wraps to int 1; int -1 passed as d becomes the uint
  // 4294967295, which no int can hold and so is a double.
  const std::vector<Case> cases = {
      {0, {}, abi::kIntZero},                 // a missing int is 0
      {1, {}, abi::kCanonicalNaN},            // a missing Number is NaN
      {2, {}, 0xFFF90000FFFFFFFFull},         // int -1
      {3, {}, num(2147483648.0)},             // uint 2^31 is a double
      {4, {}, abi::kTrue},                    // the True default
      {0, {num(-3.75)}, abi::box_int(-3)},    // given arguments are coerced
      {0, {num(4294967297.0)}, abi::box_int(1)},
      {1, {abi::kIntZero, str(" 2.5 ")}, num(2.5)},
      {1, {abi::kIntZero, abi::box_int(7)}, num(7.0)},
      {3, {0, 0, 0, abi::box_int(-1)}, num(4294967295.0)},
      {4, {0, 0, 0, 0, str("")}, abi::kFalse},
      {4, {0, 0, 0, 0, num(kNaN)}, abi::kFalse},
  };
  for (const Case& c : cases) {
    clear_pending();
    // Values are compared as raw words, which is why the missing Number can be matched at all: two
    // canonical NaN words are equal though NaN as a number is not.
    EXPECT_EQ(t.call(c.method, c.args), c.expected) << "method " << c.method << " argc " << c.args.size();
  }
}

TEST(TranslatedMethod, RestAndArgumentsArrays) {
  AbcBuilder b;
  for (std::uint8_t flags : {0x04, 0x01}) {  // NEED_REST, NEED_ARGUMENTS
    test::MethodSpec decl;
    decl.param_types = {0};
    decl.flags = flags;
    test::BodySpec body;
    body.method = b.method(std::move(decl));
    // Register 0 is the receiver, 1 the declared parameter, and 2 receives the array under either
    // flag, so both methods return the same register.
    body.local_count = 3;
    body.code = CodeWriter().op(op::getlocal, {2}).op(op::returnvalue).bytes();
    b.body(std::move(body));
  }
  Translated t(b.bytes());
  ASSERT_EQ(t.error(), "");
  const std::vector<Value> args = {abi::box_int(10), abi::box_int(20), abi::box_int(30)};
  EXPECT_EQ(t.call(0, args), abi::box_int(2020));  // the two after the declared one
  EXPECT_EQ(t.call(1, args), abi::box_int(3010));  // all three
  // With just the declared argument nothing is left for the rest array: length 0 and no first
  // element to read.
  EXPECT_EQ(t.call(0, {abi::box_int(10)}), abi::box_int(0));
}

// ---- Exceptions ----------------------------------------------------------------------------

TEST(TranslatedMethod, ThrowsReachTheirHandlers) {
  AbcBuilder b;
  const std::uint32_t type = b.public_name("Error");
  // if (arg) throw 2 else throw 1, inside one range; the handler returns what it caught.
  auto two_throws = [&](std::vector<test::ExceptionSpec> handlers) {
    // Each call adds one method with the same code and different handlers, so the three calls
    // below become methods 0, 1 and 2 in that order.
    test::BodySpec body;
    test::MethodSpec decl;
    decl.param_types = {0};
    body.method = b.method(std::move(decl));
    body.local_count = 2;
    // 0 getlocal1; 1 iftrue +4; 5 pushbyte 1; 7 throw; 8 pushbyte 2; 10 throw; 11 returnvalue
    body.code = CodeWriter()
                    .op(op::getlocal1)
                    .branch(op::iftrue, 3)
                    .op(op::pushbyte)
                    .u8(1)
                    .op(op::throw_)
                    .op(op::pushbyte)
                    .u8(2)
                    .op(op::throw_)
                    .op(op::returnvalue)
                    .bytes();
    // The range 0 to 11 covers both throws, at offsets 7 and 10. The target 11 is the returnvalue,
    // which finds the caught value on the stack and returns it.
    body.exceptions = std::move(handlers);
    b.body(std::move(body));
  };
  // Type 0 catches everything, so this method must reach its handler without asking
  // rt_catch_matches, and its rows expect an empty call log. The second method names a type and
  // has to ask; the third has no handler at all.
  two_throws({{.from = 0, .to = 11, .target = 11, .exc_type = 0}});
  two_throws({{.from = 0, .to = 11, .target = 11, .exc_type = type}});
  two_throws({});
  Translated t(b.bytes());
  ASSERT_EQ(t.error(), "");
  struct Case {
    std::uint32_t method;
    Value arg;
    std::uint32_t catch_type;
    Value expected;
    std::vector<std::string> calls;
    Value still_pending;  // 0: nothing pending afterwards
  };
  const std::string matches = "matches " + std::to_string(type);
  // In the type + 1 row the handler's type is asked about once and refused, so the method returns
  // the marker and the thrown 2 stays pending. The last row ends the same way with no question
  // asked.
  const std::vector<Case> cases = {
      {0, abi::kTrue, 0, abi::box_int(2), {}, 0},
      {0, abi::kFalse, 0, abi::box_int(1), {}, 0},
      {1, abi::kTrue, type, abi::box_int(2), {matches}, 0},
      {1, abi::kFalse, type, abi::box_int(1), {matches}, 0},
      {1, abi::kTrue, type + 1, abi::kExceptionMarker, {matches}, abi::box_int(2)},
      {2, abi::kFalse, 0, abi::kExceptionMarker, {}, abi::box_int(1)},
  };
  for (const Case& c : cases) {
    clear_pending();
    g_catch_type = c.catch_type;
    EXPECT_EQ(t.call(c.method, {c.arg}), c.expected) << c.method;
    EXPECT_EQ(g_calls, c.calls) << c.method;
    // A caught exception must be gone from the runtime and an uncaught one must still be there;
    // the marker alone would not show which value is travelling.
    EXPECT_EQ(object::exception_pending(), c.still_pending != 0) << c.method;
    if (c.still_pending != 0) {
      EXPECT_EQ(object::pending_exception().value, c.still_pending);
    }
  }
  // The last row leaves its exception pending on purpose, so it has to be dropped before another
  // test runs.
  clear_pending();
}

// Translation succeeds even with instructions it does not support; each one turns into a call to
// rt_unsupported that names the method and offset, and this raises only if control gets there.
TEST(TranslatedMethod, UntranslatedInstructionRaisesOnlyWhenReached) {
  AbcBuilder b;
  test::MethodSpec decl;
  decl.param_types = {0};
  test::BodySpec body;
  body.method = b.method(std::move(decl));
  body.local_count = 2;
  // 0 getlocal1; 1 iffalse +2; 5 dxns 0; 7 pushtrue; 8 returnvalue
  body.code = CodeWriter()
                  .op(op::getlocal1)
                  .branch(op::iffalse, 2)
                  .op(0x06, {0})
                  .op(op::pushtrue)
                  .op(op::returnvalue)
                  .bytes();
  b.body(std::move(body));
  // Operands outside their register file or pool are left to the same path.
  const std::vector<std::vector<std::uint8_t>> out_of_range = {
      CodeWriter().op(op::getlocal, {9}).op(op::returnvalue).bytes(),
      CodeWriter().op(op::pushbyte).u8(1).op(op::setlocal, {2}).op(op::returnvoid).bytes(),
      CodeWriter().op(0x92, {5}).op(op::returnvoid).bytes(),  // inclocal
      CodeWriter().op(op::pushint, {40}).op(op::returnvalue).bytes(),
      CodeWriter().op(op::pushdouble, {0}).op(op::returnvalue).bytes(),
      CodeWriter().op(op::pushstring, {77}).op(op::returnvalue).bytes(),
  };
  // These become methods 1 to 6, each with two registers, so 0 and 1 are the valid numbers:
  // setlocal 2 is one past the end and getlocal 9 well past it.
  for (const auto& code : out_of_range) {
    test::BodySpec bad;
    bad.method = b.method({});
    bad.local_count = 2;
    bad.code = code;
    b.body(std::move(bad));
  }
  Translated t(b.bytes());
  ASSERT_EQ(t.error(), "");
  clear_pending();
  // False takes the branch over offset 5 to pushtrue, so the unsupported instruction is never run.
  // True falls into it, and the log names method 0, offset 5.
  EXPECT_EQ(t.call(0, {abi::kFalse}), abi::kTrue);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(t.call(0, {abi::kTrue}), abi::kExceptionMarker);
  EXPECT_EQ(g_calls, std::vector<std::string>{"unsupported 0 5"});
  // In the second body the pushbyte takes two bytes, so the bad setlocal sits at offset 2. In the
  // others the first instruction is the bad one.
  const std::vector<std::string> offsets = {"0", "2", "0", "0", "0", "0"};
  for (std::uint32_t m = 1; m <= out_of_range.size(); ++m) {
    clear_pending();
    EXPECT_EQ(t.call(m, {}), abi::kExceptionMarker) << m;
    EXPECT_EQ(g_calls, std::vector<std::string>{"unsupported " + std::to_string(m) + " " + offsets[m - 1]}) << m;
  }
  clear_pending();
}

// Values through declared types: coercion instructions and a typed return.
TEST(TranslatedMethod, CoercionsAndTypedReturns) {
  AbcBuilder b;
  const std::uint32_t t_int = b.public_name("int"), t_string = b.public_name("String");
  const std::uint32_t t_class = b.public_name("Sprite");
  // Wraps the given bytes between getlocal1 and returnvalue, so a body is just the instruction
  // under test. With no bytes, the conversion comes from the declared return type alone; type 0
  // declares none.
  auto add = [&](std::vector<std::uint8_t> middle, std::uint32_t return_type = 0) {
    test::MethodSpec decl;
    decl.param_types = {0};
    decl.return_type = return_type;
    test::BodySpec body;
    body.method = b.method(std::move(decl));
    body.local_count = 2;
    CodeWriter w;
    w.op(op::getlocal1);
    for (std::uint8_t byte : middle) w.u8(byte);
    w.op(op::returnvalue);
    body.code = w.bytes();
    b.body(std::move(body));
  };
  // The name index is written as one raw byte, which is a whole variable-length integer only for
  // values below 128. The few names built here stay under that.
  add({op::coerce, static_cast<std::uint8_t>(t_class)});   // 0
  add({op::coerce, static_cast<std::uint8_t>(t_string)});  // 1
  add({0x85});                                             // 2 coerce_s
  add({0x70});                                             // 3 convert_s
  add({0x77});                                             // 4 convert_o
  add({}, t_int);                                          // 5 returns int
  add({}, t_class);                                        // 6 returns a class type
  add({0x89});                                             // 7 coerce_o
  Translated t(b.bytes());
  ASSERT_EQ(t.error(), "");
  struct Case {
    std::uint32_t method;
    Value arg;
    Value expected;               // when `text` is null
    const char* text = nullptr;  // a string result
  };
  const Value object = 0xFFFE000000001000ull;  // never dereferenced
  // The rows set apart conversions that look alike on undefined: coercing to a class or to String
  // gives null, convert_s gives the text "undefined", convert_o throws, and coerce_o gives null.
  // Coercing to a class leaves other values as they are, even an int.
  const std::vector<Case> cases = {
      {0, abi::kUndefined, abi::kNull},
      {0, object, object},
      {0, abi::box_int(5), abi::box_int(5)},
      {1, abi::kUndefined, abi::kNull},
      {1, abi::box_int(5), 0, "5"},
      {2, abi::kNull, abi::kNull},
      {2, num(0.5), 0, "0.5"},
      {3, abi::kUndefined, 0, "undefined"},
      {4, abi::box_int(1), abi::box_int(1)},
      {4, abi::kUndefined, abi::kExceptionMarker},
      {5, num(3.7), abi::box_int(3)},
      {5, str("12"), abi::box_int(12)},
      {6, abi::kUndefined, abi::kNull},
      {7, abi::kUndefined, abi::kNull},
  };
  for (const Case& c : cases) {
    clear_pending();
    const Value r = t.call(c.method, {c.arg});
    // String results are compared by text, since each conversion may build a new object whose word
    // cannot be known beforehand.
    if (c.text != nullptr) {
      EXPECT_EQ(text_of(r), c.text) << c.method;
    } else {
      EXPECT_EQ(r, c.expected) << c.method;
    }
  }
  clear_pending();
}

// The same string object is strictly equal without asking the runtime; equal texts in two
// objects need it.
TEST(TranslatedMethod, StrictEqualityOfStrings) {
  AbcBuilder b;
  test::MethodSpec decl;
  decl.param_types = {0, 0};
  test::BodySpec body;
  body.method = b.method(std::move(decl));
  body.local_count = 3;
  body.code = CodeWriter().op(op::getlocal1).op(op::getlocal, {2}).op(0xAC).op(op::returnvalue).bytes();
  b.body(std::move(body));
  Translated t(b.bytes());
  ASSERT_EQ(t.error(), "");
  // Passing this one value twice gives both registers the same word, which the translated code can
  // settle alone. Each str() call below makes another object.
  const Value a = str("ab");
  g_strict_equals_calls = 0;
  EXPECT_EQ(t.call(0, {a, a}), abi::kTrue);
  EXPECT_EQ(g_strict_equals_calls, 0);
  EXPECT_EQ(t.call(0, {a, str("ab")}), abi::kTrue);
  EXPECT_EQ(t.call(0, {a, str("ba")}), abi::kFalse);
  // One call each for the two pairs of different objects. Equal text needs the runtime to say yes,
  // and different text needs it too, because different words alone do not prove different strings.
  EXPECT_EQ(g_strict_equals_calls, 2);
}

TEST(TranslatedMethod, ReturnVoidGivesTheDeclaredTypesDefault) {
  AbcBuilder b;
  const std::vector<std::uint32_t> types = {0, b.public_name("int"), b.public_name("uint"), b.public_name("Number"),
                                            b.public_name("Boolean"), b.public_name("String")};
  for (std::uint32_t type : types) {
    test::MethodSpec decl;
    decl.return_type = type;
    test::BodySpec body;
    body.method = b.method(std::move(decl));
    // The body has no value to return, so the result can come only from the declared return type.
    body.code = {op::returnvoid};
    b.body(std::move(body));
  }
  // Bodies that fall off their end return undefined, also past a conditional branch.
  b.method_with_body({op::nop});
  // The branch takes four bytes after the one-byte push, so it ends at offset 5 and -5 leads back
  // to the start. The pushed value is false, so it is not taken and control runs off the end.
  b.method_with_body(CodeWriter().op(0x27).branch(op::iftrue, -5).bytes());
  Translated t(b.bytes());
  ASSERT_EQ(t.error(), "");
  // One entry per type above, then two for the bodies without a return. An untyped method and a
  // String one both give undefined, so String does not default to null here.
  const std::vector<Value> expected = {abi::kUndefined, abi::kIntZero,   abi::kIntZero, abi::kCanonicalNaN,
                                       abi::kFalse,     abi::kUndefined, abi::kUndefined, abi::kUndefined};
  for (std::uint32_t m = 0; m < expected.size(); ++m) EXPECT_EQ(t.call(m, {}), expected[m]) << m;
}

// ---- Inline paths against runtime paths -----------------------------------------------------

// How an expression is laid out: a value of one or two operands, a conditional branch over one
// or two operands, a LookupSwitch, or an increment of a register.
enum class Form { unary, binary, branch1, branch2, lookup, local };

struct Operand {
  Value v;
  char type;  // i int, u uint, d Number, s String, b Boolean: the conversion the typed run applies
};

struct Expr {
  const char* name;
  Form form;
  std::uint8_t opcode;
  std::vector<Operand> operands;
  // With no text, 0 means that the result must be a NaN. It cannot clash with a real int 0, whose
  // word carries a tag.
  Value expected;             // bits; for strings, see `text`
  const char* text = nullptr;  // the expected string result
};

// Picks the instruction that fixes an operand's kind for the typed run. The default, coerce_a,
// leaves the kind open, so the translator cannot pick a path from it.
std::uint8_t conversion(char type) {
  switch (type) {
    case 'i': return 0x73;  // convert_i
    case 'u': return 0x74;  // convert_u
    case 'd': return 0x75;  // convert_d
    case 's': return 0x70;  // convert_s
    case 'b': return 0x76;  // convert_b
    default: return 0x82;   // coerce_a
  }
}

// Two methods per row, its typed code then its untyped code, each with two parameters.
template <typename Row, typename Code>
std::vector<std::uint8_t> typed_and_untyped_methods(const std::vector<Row>& rows, Code code) {
  AbcBuilder b;
  for (const Row& row : rows) {
    // The order matters: row i becomes method 2 * i for typed code and 2 * i + 1 for untyped, and
    // the tests compute their method numbers that way.
    for (bool typed : {true, false}) {
      test::MethodSpec decl;
      decl.param_types = {0, 0};
      test::BodySpec body;
      body.method = b.method(std::move(decl));
      body.local_count = 3;
      body.max_stack = 4;
      body.code = code(row, typed);
      b.body(std::move(body));
    }
  }
  return b.bytes();
}

// The typed run converts every operand first so its kind is known; the other leaves it `*`.
std::vector<std::uint8_t> expression_code(const Expr& e, bool typed) {
  CodeWriter w;
  // Operand i lives in register i + 1, because register 0 is the receiver. The untyped run gets a
  // coerce_a in the same place, so both bodies have the same shape and differ only in what is
  // known about the operand.
  auto operand = [&](std::uint32_t i) {
    w.op(op::getlocal, {i + 1}).op(typed ? conversion(e.operands[i].type) : std::uint8_t{0x82});
  };
  switch (e.form) {
    case Form::unary: operand(0); w.op(e.opcode).op(op::returnvalue); break;
    case Form::binary: operand(0); operand(1); w.op(e.opcode).op(op::returnvalue); break;
    case Form::branch1:
    case Form::branch2:
      operand(0);
      if (e.form == Form::branch2) operand(1);
      // The branch skips two bytes, the pushfalse and its return. A branch not taken therefore
      // returns false and a taken one true, which turns control flow into a value that can be
      // compared.
      w.branch(e.opcode, 2).op(0x27).op(op::returnvalue).op(op::pushtrue).op(op::returnvalue);
      break;
    case Form::lookup:
      operand(0);
      // Default at +14, cases 0..2 at +17, +20, +23; each pushes its number.
      w.lookup_switch(14, {17, 20, 23});
      // Each block is three bytes (pushbyte, number, returnvalue), hence targets three apart. The
      // switch itself takes 14 bytes, counted from its own opcode: 1 for the opcode, 3 for the
      // default, 1 for the count and 9 for the three cases.
      for (std::uint8_t k : {99, 0, 1, 2}) w.op(op::pushbyte).u8(k).op(op::returnvalue);
      break;
    case Form::local:
      operand(0);
      // The converted operand is stored back before the increment, so that in the typed run the
      // register itself has a known kind when the instruction reads it.
      w.op(op::setlocal, {1}).op(e.opcode, {1}).op(op::getlocal, {1}).op(op::returnvalue);
      break;
  }
  return w.bytes();
}

// The expression through the runtime's own entry points (not the stand-ins above) on the same
// operands, or none when no entry does its operation: Subtract, Multiply, Divide, the one-operand
// arithmetic, LookupSwitch and the register increments are inline only.
std::optional<Value> through_entries(const Expr& e, const std::vector<Value>& v) {
  namespace rt = object::imports;
  auto truth = [](bool b) { return abi::box_boolean(b); };
  // The raw words of rt_less_than: 0 false, 1 true, 2 unordered.
  auto lt = [](Value a, Value b) { return rt::rt_less_than(a, b); };
  // The wrapping int and bitwise operations have no entry of their own: their operands go through
  // rt_to_int and the 32-bit operation is done here.
  using u32 = std::uint32_t;
  // The operands are handled as unsigned 32-bit words so that overflow wraps by definition; the
  // same sums on signed ints would be undefined in C++. as_int turns the bits back into a signed
  // result.
  auto ints = [&](auto f) -> u32 {
    return f(static_cast<u32>(abi::as_int(rt::rt_to_int(v[0]))), static_cast<u32>(abi::as_int(rt::rt_to_int(v[1]))));
  };
  auto as_int = [](u32 r) { return abi::box_int(static_cast<std::int32_t>(r)); };
  switch (e.opcode) {
    case 0xA0: return rt::rt_add(v[0], v[1]);
    // rt_modulo reads its operands as doubles, so they pass through rt_to_number first.
    case 0xA4: return rt::rt_modulo(rt::rt_to_number(v[0]), rt::rt_to_number(v[1]));
    case 0xAB: case 0x13: return truth(rt::rt_equals(v[0], v[1]) == 1);
    case 0x14: return truth(rt::rt_equals(v[0], v[1]) == 0);
    case 0xAC: case 0x19: return truth(rt::rt_strict_equals(v[0], v[1]) == 1);
    case 0x1A: return truth(rt::rt_strict_equals(v[0], v[1]) == 0);
    case 0xAD: case 0x15: return truth(lt(v[0], v[1]) == 1);  // a < b
    case 0xB0: case 0x18: return truth(lt(v[0], v[1]) == 0);  // a >= b
    // There is one ordering entry, so a > b is asked as b < a with the operands swapped.
    case 0xAF: case 0x17: return truth(lt(v[1], v[0]) == 1);  // a > b
    // a <= b is "b < a is false", tested as exactly 0. An unordered answer is 2, so NaN <= NaN
    // comes out false.
    case 0xAE: case 0x16: return truth(lt(v[1], v[0]) == 0);  // a <= b
    // Testing for "not 1" lets the unordered answer 2 through, so ifnlt NaN 1 is taken, while ifge
    // NaN 1, which tests for 0, is not.
    case 0x0C: return truth(lt(v[0], v[1]) != 1);             // !(a < b)
    case 0x0F: return truth(lt(v[0], v[1]) != 0);             // !(a >= b)
    case 0x0E: return truth(lt(v[1], v[0]) != 1);             // !(a > b)
    case 0x0D: return truth(lt(v[1], v[0]) != 0);             // !(a <= b)
    case 0x11: return truth(rt::rt_to_boolean(v[0]) == 1);
    case 0x12: case 0x96: return truth(rt::rt_to_boolean(v[0]) == 0);
    case 0x73: return rt::rt_to_int(v[0]);
    case 0x74: return rt::rt_coerce(v[0], static_cast<u64>(abi::CoercionKind::kUint));
    case 0xC5: return as_int(ints([](u32 x, u32 y) { return x + y; }));
    case 0xC6: return as_int(ints([](u32 x, u32 y) { return x - y; }));
    case 0xC7: return as_int(ints([](u32 x, u32 y) { return x * y; }));
    case 0xA8: return as_int(ints([](u32 x, u32 y) { return x & y; }));
    case 0xA9: return as_int(ints([](u32 x, u32 y) { return x | y; }));
    case 0xAA: return as_int(ints([](u32 x, u32 y) { return x ^ y; }));
    case 0xA5: return as_int(ints([](u32 x, u32 y) { return x << (y & 31); }));
    // The cast makes the shift copy the sign bit, and the mask keeps the count in 0 to 31: -8 >>
    // 33 shifts by 1 and gives -4.
    case 0xA6: return as_int(ints([](u32 x, u32 y) { return static_cast<std::int32_t>(x) >> (y & 31); }));
    // The result is boxed as a uint because it may exceed the int range: -1 >>> 0 is 4294967295.
    case 0xA7: return abi::box_uint(ints([](u32 x, u32 y) { return x >> (y & 31); }));
    default: return std::nullopt;
  }
}

// Each row is run three ways where possible: typed code, untyped code and the runtime's own entry
// points. They must agree with each other and with a value worked out by hand, so an error shared
// by all three is still found.
TEST(TranslatedMethod, InlineAndRuntimePathsAgree) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  const Value i0 = abi::box_int(0), i1 = abi::box_int(1), i2 = abi::box_int(2), i3 = abi::box_int(3);
  const Value i5 = abi::box_int(5), max = abi::box_int(kMax), min = abi::box_int(kMin);
  const Value nan = abi::kCanonicalNaN, zero = num(0.0), minus_zero = num(-0.0);
  const Value t = abi::kTrue, f = abi::kFalse;
  // For *i the operands are truncated before multiplying: 3.9 and 2.9 become 3 and 2, giving 6.
  // Values beyond 32 bits are taken modulo 2^32: 1e10 less twice 4294967296 is 1410065408, and
  // -2^31 - 1 wraps to the largest int.
  const std::vector<Expr> exprs = {
      // Add: numbers add as doubles, anything with a string concatenates.
      {"1 + 2", Form::binary, 0xA0, {{i1, 'i'}, {i2, 'i'}}, num(3.0)},
      {"max + 1", Form::binary, 0xA0, {{max, 'i'}, {i1, 'i'}}, num(2147483648.0)},
      {"-0 + -0", Form::binary, 0xA0, {{minus_zero, 'd'}, {minus_zero, 'd'}}, minus_zero},
      {"'a' + 1", Form::binary, 0xA0, {{str("a"), 's'}, {i1, 'i'}}, 0, "a1"},
      {"1 + 'a'", Form::binary, 0xA0, {{i1, 'i'}, {str("a"), 's'}}, 0, "1a"},
      {"-0 - 0", Form::binary, 0xA1, {{minus_zero, 'd'}, {zero, 'd'}}, minus_zero},
      {"'7' - 2", Form::binary, 0xA1, {{str("7"), 's'}, {i2, 'i'}}, num(5.0)},
      {"-1 * 0", Form::binary, 0xA2, {{abi::box_int(-1), 'i'}, {i0, 'i'}}, minus_zero},
      {"1 / 0", Form::binary, 0xA3, {{i1, 'i'}, {i0, 'i'}}, num(kInf)},
      {"-1 / 0", Form::binary, 0xA3, {{abi::box_int(-1), 'i'}, {i0, 'i'}}, num(-kInf)},
      // Modulo: the integer path and rt_modulo.
      {"5 % 3", Form::binary, 0xA4, {{i5, 'i'}, {i3, 'i'}}, num(2.0)},
      {"-5 % 3", Form::binary, 0xA4, {{abi::box_int(-5), 'i'}, {i3, 'i'}}, num(-2.0)},
      {"5.5 % 2", Form::binary, 0xA4, {{num(5.5), 'd'}, {i2, 'i'}}, num(1.5)},
      {"5 % 0", Form::binary, 0xA4, {{i5, 'i'}, {i0, 'i'}}, 0, nullptr},
      {"-0 % 1", Form::binary, 0xA4, {{minus_zero, 'd'}, {i1, 'i'}}, minus_zero},
      {"2^32 % 3", Form::binary, 0xA4, {{num(4294967296.0), 'd'}, {i3, 'i'}}, num(1.0)},
      // Wrapping int operations and shifts.
      {"max +i 1", Form::binary, 0xC5, {{max, 'i'}, {i1, 'i'}}, min},
      {"min -i 1", Form::binary, 0xC6, {{min, 'i'}, {i1, 'i'}}, max},
      {"65536 *i 65536", Form::binary, 0xC7, {{abi::box_int(65536), 'i'}, {abi::box_int(65536), 'i'}}, i0},
      {"3.9 *i 2.9", Form::binary, 0xC7, {{num(3.9), 'd'}, {num(2.9), 'd'}}, abi::box_int(6)},
      {"1 << 31", Form::binary, 0xA5, {{i1, 'i'}, {abi::box_int(31), 'i'}}, min},
      {"1 << 32", Form::binary, 0xA5, {{i1, 'i'}, {abi::box_int(32), 'i'}}, i1},
      {"1 << 33", Form::binary, 0xA5, {{i1, 'i'}, {abi::box_int(33), 'i'}}, i2},
      {"-8 >> 33", Form::binary, 0xA6, {{abi::box_int(-8), 'i'}, {abi::box_int(33), 'i'}}, abi::box_int(-4)},
      {"-1 >>> 0", Form::binary, 0xA7, {{abi::box_int(-1), 'i'}, {i0, 'i'}}, num(4294967295.0)},
      {"-8 >>> 33", Form::binary, 0xA7, {{abi::box_int(-8), 'i'}, {abi::box_int(33), 'i'}}, abi::box_int(2147483644)},
      {"2^32-1 & 1", Form::binary, 0xA8, {{num(4294967295.0), 'd'}, {i1, 'i'}}, i1},
      {"NaN | 0", Form::binary, 0xA9, {{nan, 'd'}, {i0, 'i'}}, i0},
      {"1e10 ^ 0", Form::binary, 0xAA, {{num(1e10), 'd'}, {i0, 'i'}}, abi::box_int(1410065408)},
      {"-2^31-0.5 | 0", Form::binary, 0xA9, {{num(-2147483648.5), 'd'}, {i0, 'i'}}, min},
      // One operand.
      {"-(0)", Form::unary, 0x90, {{i0, 'i'}}, minus_zero},
      {"~0", Form::unary, 0x97, {{i0, 'i'}}, abi::box_int(-1)},
      {"-i min", Form::unary, 0xC4, {{min, 'i'}}, min},
      {"max ++i", Form::unary, 0xC0, {{max, 'i'}}, min},
      {"'1' ++", Form::unary, 0x91, {{str("1"), 's'}}, num(2.0)},
      {"0.5 --", Form::unary, 0x93, {{num(0.5), 'd'}}, num(-0.5)},
      {"!NaN", Form::unary, 0x96, {{nan, 'd'}}, t},
      {"!-0", Form::unary, 0x96, {{minus_zero, 'd'}}, t},
      {"!'x'", Form::unary, 0x96, {{str("x"), 's'}}, f},
      {"uint(-1)", Form::unary, 0x74, {{abi::box_int(-1), 'i'}}, num(4294967295.0)},
      {"int(-2^31-1)", Form::unary, 0x73, {{num(-2147483649.0), 'd'}}, max},
      // Comparisons: NaN is unequal and unordered, -0 equals 0.
      {"NaN == NaN", Form::binary, 0xAB, {{nan, 'd'}, {nan, 'd'}}, f},
      {"0 == -0", Form::binary, 0xAB, {{zero, 'd'}, {minus_zero, 'd'}}, t},
      {"1 == 1.0", Form::binary, 0xAB, {{i1, 'i'}, {num(1.0), 'd'}}, t},
      {"'1' == 1", Form::binary, 0xAB, {{str("1"), 's'}, {i1, 'i'}}, t},
      {"true == true", Form::binary, 0xAB, {{t, 'b'}, {t, 'b'}}, t},
      {"1 === 1.0", Form::binary, 0xAC, {{i1, 'i'}, {num(1.0), 'd'}}, t},
      {"NaN === NaN", Form::binary, 0xAC, {{nan, 'd'}, {nan, 'd'}}, f},
      {"'1' === 1", Form::binary, 0xAC, {{str("1"), 's'}, {i1, 'i'}}, f},
      {"'ab' === 'ab'", Form::binary, 0xAC, {{str("ab"), 's'}, {str("ab"), 's'}}, t},
      {"NaN < 1", Form::binary, 0xAD, {{nan, 'd'}, {i1, 'i'}}, f},
      {"1 < NaN", Form::binary, 0xAD, {{i1, 'i'}, {nan, 'd'}}, f},
      {"-0 < 0", Form::binary, 0xAD, {{minus_zero, 'd'}, {zero, 'd'}}, f},
      {"min < max", Form::binary, 0xAD, {{min, 'i'}, {max, 'i'}}, t},
      {"'a' < 'b'", Form::binary, 0xAD, {{str("a"), 's'}, {str("b"), 's'}}, t},
      {"NaN >= 1", Form::binary, 0xB0, {{nan, 'd'}, {i1, 'i'}}, f},
      {"-0 >= 0", Form::binary, 0xB0, {{minus_zero, 'd'}, {zero, 'd'}}, t},
      {"0 <= -0", Form::binary, 0xAE, {{zero, 'd'}, {minus_zero, 'd'}}, t},
      {"NaN <= NaN", Form::binary, 0xAE, {{nan, 'd'}, {nan, 'd'}}, f},
      {"-1 > -2", Form::binary, 0xAF, {{abi::box_int(-1), 'i'}, {abi::box_int(-2), 'i'}}, t},
      {"'10' > '9'", Form::binary, 0xAF, {{str("10"), 's'}, {str("9"), 's'}}, f},
      // Branches: the IfN* forms take the branch when unordered.
      {"iflt NaN 1", Form::branch2, 0x15, {{nan, 'd'}, {i1, 'i'}}, f},
      {"ifge NaN 1", Form::branch2, 0x18, {{nan, 'd'}, {i1, 'i'}}, f},
      {"ifnlt NaN 1", Form::branch2, 0x0C, {{nan, 'd'}, {i1, 'i'}}, t},
      {"ifnge NaN 1", Form::branch2, 0x0F, {{nan, 'd'}, {i1, 'i'}}, t},
      {"ifngt 1 NaN", Form::branch2, 0x0E, {{i1, 'i'}, {nan, 'd'}}, t},
      {"ifnle 1 NaN", Form::branch2, 0x0D, {{i1, 'i'}, {nan, 'd'}}, t},
      {"ifnlt 1 2", Form::branch2, 0x0C, {{i1, 'i'}, {i2, 'i'}}, f},
      {"ifgt 2 1", Form::branch2, 0x17, {{i2, 'i'}, {i1, 'i'}}, t},
      {"ifle 2 1", Form::branch2, 0x16, {{i2, 'i'}, {i1, 'i'}}, f},
      {"ifeq 0 -0", Form::branch2, 0x13, {{zero, 'd'}, {minus_zero, 'd'}}, t},
      {"ifne NaN NaN", Form::branch2, 0x14, {{nan, 'd'}, {nan, 'd'}}, t},
      {"ifstricteq 1 1.0", Form::branch2, 0x19, {{i1, 'i'}, {num(1.0), 'd'}}, t},
      {"ifstrictne '1' 1", Form::branch2, 0x1A, {{str("1"), 's'}, {i1, 'i'}}, t},
      {"iftrue -0", Form::branch1, 0x11, {{minus_zero, 'd'}}, f},
      {"iftrue NaN", Form::branch1, 0x11, {{nan, 'd'}}, f},
      {"iftrue 'x'", Form::branch1, 0x11, {{str("x"), 's'}}, t},
      {"iffalse ''", Form::branch1, 0x12, {{str(""), 's'}}, t},
      {"iffalse 2", Form::branch1, 0x12, {{i2, 'i'}}, f},
      // LookupSwitch over three cases.
      {"switch -1", Form::lookup, 0x1B, {{abi::box_int(-1), 'i'}}, abi::box_int(99)},
      {"switch 3", Form::lookup, 0x1B, {{i3, 'i'}}, abi::box_int(99)},
      {"switch 2", Form::lookup, 0x1B, {{i2, 'i'}}, i2},
      {"switch 1.0", Form::lookup, 0x1B, {{num(1.0), 'd'}}, i1},
      {"switch NaN", Form::lookup, 0x1B, {{nan, 'd'}}, i0},
      {"switch 2^32+1", Form::lookup, 0x1B, {{num(4294967297.0), 'd'}}, i1},
      // Register increments.
      {"inclocal_i max", Form::local, 0xC2, {{max, 'i'}}, min},
      {"inclocal 1", Form::local, 0x92, {{i1, 'i'}}, num(2.0)},
      {"declocal 0.5", Form::local, 0x94, {{num(0.5), 'd'}}, num(-0.5)},
      {"declocal_i '3'", Form::local, 0xC3, {{str("3"), 's'}}, i2},
  };
  Translated code(typed_and_untyped_methods(exprs, expression_code));
  ASSERT_EQ(code.error(), "");
  clear_pending();
  for (std::uint32_t i = 0; i < exprs.size(); ++i) {
    const Expr& e = exprs[i];
    std::vector<Value> args;
    for (const Operand& o : e.operands) args.push_back(o.v);
    // Reset for each row and read after both runs, so one check covers the typed and the untyped
    // method.
    g_generic_calls = 0;
    const Value typed = code.call(2 * i, args);
    const Value untyped = code.call(2 * i + 1, args);
    EXPECT_FALSE(object::exception_pending()) << e.name;
    // Numbers stay inline on both paths; only out-of-range int conversions and modulo call out.
    const bool numbers = std::all_of(args.begin(), args.end(), [](Value v) { return abi::is_number(v); });
    if (numbers) {
      EXPECT_EQ(g_generic_calls, 0) << e.name;
    }
    // These are the runtime's entries, not the counted ones in this file, so the call does not
    // disturb the counters.
    const std::optional<Value> entries = through_entries(e, args);
    EXPECT_FALSE(object::exception_pending()) << e.name;
    // Two runs build two string objects, so their words differ even when right. Only the text is
    // compared, and the word checks below are skipped.
    if (e.text != nullptr) {
      EXPECT_EQ(text_of(typed), e.text) << e.name;
      EXPECT_EQ(text_of(untyped), e.text) << e.name;
      if (entries) {
        EXPECT_EQ(text_of(*entries), e.text) << e.name << ": the runtime entry differs";
      }
      continue;
    }
    // Compared as whole words, so the two paths must agree on the representation of a result as
    // well as on its numeric value.
    EXPECT_EQ(typed, untyped) << e.name << ": typed and untyped runs differ";
    if (entries) {
      EXPECT_EQ(*entries, typed) << e.name << ": the runtime entry and the inline code differ";
    }
    // x % 0 ends here: any NaN is accepted against the hand value, although the checks above have
    // already required the runs to agree on its bits.
    if (e.expected == 0) {
      EXPECT_TRUE(abi::is_double(typed) && std::isnan(abi::as_double(typed))) << e.name << ": not NaN";
    } else {
      EXPECT_EQ(typed, e.expected) << e.name;
    }
  }
  clear_pending();
}

// Random straight-line bodies over the translated instructions, typed and untyped operands
// mixed: every one must pass the IR verifier and run to a Value.
TEST(TranslatedMethod, RandomBodiesVerifyAndRun) {
  // pops and pushes let the generator below follow the stack depth without knowing what an
  // instruction does. Both must match the bytes, or the bodies would underflow the stack.
  struct Op {
    std::vector<std::uint8_t> bytes;
    std::uint32_t pops, pushes;
  };
  const std::vector<Op> ops = {
      {{op::pushbyte, 0xFD}, 0, 1}, {{0x28}, 0, 1}, {{op::pushtrue}, 0, 1}, {{op::pushnull}, 0, 1},
      {{0x21}, 0, 1},               {{0xD1}, 0, 1}, {{0xD2}, 0, 1},         {{op::dup}, 1, 2},
      {{0x2B}, 2, 2},               {{op::pop}, 1, 0}, {{0xD5}, 1, 0},      {{0xD6}, 1, 0},
      {{0x92, 1}, 0, 0},            {{0xC3, 2}, 0, 0}, {{op::kill, 2}, 0, 0},
  };
  // One operand in, one out; two in, one out.
  const std::vector<std::uint8_t> unary = {0x73, 0x74, 0x75, 0x76, 0x70, 0x82, 0x85, 0x96,
                                           0x90, 0x91, 0x93, 0x97, 0xC0, 0xC1, 0xC4};
  const std::vector<std::uint8_t> binary = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9,
                                            0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xC5, 0xC6, 0xC7};
  constexpr int kBodies = 120;
  AbcBuilder b;
  const std::uint32_t t_int = b.public_name("int");
  // A fixed seed gives the same 120 bodies on each run, so a failing method number can be looked
  // at again.
  std::uint32_t seed = 7;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of this kind of generator repeat after a few steps, so they are shifted out
    // before the remainder is taken.
    return (seed >> 8) % n;
  };
  for (int m = 0; m < kBodies; ++m) {
    CodeWriter w;
    std::uint32_t depth = 0;
    for (int k = 0; k < 40; ++k) {
      const std::uint32_t pick = next(3);
      // An operator is chosen only if enough operands are on the stack. Otherwise the pick falls
      // through to the table below, so a body starting at depth 0 first emits something from
      // there.
      if (pick == 0 && depth >= 1) {
        w.u8(unary[next(static_cast<std::uint32_t>(unary.size()))]);
      } else if (pick == 1 && depth >= 2) {
        w.u8(binary[next(static_cast<std::uint32_t>(binary.size()))]);
        --depth;
      } else {
        const Op& o = ops[next(static_cast<std::uint32_t>(ops.size()))];
        // The first test guards the second: the subtraction is unsigned and would wrap if more
        // were popped than is there. The limit of 6 keeps the bodies within the declared max_stack
        // of 8; a refused step emits nothing.
        if (depth < o.pops || depth + o.pushes - o.pops > 6) continue;
        for (std::uint8_t byte : o.bytes) w.u8(byte);
        depth = depth - o.pops + o.pushes;
      }
    }
    // returnvalue needs an operand, so an empty stack gets one more push. A deeper stack needs
    // nothing: the top is returned and the rest is left behind.
    if (depth == 0) w.op(0xD1);
    w.op(op::returnvalue);
    test::MethodSpec decl;
    // Even methods take an int first, which the prologue coerces from the -2.5 passed below; odd
    // ones get it untyped. Both kinds of register thus meet the same mix of instructions.
    decl.param_types = {m % 2 == 0 ? t_int : 0, 0};
    test::BodySpec body;
    body.method = b.method(std::move(decl));
    body.local_count = 3;
    body.max_stack = 8;
    body.code = w.bytes();
    b.body(std::move(body));
  }
  Translated t(b.bytes());
  ASSERT_EQ(t.error(), "");
  for (std::uint32_t m = 0; m < kBodies; ++m) {
    clear_pending();
    // The second argument is numeric text, so numeric conversions of it give 12. There is no
    // expected value: the check is that the code verifies, runs, and neither returns the marker
    // nor leaves an exception.
    const Value r = t.call(m, {num(-2.5), str("12")});
    EXPECT_NE(r, abi::kExceptionMarker) << m;
    EXPECT_FALSE(object::exception_pending()) << m;
  }
  clear_pending();
}


// ---- Int arithmetic whose result is truncated ----------------------------------------------

// `a op b` (or `a op` for the increments) then a use of the result: convert_i, convert_u, `| 0`,
// `>>> 0`, as the count of `1 << r`, or none. Operands typed i int, u uint, d Number, k an int
// pushed as a byte constant. Each row runs with int operands through the integer code, with the
// analysis off, with untyped operands, and against the runtime: the operands' numbers from
// rt_to_number, the double operation, then the use through rt_to_int or rt_coerce.
struct TruncatedRow {
  const char* name;
  std::uint8_t opcode;  // 0xA0 add, 0xA1 subtract, 0xA2 multiply, 0x91 increment, 0x93 decrement
  // Operands are passed as arguments even for type k, which the code pushes as a constant and
  // never reads from its register. That keeps operand i in register i + 1 for the others.
  std::vector<Operand> operands;
  char use;        // i, u, '|', '>', '<' (shift count), 'n' none, 'D' duplicated then `|`
  Value expected;  // 0: only the runtime reference
};

std::vector<std::uint8_t> truncated_code(const TruncatedRow& row, bool typed) {
  CodeWriter w;
  // The shift takes its count from the top of the stack, so the 1 to be shifted has to lie below
  // it and is pushed before the operands.
  if (row.use == '<') w.op(op::pushbyte).u8(1);
  for (std::uint32_t i = 0; i < row.operands.size(); ++i) {
    const Operand& o = row.operands[i];
    if (o.type == 'k') {
      // pushbyte reads its byte as signed, so the cast to eight bits carries constants from -128
      // to 127 and no others.
      w.op(op::pushbyte).u8(static_cast<std::uint8_t>(abi::as_int(o.v)));
    } else {
      w.op(op::getlocal, {i + 1}).op(typed ? conversion(o.type) : std::uint8_t{0x82});
    }
  }
  w.op(row.opcode);
  switch (row.use) {
    case 'i': w.op(0x73); break;
    case 'u': w.op(0x74); break;
    case '|': w.op(op::pushbyte).u8(0).op(0xA9); break;
    case '>': w.op(op::pushbyte).u8(0).op(0xA7); break;
    case '<': w.op(0xA5); break;
    // The result is used twice by the same truncating instruction. OR with itself changes nothing,
    // so the expected value is that of a plain | 0.
    case 'D': w.op(op::dup).op(0xA9); break;
    default: break;
  }
  w.op(op::returnvalue);
  return w.bytes();
}

Value truncated_reference(const TruncatedRow& row) {
  namespace rt = object::imports;
  auto number = [](Value v) { return abi::number_of(rt::rt_to_number(v)); };
  const double x = number(row.operands[0].v);
  // Increments have one operand and never read y.
  const double y = row.operands.size() > 1 ? number(row.operands[1].v) : 0.0;
  Value r = 0;
  switch (row.opcode) {
    case 0xA0: r = rt::rt_add(num(x), num(y)); break;
    case 0xA1: r = num(x - y); break;
    // The multiplication is done in doubles on purpose. Beyond 2^53 the product is rounded before
    // it is truncated, and an integer multiplication would miss that: max * max truncates to 0
    // this way, where wrapping gives 1.
    case 0xA2: r = num(x * y); break;
    case 0x91: r = num(x + 1); break;
    case 0x93: r = num(x - 1); break;
    default: break;
  }
  const std::int32_t i = abi::as_int(rt::rt_to_int(r));
  switch (row.use) {
    case 'i': case '|': return abi::box_int(i);
    case 'D': return abi::box_int(i | i);
    // The uint use and the untruncated one start from the double r, not from the truncated i.
    case 'u': return rt::rt_coerce(r, static_cast<u64>(abi::CoercionKind::kUint));
    case '>': return abi::box_uint(static_cast<std::uint32_t>(i));
    // The count is taken modulo 32: 30 + 3 is 33, which leaves 1, and 1 << 1 is 2. Shifting an
    // unsigned 1 keeps a count of 31 well defined.
    case '<': return abi::box_int(static_cast<std::int32_t>(1u << (static_cast<std::uint32_t>(i) & 31)));
    default: return r;
  }
}

TEST(TranslatedMethod, TruncatedIntArithmeticMatchesTheRuntime) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  auto i = [](std::int32_t v) { return Operand{abi::box_int(v), 'i'}; };
  auto k = [](std::int32_t v) { return Operand{abi::box_int(v), 'k'}; };
  const Value max = abi::box_int(kMax), min = abi::box_int(kMin);
  // Sample products: 46341 squared is 2147488281, just past the int range, and less 2^32 it is
  // -2147479015. max * 3 is 6442450941, and less 2^32 it is 2147483645.
  const std::vector<TruncatedRow> rows = {
      // + and - at the int32 bounds wrap; used untruncated they give the double.
      {"max + 1 | 0", 0xA0, {i(kMax), i(1)}, '|', min},
      {"min - 1 | 0", 0xA1, {i(kMin), i(1)}, '|', max},
      {"max + max int()", 0xA0, {i(kMax), i(kMax)}, 'i', abi::box_int(-2)},
      {"min + min int()", 0xA0, {i(kMin), i(kMin)}, 'i', abi::box_int(0)},
      {"min - max uint()", 0xA1, {i(kMin), i(kMax)}, 'u', abi::box_int(1)},
      {"-1 + 0 uint()", 0xA0, {i(-1), i(0)}, 'u', num(4294967295.0)},
      {"-1 - 0 >>> 0", 0xA1, {i(-1), i(0)}, '>', num(4294967295.0)},
      {"max + 1", 0xA0, {i(kMax), i(1)}, 'n', num(2147483648.0)},
      {"min - 1", 0xA1, {i(kMin), i(1)}, 'n', num(-2147483649.0)},
      {"1 << (30 + 3)", 0xA0, {i(30), i(3)}, '<', abi::box_int(2)},
      {"(max + 1) dup |", 0xA0, {i(kMax), i(1)}, 'D', min},
      // Products: exact below 2^53, rounded as doubles beyond, taken modulo 2^32.
      {"65536 * 65536 | 0", 0xA2, {i(65536), i(65536)}, '|', abi::box_int(0)},
      {"46341 * 46341 | 0", 0xA2, {i(46341), i(46341)}, '|', abi::box_int(-2147479015)},
      // (2^31 - 1)^2 = 2^62 - 2^32 + 1 rounds to 2^62 - 2^32: 0, where wrapping gives 1.
      {"max * max | 0", 0xA2, {i(kMax), i(kMax)}, '|', abi::box_int(0)},
      {"max * max uint()", 0xA2, {i(kMax), i(kMax)}, 'u', abi::box_int(0)},
      {"min * min | 0", 0xA2, {i(kMin), i(kMin)}, '|', abi::box_int(0)},
      {"min * max | 0", 0xA2, {i(kMin), i(kMax)}, '|', min},
      {"min * -1 | 0", 0xA2, {i(kMin), i(-1)}, '|', min},
      {"-1 * 0 | 0", 0xA2, {i(-1), i(0)}, '|', abi::box_int(0)},
      // 94906267^2 = 2^53 + 261134297: odd, so its double is one off the exact product.
      {"94906267^2 | 0", 0xA2, {i(94906267), i(94906267)}, '|', 0},
      {"94906265^2 | 0", 0xA2, {i(94906265), i(94906265)}, '|', 0},
      {"-94906267 * 94906267 int()", 0xA2, {i(-94906267), i(94906267)}, 'i', 0},
      {"123456789 * 987654321 | 0", 0xA2, {i(123456789), i(987654321)}, '|', 0},
      {"max * 3 | 0", 0xA2, {i(kMax), k(3)}, '|', abi::box_int(2147483645)},
      {"min * -128 | 0", 0xA2, {i(kMin), k(-128)}, '|', abi::box_int(0)},
      {"max * max", 0xA2, {i(kMax), i(kMax)}, 'n', num(4611686014132420609.0)},
      // Mixed with uint and Number operands the doubles stay.
      {"uint max + 1 | 0", 0xA0, {{num(4294967295.0), 'u'}, i(1)}, '|', abi::box_int(0)},
      {"0.5 + max | 0", 0xA0, {{num(0.5), 'd'}, i(kMax)}, '|', max},
      {"2^53 * 3 | 0", 0xA2, {{num(9007199254740992.0), 'd'}, i(3)}, '|', abi::box_int(0)},
      {"uint 2^32-1 * max | 0", 0xA2, {{num(4294967295.0), 'u'}, i(kMax)}, '|', 0},
      // Increments that overflow.
      {"max ++ int()", 0x91, {i(kMax)}, 'i', min},
      {"min -- | 0", 0x93, {i(kMin)}, '|', max},
      {"max ++", 0x91, {i(kMax)}, 'n', num(2147483648.0)},
      {"-1 ++ uint()", 0x91, {i(-1)}, 'u', abi::box_int(0)},
  };
  const std::vector<std::uint8_t> abc = typed_and_untyped_methods(rows, truncated_code);
  Translated code(abc);
  ASSERT_EQ(code.error(), "");
  // Built from the same bytes, so method numbers match and the only difference is the truncation
  // analysis.
  Translated doubles(abc, /*int_truncation=*/false);
  ASSERT_EQ(doubles.error(), "");
  clear_pending();
  for (std::uint32_t m = 0; m < rows.size(); ++m) {
    const TruncatedRow& row = rows[m];
    std::vector<Value> args;
    for (const Operand& o : row.operands) args.push_back(o.v);
    const Value reference = truncated_reference(row);
    // Reset after the reference has been worked out and read straight after the typed run, so the
    // count belongs to that run alone. No row's result reaches 2^63, the limit of the inline
    // conversion; the largest, uint 2^32-1 times max, stays just below it.
    g_to_int_calls = 0;
    const Value typed = code.call(2 * m, args);
    EXPECT_EQ(g_to_int_calls, 0) << row.name << ": a conversion called the runtime";
    EXPECT_EQ(typed, reference) << row.name << ": the integer code and the runtime differ";
    EXPECT_EQ(doubles.call(2 * m, args), reference) << row.name << ": the double code and the runtime differ";
    EXPECT_EQ(code.call(2 * m + 1, args), reference) << row.name << ": untyped";
    // Rows with 0 have no hand value and rest on the agreement checks above. An expected int 0 is
    // a tagged word and is still checked.
    if (row.expected != 0) {
      EXPECT_EQ(reference, row.expected) << row.name;
    }
  }
  EXPECT_FALSE(object::exception_pending());
  clear_pending();
}

// convert_i and convert_u of Number operands: every double below 2^63 in magnitude converts
// inline; NaN, the infinities and larger magnitudes call rt_to_int. The named rows are worked by
// hand (modulo 2^32); every row must equal the runtime's own conversion.
TEST(TranslatedMethod, DoubleToInt32ConvertsInlineBelowTwoToThe63) {
  struct Row {
    double d;
    std::int32_t as_int;  // by hand; checked where `named`
    bool named;
  };
  const double p31 = 2147483648.0, p32 = 4294967296.0, p53 = 9007199254740992.0, p63 = 9223372036854775808.0;
  // Fractions are cut toward zero before the modulus, so -2^32 - 5.75 gives -5. Above 2^53 doubles
  // are two apart, hence p53 + 2. 2^70 + 2^20 is exactly representable and leaves 2^20 = 1048576.
  // The nextafter row is the largest double that must still convert inline.
  std::vector<Row> rows = {
      {0.0, 0, true},
      {-0.0, 0, true},
      {p31, kMinInt, true},
      {-p31, kMinInt, true},
      {p31 - 1, 2147483647, true},
      {p32, 0, true},
      {-p32, 0, true},
      {p32 + 5.75, 5, true},
      {-p32 - 5.75, -5, true},
      {p53, 0, true},
      {-p53, 0, true},
      {p53 + 2, 2, true},
      {-(p53 + 2), -2, true},
      {p63, 0, true},
      {-p63, 0, true},
      {p63 * 2 + 4096 * 1024.0 * 1024.0, 0, false},
      {std::ldexp(1.0, 70) + std::ldexp(1.0, 20), 1048576, true},
      {std::numeric_limits<double>::max(), 0, true},
      {-std::numeric_limits<double>::max(), 0, true},
      {kNaN, 0, true},
      {kInf, 0, true},
      {-kInf, 0, true},
      {std::numeric_limits<double>::denorm_min(), 0, true},
      {-std::numeric_limits<double>::denorm_min(), 0, true},
      {std::numeric_limits<double>::min(), 0, true},
      {-1.5, -1, true},
      {std::nextafter(p63, 0.0), 0, false},
  };
  std::uint64_t seed = 12345;
  for (int n = 0; n < 64; ++n) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    // Exponents across the whole range of interest: up to 2^70.
    const double mantissa = static_cast<double>(seed >> 11) / 9007199254740992.0;
    // Exponents spread the values over both sides of 2^63, so the random rows reach the inline
    // conversion and the runtime call. The sign comes from the lowest bit of the seed.
    const int exponent = static_cast<int>((seed >> 3) % 72);
    rows.push_back({((seed & 1) != 0 ? -1.0 : 1.0) * std::ldexp(1.0 + mantissa, exponent), 0, false});
  }
  AbcBuilder b;
  // Method 0 becomes the int conversion and method 1 the uint one.
  for (std::uint8_t conversion_op : {std::uint8_t{0x73}, std::uint8_t{0x74}}) {
    test::MethodSpec decl;
    decl.param_types = {0};
    test::BodySpec body;
    body.method = b.method(std::move(decl));
    body.local_count = 2;
    body.max_stack = 2;
    // The convert_d in front tells the translator that the operand is a Number, so the conversion
    // under test starts from a known double.
    body.code = CodeWriter().op(op::getlocal, {1}).op(0x75).op(conversion_op).op(op::returnvalue).bytes();
    b.body(std::move(body));
  }
  Translated code(b.bytes());
  ASSERT_EQ(code.error(), "");
  for (const Row& row : rows) {
    const double d = row.d;
    const Value arg = num(d);
    const std::int32_t reference = *object::to_int32(arg);
    if (row.named) {
      EXPECT_EQ(reference, row.as_int) << d << ": the runtime conversion";
    }
    g_to_int_calls = 0;
    EXPECT_EQ(code.call(0, {arg}), abi::box_int(reference)) << d;
    // One reference serves both methods, since the uint result is the same 32 bits read without a
    // sign: -1.5 gives int -1 and uint 4294967295.
    EXPECT_EQ(code.call(1, {arg}), abi::box_uint(static_cast<std::uint32_t>(reference))) << d;
    const bool inline_only = std::isfinite(d) && std::fabs(d) < p63;
    // Checked in both directions over the two calls: finite values below 2^63 must not call
    // rt_to_int, and NaN, the infinities and magnitudes from 2^63 up must. 2^63 itself belongs to
    // the calling side.
    EXPECT_EQ(g_to_int_calls == 0, inline_only) << d;
  }
  clear_pending();
}

}  // namespace
}  // namespace orv::codegen
