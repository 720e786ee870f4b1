// Translated modules run against the real entry points and an ABC runtime built from the same
// ABC: the program's code mapping points the relocations at the import table and the site
// tables, and the method addresses go to the runtime.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "abi/import_table.h"
#include "abi/value.h"
#include "codegen/analyze.h"
#include "codegen/driver.h"
#include "runtime/object/abc_runtime.h"
#include "runtime/object/conv.h"
#include "runtime/builtins/installer.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/object.h"
#include "runtime/object/site_cache.h"
#include "runtime/object/strings.h"
#include "runtime/startup/code_map.h"
#include "runtime/startup/module_tables.h"
#include "codegen/fixture_module.h"
#include "support/abc_builder.h"
#include "support/paths.h"
#include "swf/abc_file.h"
#include "swf/swf_file.h"
#include "swf/tag_records.h"

namespace orv::codegen {
namespace {

using test::AbcBuilder;
using test::CodeWriter;
namespace op = test::op;
using abi::Value;

// Opcodes beyond the builder's list.
constexpr std::uint8_t kNewFunction = 0x40, kCall = 0x41, kNewObject = 0x55, kNewActivation = 0x57,
                       kFindDef = 0x5F, kGetGlobalScope = 0x64, kGetOuterScope = 0x67, kGetSlot = 0x6C,
                       kSetSlot = 0x6D, kNextName = 0x1E, kNextValue = 0x23, kIsTypeLate = 0xB3,
                       kStrictEquals = 0xAB, kGetLocal2 = 0xD2, kGetLocal3 = 0xD3, kSetLocal1 = 0xD5,
                       kSetLocal2 = 0xD6, kPushFalse = 0x27;
// Method flag for bodies that run kNewActivation. The activation's slots are the traits given to
// the body, so body_method gets both together.
constexpr std::uint8_t kNeedActivation = 0x02;

// A value that is not a string gives a visible marker, so a wrong result fails the text comparison
// and as_string is not reached with it.
std::string text_of(Value v) { return abi::is_string(v) ? object::to_utf8(object::as_string(v)) : "(not a string)"; }

// The pending error's class name and message, taken; empty when nothing is pending.
std::string take_error() {
  // An empty result stands for no error, which is why tests compare with "" to show that a call
  // raised nothing.
  if (!object::exception_pending()) return "";
  // Taking the exception clears it, so a second take_error returns "" and the next call starts
  // with nothing pending. The property read below also runs after the exception has been taken.
  const Value e = object::take_exception();
  const Value m = object::get_dynamic_property(e, "message");
  // The returned text is the message property alone. A thrown value whose message is not a string
  // gives "(no message)", which still differs from the empty result for no error.
  return abi::is_string(m) ? text_of(m) : "(no message)";
}

// The module loaded as the boot loads it; methods are entered directly.
class LoadedModule : public fixture::MappedModule {
 public:
  // An error still pending once the base constructor has finished is dropped here, so that a later
  // take_error reports what the test's own calls raised. Load failures are checked separately
  // through error().
  explicit LoadedModule(const std::vector<std::uint8_t>& bytes) : MappedModule(bytes) { (void)take_error(); }

  // Counts places in the translated code that refer to the import, not calls made at run time.
  // Zero therefore means that no method of the module can reach that entry through an import
  // relocation.
  std::size_t calls_of(abi::ImportSlot slot) const {
    std::size_t n = 0;
    for (const abi::CodeReloc& r : module().relocations) {
      // The kind has to be tested along with the index, because a relocation of another kind may
      // carry the same number for something else. The comparison adds 0 or 1.
      n += r.kind == abi::RelocKind::kImport && r.index == static_cast<std::uint32_t>(slot);
    }
    return n;
  }
  // Enters the method by its ABC index. A method that throws returns abi::kExceptionMarker and
  // leaves the exception pending, so tests follow a call with take_error.
  Value call(std::uint32_t method, std::vector<Value> args = {}) const { return call_method(method, std::move(args)); }
};

// Joins code that was written in pieces. A branch needs the byte size of the code it skips, so
// that code is built first, measured, and then placed between the other parts.
std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The id is the slot number that the slot instructions name: slot_trait(x, 1) is what kGetSlot {1}
// and kSetSlot {1} address.
test::TraitSpec slot_trait(std::uint32_t name, std::uint32_t id) {
  test::TraitSpec t;
  t.name = name;
  t.id = id;
  return t;
}

// Adds a declaration and its body, and returns the method index that kNewFunction, method traits
// and LoadedModule::call take. Indices follow the order of these calls, so moving one shifts the
// numbering of caches and sites that later tests index directly.
std::uint32_t body_method(AbcBuilder& b, std::vector<std::uint8_t> code, std::uint8_t flags = 0,
                          std::vector<test::TraitSpec> traits = {}, std::uint32_t params = 0) {
  test::MethodSpec decl;
  decl.flags = flags;
  // Type index 0 means any type in ABC, so the parameters arrive without coercion.
  decl.param_types.assign(params, 0);
  const std::uint32_t m = b.method(std::move(decl));
  test::BodySpec body;
  body.method = m;
  // The stack and scope limits are the same for each body made here. Code that needs more than 8
  // stack values or 4 scopes must raise them.
  body.max_stack = 8;
  // Register 0 is the receiver and parameters start at 1. With no parameters this leaves registers
  // 1 to 3 free, which the for-in method uses in full; with one parameter the count is 5.
  body.local_count = 4 + params;
  body.max_scope_depth = 4;
  body.code = std::move(code);
  body.traits = std::move(traits);
  b.body(std::move(body));
  return m;
}

TEST(RuntimeModule, ScopesClosuresObjectsAndEnumeration) {
  AbcBuilder b;
  const std::uint32_t x = b.public_name("x"), y = b.public_name("y"), a = b.public_name("a");
  const std::uint32_t extra = b.public_name("extra");
  const std::uint32_t sx = b.string("x"), sy = b.string("y"), sa = b.string("a"), empty = b.string("");

  // A function two closures deep reads one property from each captured scope.
  const std::uint32_t inner = body_method(b, CodeWriter()
                                                 .op(kGetOuterScope, {0}).op(op::getproperty, {x})
                                                 .op(kGetOuterScope, {1}).op(op::getproperty, {y})
                                                 .op(op::add).op(op::returnvalue).bytes());
  // Pushes {y: 20} as its own scope before making the inner closure, so the closure captures two
  // scopes: index 0 is the caller's {x: 1} and index 1 is this one. The null pushed before kCall
  // is the receiver, and the operand 0 is the argument count.
  const std::uint32_t middle = body_method(b, CodeWriter()
                                                  .op(op::pushstring, {sy}).op(op::pushbyte, {20}).op(kNewObject, {1})
                                                  .op(op::pushscope).op(kNewFunction, {inner}).op(op::pushnull)
                                                  .op(kCall, {0}).op(op::returnvalue).bytes());
  // Its scope {x: 1} is pushed first and so becomes the outermost one of the chain. The inner
  // function then computes 1 + 20 = 21, which comes back through both calls.
  const std::uint32_t outer = body_method(b, CodeWriter()
                                                 .op(op::pushstring, {sx}).op(op::pushbyte, {1}).op(kNewObject, {1})
                                                 .op(op::pushscope).op(kNewFunction, {middle}).op(op::pushnull)
                                                 .op(kCall, {0}).op(op::returnvalue).bytes());
  // The global scope: the outermost scope-stack entry, else the global object.
  const std::uint32_t global_with_scope =
      body_method(b, CodeWriter().op(kNewObject, {0}).op(op::dup).op(op::pushscope).op(kGetGlobalScope)
                         .op(kStrictEquals).op(op::returnvalue).bytes());
  // In a closure the outermost value of its chain comes before its own scope stack.
  const std::uint32_t global_of_chain =
      body_method(b, CodeWriter().op(kNewObject, {0}).op(op::pushscope).op(kGetGlobalScope).op(op::returnvalue)
                         .bytes());
  // The outer scope is {x: 3} and the callee pushes an empty object of its own. Reading x from the
  // returned value gives 3 only if the captured scope was chosen over the callee's.
  const std::uint32_t global_in_closure = body_method(
      b, CodeWriter().op(op::pushstring, {sx}).op(op::pushbyte, {3}).op(kNewObject, {1}).op(op::pushscope)
             .op(kNewFunction, {global_of_chain}).op(op::pushnull).op(kCall, {0}).op(op::getproperty, {x})
             .op(op::returnvalue).bytes());
  // No scope is pushed and the method is entered directly rather than as a closure, which leaves
  // the global object as the answer.
  const std::uint32_t global_alone = body_method(b, CodeWriter().op(kGetGlobalScope).op(op::returnvalue).bytes());
  // The later value of a repeated key wins.
  const std::uint32_t repeated =
      body_method(b, CodeWriter().op(op::pushstring, {sa}).op(op::pushbyte, {1}).op(op::pushstring, {sa})
                         .op(op::pushbyte, {2}).op(kNewObject, {2}).op(op::getproperty, {a}).op(op::returnvalue)
                         .bytes());
  // for-in over [10, 20] with a dynamic property: names and values in order, then the object
  // register as the enumeration left it.
  const auto loop_body = CodeWriter()
                             .op(kGetLocal3).op(op::getlocal1).op(kGetLocal2).op(kNextName).op(op::add)
                             .op(op::getlocal1).op(kGetLocal2).op(kNextValue).op(op::add).op(op::setlocal3)
                             .bytes();
  // The size feeds two branches: the jump that skips the body to reach the first hasnext2, and the
  // branch back. The latter counts from the end of iftrue, so it also covers hasnext2 (3 bytes)
  // and iftrue itself (4 bytes).
  const std::int32_t body_size = static_cast<std::int32_t>(loop_body.size());
  // Register 1 holds the object, 2 the enumeration index and 3 the text so far. The dup keeps the
  // array on the stack after setproperty has consumed one reference, so it can still be stored in
  // register 1.
  const std::uint32_t for_in = body_method(
      b, concat({CodeWriter()
                     .op(op::pushbyte, {10}).op(op::pushbyte, {20}).op(op::newarray, {2}).op(op::dup)
                     .op(op::pushbyte, {30}).op(op::setproperty, {extra}).op(kSetLocal1).op(op::pushbyte, {0})
                     .op(kSetLocal2).op(op::pushstring, {empty}).op(op::setlocal3).branch(op::jump, body_size)
                     .bytes(),
                 loop_body,
                 CodeWriter().op(op::hasnext2, {1, 2}).branch(op::iftrue, -(body_size + 3 + 4)).op(kGetLocal3)
                     .op(op::getlocal1).op(op::add).op(op::returnvalue).bytes()}));
  // An activation's slot is written and read through the scope stack.
  const std::uint32_t activation = body_method(
      b, CodeWriter().op(kNewActivation).op(op::pushscope).op(op::getscopeobject, {0}).op(op::pushbyte, {7})
             .op(kSetSlot, {1}).op(op::getscopeobject, {0}).op(kGetSlot, {1}).op(op::returnvalue).bytes(),
      kNeedActivation, {slot_trait(x, 1)});

  // The bytes are taken once the last body has been added, since the method indices used below
  // must exist in the loaded module.
  LoadedModule m(b.bytes());
  ASSERT_EQ(m.error(), "");
  const Value sum = m.call(outer);
  // Compared as a number rather than as an exact Value, so the check does not depend on how the
  // addition boxes its result.
  EXPECT_TRUE(abi::is_number(sum) && abi::number_of(sum) == 21);
  EXPECT_EQ(take_error(), "");
  EXPECT_EQ(m.call(global_with_scope), abi::kTrue);
  EXPECT_EQ(m.call(global_in_closure), abi::box_int(3));
  const Value g = m.call(global_alone);
  EXPECT_TRUE(abi::is_object(g) && object::as_object(g)->kind == abi::ObjectKind::kGlobal);
  EXPECT_EQ(m.call(repeated), abi::box_int(2));
  // The text grows as "0" + 10, "1" + 20, "extra" + 30. The final "null" is register 1, which
  // hasnext2 sets to null when no name is left.
  EXPECT_EQ(text_of(m.call(for_in)), "010120extra30null");
  EXPECT_EQ(m.call(activation), abi::box_int(7));
  EXPECT_EQ(take_error(), "");
}

TEST(RuntimeModule, FindDefUsesItsCacheWordOnceFilled) {
  AbcBuilder b;
  const std::uint32_t object_name = b.public_name("Object");
  // This method is never called. It takes the first find cache, so the method under test has index
  // 1 and a mix-up between the two caches would show.
  body_method(b, CodeWriter().op(op::getlex, {object_name}).op(op::returnvalue).bytes());
  const std::uint32_t find = body_method(b, CodeWriter().op(kFindDef, {object_name}).op(op::returnvalue).bytes());
  LoadedModule m(b.bytes());
  ASSERT_EQ(m.error(), "");
  ASSERT_EQ(m.module().find_cache_count, 2u);
  // The first call does the real lookup and fills the cache; the checks below depend on it having
  // run.
  const Value first = m.call(find);
  ASSERT_EQ(take_error(), "");
  ASSERT_TRUE(abi::is_object(first));
  // The method's cache is the second one; once filled its word answers without a call.
  object::FindCache& cache = object::site_tables().find_caches[1];
  ASSERT_EQ(cache.result, first);
  // Looking up Object could not give 99, so getting 99 from the next call proves that the result
  // came from the cache word.
  cache.result = abi::box_int(99);
  EXPECT_EQ(m.call(find), abi::box_int(99));
}

TEST(RuntimeModule, TypeTestsAndUnsupportedInstructions) {
  AbcBuilder b;
  const std::uint32_t number = b.public_name("Number"), string = b.public_name("String");
  // An int is a Number and not a String.
  const std::uint32_t int_is_number =
      body_method(b, CodeWriter().op(op::pushbyte, {5}).op(op::getlex, {number}).op(kIsTypeLate).op(op::returnvalue)
                         .bytes());
  const std::uint32_t int_is_string =
      body_method(b, CodeWriter().op(op::pushbyte, {5}).op(op::getlex, {string}).op(kIsTypeLate).op(op::returnvalue)
                         .bytes());
  // li8 raises only on the path that reaches it.
  const auto tail = CodeWriter().op(op::pushbyte, {0}).op(op::li8).op(op::returnvalue).bytes();
  // The argument is in register 1. When it is false the branch skips exactly the bytes of tail and
  // the method returns 1; when it is true the code falls into tail, where li8 gets 0 as its
  // address.
  const std::uint32_t guarded = body_method(
      b, concat({CodeWriter().op(op::getlocal1).branch(op::iffalse, static_cast<std::int32_t>(tail.size())).bytes(),
                 tail, CodeWriter().op(op::pushbyte, {1}).op(op::returnvalue).bytes()}),
      0, {}, 1);
  // Loading must succeed although one method contains an instruction that is not translated: the
  // refusal happens when the instruction is reached, not at load.
  LoadedModule m(b.bytes());
  ASSERT_EQ(m.error(), "");
  EXPECT_EQ(m.call(int_is_number), abi::kTrue);
  EXPECT_EQ(m.call(int_is_string), abi::kFalse);
  EXPECT_EQ(take_error(), "");
  EXPECT_EQ(m.call(guarded, {abi::kFalse}), abi::box_int(1));
  EXPECT_EQ(take_error(), "");
  // The marker alone says that something was thrown; the message checked next tells this refusal
  // from other errors.
  EXPECT_EQ(m.call(guarded, {abi::kTrue}), abi::kExceptionMarker);
  EXPECT_TRUE(take_error().starts_with("unsupported instruction"));
}

// One small method per row, its result shown as the runtime's string conversion.
TEST(RuntimeModule, InstructionRowsGiveTheirResults) {
  constexpr std::uint8_t kTypeOf = 0x95, kIn = 0xB4, kDeleteProperty = 0x6A, kHasNext = 0x1F, kIsType = 0xB2,
                         kAsType = 0x86, kAsTypeLate = 0x87, kInstanceOf = 0xB1, kConstruct = 0x42,
                         kGetGlobalSlot = 0x6E, kSetGlobalSlot = 0x6F, kCallPropVoid = 0x4F, kPushUndefined = 0x21,
                         kConstructProp = 0x4A;
  AbcBuilder b;
  const std::uint32_t a = b.public_name("a"), object_name = b.public_name("Object");
  const std::uint32_t int_name = b.public_name("int"), string_name = b.public_name("String");
  const std::uint32_t slot = b.public_name("s");
  // A multiname of kind 0x1B holds a namespace set but no name. The name is taken from the stack
  // at run time, so code using it pushes the name string after the object.
  const std::uint32_t late = b.multiname_raw(0x1B, {b.ns_set({b.ns(0x16, "")})});
  const std::uint32_t sa = b.string("a"), sq = b.string("q");
  // Appends code that leaves {a: 1} on the stack and returns the same writer for chaining. It
  // takes a reference, so callers need a named writer and not a temporary.
  const auto object_a = [&](CodeWriter& w) -> CodeWriter& {
    return w.op(op::pushstring, {sa}).op(op::pushbyte, {1}).op(kNewObject, {1});
  };
  struct Row {
    const char* what;
    std::uint32_t method;
    const char* shown;
  };
  std::vector<Row> rows;
  // Appends returnvalue itself, so the code passed in must leave its result on top of the stack.
  // Rows have to be added before the module is built from b.
  const auto row = [&](const char* what, CodeWriter w, const char* shown, std::uint8_t flags = 0,
                       std::vector<test::TraitSpec> traits = {}) {
    rows.push_back({what, body_method(b, w.op(op::returnvalue).bytes(), flags, std::move(traits)), shown});
  };
  row("typeof", CodeWriter().op(op::pushbyte, {5}).op(kTypeOf), "number");
  {
    CodeWriter w;
    w.op(op::pushstring, {sa});
    // The name goes on the stack before the object, the operand order of the in instruction.
    row("in", object_a(w).op(kIn), "true");
  }
  {
    CodeWriter w;
    // The dup keeps the object for the read after the deletion, and the pop drops the deletion's
    // boolean result. Without the deletion the row would show 1.
    row("delete", object_a(w).op(op::dup).op(kDeleteProperty, {a}).op(op::pop).op(op::pushstring, {sa})
                      .op(op::getproperty, {late}), "undefined");
  }
  // Starting from index 0, the instruction returns the index of the next element, 1, rather than a
  // boolean.
  row("hasnext", CodeWriter().op(op::pushbyte, {7}).op(op::newarray, {1}).op(op::pushbyte, {0}).op(kHasNext), "1");
  row("istype", CodeWriter().op(op::pushbyte, {5}).op(kIsType, {int_name}), "true");
  row("astype", CodeWriter().op(op::pushbyte, {5}).op(kAsType, {string_name}), "null");
  row("astypelate", CodeWriter().op(op::pushbyte, {5}).op(op::getlex, {string_name}).op(kAsTypeLate), "null");
  {
    CodeWriter w;
    row("instanceof", object_a(w).op(op::getlex, {object_name}).op(kInstanceOf), "true");
  }
  row("construct", CodeWriter().op(op::getlex, {object_name}).op(kConstruct, {0}).op(kTypeOf), "object");
  // The object is duplicated because setproperty consumes it. The value 4 is stored under "q" and
  // read back, with the name coming from the stack both times.
  row("late names",
      CodeWriter().op(kNewObject, {0}).op(op::dup).op(op::pushstring, {sq}).op(op::pushbyte, {4})
          .op(op::setproperty, {late}).op(op::pushstring, {sq}).op(op::getproperty, {late}),
      "4");
  {
    // A function in a dynamic property: called with its result, or with the result dropped.
    const std::uint32_t eight = body_method(b, CodeWriter().op(op::pushbyte, {8}).op(op::returnvalue).bytes());
    const std::uint32_t sf = b.string("f"), f = b.public_name("f");
    // Leaves {f: function} on the stack, where the function returns 8. The string is the key for
    // kNewObject, while the public name is what the call looks up.
    const auto holder = [&](CodeWriter& w) -> CodeWriter& {
      return w.op(op::pushstring, {sf}).op(kNewFunction, {eight}).op(kNewObject, {1});
    };
    CodeWriter call;
    row("callproperty", holder(call).op(op::callproperty, {f, 0}), "8");
    CodeWriter dropped;
    // The 2 lies beneath the holder and is what the method returns. If the call left its result on
    // the stack, the row would show 8.
    dropped.op(op::pushbyte, {2});
    row("callpropvoid", holder(dropped).op(kCallPropVoid, {f, 0}), "2");
  }
  row("constructprop",
      CodeWriter().op(op::findpropstrict, {object_name}).op(kConstructProp, {object_name, 0}).op(kTypeOf), "object");
  // The activation is the outermost scope here, so the global slot instructions work on its slot
  // 1: 6 is stored and read back.
  row("global slots",
      CodeWriter().op(kNewActivation).op(op::pushscope).op(op::pushbyte, {6}).op(kSetGlobalSlot, {1})
          .op(kGetGlobalSlot, {1}),
      "6", kNeedActivation, {slot_trait(slot, 1)});
  // A plain throw, unlike the rows after it: its error does not begin with "unsupported
  // instruction", so the loop below keeps "(threw)".
  row("undefined slot read", CodeWriter().op(kPushUndefined).op(kGetSlot, {1}), "(threw)");
  // Refused when reached: a namespace from the stack, super access without a class, a scope
  // entry above the depth.
  const std::uint32_t rtq = b.multiname_raw(0x0F, {b.string("r")});
  // A name of kind 0x0F fixes the name and takes its namespace from the stack; the null pushed
  // after the object stands in that place.
  row("run-time namespace", CodeWriter().op(kNewObject, {0}).op(op::pushnull).op(op::getproperty, {rtq}), "(unsupported)");
  // The 1 pushed afterwards would be the result if constructsuper were passed over, so the row can
  // tell a refusal from a skipped instruction.
  row("constructsuper without class",
      CodeWriter().op(op::pushnull).op(op::constructsuper, {0}).op(op::pushbyte, {1}), "(unsupported)");
  row("scope above depth", CodeWriter().op(op::getscopeobject, {0}), "(unsupported)");
  LoadedModule m(b.bytes());
  ASSERT_EQ(m.error(), "");
  for (const Row& r : rows) {
    const Value v = m.call(r.method);
    std::string shown = "(threw)";
    if (v != abi::kExceptionMarker) {
      // The conversion to a string can fail as well; that gives "(no text)" so it is not mistaken
      // for a throw by the method itself.
      auto text = object::to_string(v);
      shown = text ? object::to_utf8(*text) : "(no text)";
    }
    // Taken for each row, including those that succeeded, so that an error cannot carry over into
    // the next row.
    const std::string error = take_error();
    if (error.starts_with("unsupported instruction")) shown = "(unsupported)";
    EXPECT_EQ(shown, r.shown) << r.what << " " << error;
  }
}

// A thrown value lands in the catch scope's slot, read back through the scope stack.
TEST(RuntimeModule, CatchScopeHoldsTheException) {
  constexpr std::uint8_t kNewCatch = 0x5A, kSwap = 0x2B;
  AbcBuilder b;
  const std::uint32_t e = b.public_name("e");
  // Declared by hand because body_method has no parameter for exception handlers.
  const std::uint32_t m = b.method({});
  test::BodySpec body;
  body.method = m;
  body.max_stack = 4;
  body.local_count = 1;
  body.max_scope_depth = 2;
  // The handler starts with the exception on the stack. After newcatch, dup and pushscope the
  // stack holds the exception below the catch scope; swap puts the scope below the value, the
  // order setslot needs. Slot 1 is then read through the scope stack, not from the operand stack.
  body.code = CodeWriter()
                  .op(op::pushbyte, {5}).op(op::throw_)
                  .op(kNewCatch, {0}).op(op::dup).op(op::pushscope).op(kSwap).op(kSetSlot, {1})
                  .op(op::getscopeobject, {0}).op(kGetSlot, {1}).op(op::returnvalue)
                  .bytes();
  // The offsets are bytes: pushbyte takes 0 and 1, throw is at 2, so the range 0 to 3 covers both
  // and the handler begins at 3. Exception type 0 catches a value of any type. Changing the code
  // above means recomputing these numbers.
  body.exceptions = {{.from = 0, .to = 3, .target = 3, .exc_type = 0, .var_name = e}};
  b.body(std::move(body));
  LoadedModule loaded(b.bytes());
  ASSERT_EQ(loaded.error(), "");
  EXPECT_EQ(loaded.call(m), abi::box_int(5));
  EXPECT_EQ(take_error(), "");
}

// B extends A: B's constructor calls A's, and B.f adds to A.f through callsuper.
TEST(RuntimeModule, ConstructSuperAndCallSuper) {
  constexpr std::uint8_t kNewClass = 0x58, kPopScope = 0x1D, kConstructProp = 0x4A, kCallSuper = 0x45,
                         kGetLocal0 = 0xD0, kSetProperty = 0x61;
  AbcBuilder b;
  const std::uint32_t object_name = b.public_name("Object"), a = b.public_name("A"), bn = b.public_name("B");
  const std::uint32_t f = b.public_name("f"), k = b.public_name("k");
  // Each call adds a new method, so the two classes get separate static initializers.
  const auto empty = [&] { return body_method(b, CodeWriter().op(op::returnvoid).bytes()); };
  // A sets k = 10 in its constructor; A.f returns k.
  const std::uint32_t a_init =
      body_method(b, CodeWriter().op(kGetLocal0).op(op::constructsuper, {0}).op(kGetLocal0).op(op::pushbyte, {10})
                         .op(kSetProperty, {k}).op(op::returnvoid).bytes());
  const std::uint32_t a_f =
      body_method(b, CodeWriter().op(kGetLocal0).op(op::getproperty, {k}).op(op::returnvalue).bytes());
  const std::uint32_t b_init =
      body_method(b, CodeWriter().op(kGetLocal0).op(op::constructsuper, {0}).op(op::returnvoid).bytes());
  // The super call returns k, which A's constructor set to 10, and adding 5 gives 15. Should the
  // call reach B.f again or miss A's constructor, the sum would not come out.
  const std::uint32_t b_f = body_method(b, CodeWriter().op(kGetLocal0).op(kCallSuper, {f, 0}).op(op::pushbyte, {5})
                                               .op(op::add).op(op::returnvalue).bytes());
  // In a class method Number is known statically: an int tests true against it without a call.
  const std::uint32_t a_t = body_method(b, CodeWriter().op(op::pushbyte, {5}).op(op::getlex, {b.public_name("Number")})
                                               .op(0xB3).op(op::returnvalue).bytes());
  // Trait kind 1 is a method, and index is the method's number in the ABC.
  const auto method_trait = [](std::uint32_t name, std::uint32_t method, std::uint8_t attributes) {
    test::TraitSpec t;
    t.name = name;
    t.kind = 1;
    t.attributes = attributes;
    t.index = method;
    return t;
  };
  // Trait kind 4 is a class. The id is the script slot that holds it and index is the class number
  // that add_class returned.
  const auto class_trait = [](std::uint32_t name, std::uint32_t id, std::uint32_t cls) {
    test::TraitSpec t;
    t.name = name;
    t.kind = 4;
    t.id = id;
    t.index = cls;
    return t;
  };
  test::InstanceSpec ia;
  ia.name = a;
  ia.super_name = object_name;
  ia.iinit = a_init;
  // Declaring k as a slot of A is what lets A.f read it at a fixed index, which the check of site
  // 1 at the end relies on.
  ia.traits = {method_trait(f, a_f, 0), slot_trait(k, 1), method_trait(b.public_name("t"), a_t, 0)};
  test::ClassSpec ca;
  ca.cinit = empty();
  const std::uint32_t class_a = b.add_class(ia, ca);
  test::InstanceSpec ib;
  ib.name = bn;
  ib.super_name = a;
  ib.iinit = b_init;
  // Attribute 0x02 marks an override, needed because A already has a method f.
  ib.traits = {method_trait(f, b_f, 0x02)};
  test::ClassSpec cb;
  cb.cinit = empty();
  const std::uint32_t class_b = b.add_class(ib, cb);
  // Creates A before B, because B's newclass takes the finished class A as its base. Scopes pushed
  // before each newclass are what the class captures: Object for A, Object and then A for B. They
  // are popped before initproperty stores the class in the script object fetched earlier.
  const std::uint32_t init = body_method(
      b, CodeWriter()
             .op(kGetLocal0).op(op::pushscope).op(op::getscopeobject, {0}).op(op::getlex, {object_name})
             .op(op::pushscope).op(op::getlex, {object_name}).op(kNewClass, {class_a}).op(kPopScope)
             .op(op::initproperty, {a}).op(op::getscopeobject, {0}).op(op::getlex, {object_name}).op(op::pushscope)
             .op(op::getlex, {a}).op(op::pushscope).op(op::getlex, {a}).op(kNewClass, {class_b}).op(kPopScope)
             .op(kPopScope).op(op::initproperty, {bn}).op(op::returnvoid).bytes());
  b.script(init, {class_trait(a, 1, class_a), class_trait(bn, 2, class_b)});
  const std::uint32_t run = body_method(b, CodeWriter()
                                               .op(op::findpropstrict, {bn}).op(kConstructProp, {bn, 0})
                                               .op(op::callproperty, {f, 0}).op(op::returnvalue).bytes());
  // Calls t on a B although A defines it, so the lookup goes through the inherited method.
  const std::uint32_t run_t = body_method(b, CodeWriter()
                                                 .op(op::findpropstrict, {bn}).op(kConstructProp, {bn, 0})
                                                 .op(op::callproperty, {b.public_name("t"), 0}).op(op::returnvalue)
                                                 .bytes());
  LoadedModule m(b.bytes());
  ASSERT_EQ(m.error(), "");
  const Value v = m.call(run);
  EXPECT_EQ(take_error(), "");
  EXPECT_TRUE(abi::is_number(v) && abi::number_of(v) == 15) << std::hex << v;
  // Counted over the whole module, so the type test in A's method must have been answered without
  // the runtime entry.
  EXPECT_EQ(m.calls_of(abi::ImportSlot::rt_is_type), 0u);
  // Sites in instruction order over the methods: A's constructor 0, A.f 1, the script's
  // initproperty 2 and 3, run 4 and 5, run_t 6 and 7. Only the sites that reached the runtime
  // hold a key; A.f reads its own slot at a fixed index and leaves its record empty.
  const auto keyed = [] {
    std::string out;
    for (const object::PropertyCacheEntry& e : object::site_tables().property_caches) out += e.key != 0 ? 'k' : '.';
    return out;
  };
  ASSERT_EQ(m.module().site_count, 8u);
  // Taken before run_t is called. Its sites 6 and 7 must still be empty here, so the key found at
  // site 7 afterwards can only come from that call.
  const std::string before = keyed();
  EXPECT_EQ(m.call(run_t), abi::kTrue);
  EXPECT_EQ(before.substr(6), "..");
  EXPECT_EQ(keyed().substr(7), "k");
  // A.f has already run by now, through the super call, so the empty record means its read did not
  // go through the cache, not that it was never reached.
  EXPECT_EQ(before[1], '.');
}

// The compiled AS3 fixtures: every method translates, and the only calls of the unsupported
// entry are for instructions outside the translated set.
TEST(RuntimeModule, EveryFixtureMethodTranslates) {
  // Counts compiled ABC blocks rather than directories; one SWF may hold several.
  int cases = 0;
  for (const auto& entry : std::filesystem::directory_iterator(test::fixture_dir() / "as3")) {
    if (!std::filesystem::exists(entry.path() / "Main.swf")) continue;
    SCOPED_TRACE(entry.path().string());
    std::ifstream in(entry.path() / "Main.swf", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto file = swf::read_swf(bytes);
    ASSERT_TRUE(file) << file.error().message;
    for (const swf::Tag& tag : file->tags) {
      // Both ABC tag forms are accepted and other tags are skipped. parse_do_abc gets the tag code
      // because it has to tell the two forms apart.
      if (tag.code != swf::tag_code::do_abc && tag.code != swf::tag_code::do_abc_plain) continue;
      auto block = swf::parse_do_abc(tag.code, file->tag_data(tag));
      ASSERT_TRUE(block) << block.error();
      const std::vector<std::uint8_t> abc(block->abc.begin(), block->abc.end());
      TranslateProgress progress;
      // The module is compiled but not loaded, so nothing from the fixture runs; the check reads
      // the relocations alone.
      auto module = compile_module(abc, CompileOptions{.threads = 2, .verify = true}, progress);
      ASSERT_TRUE(module) << module.error();
      ++cases;
      for (const abi::CodeReloc& r : module->relocations) {
        EXPECT_FALSE(r.kind == abi::RelocKind::kImport &&
                     r.index == static_cast<std::uint32_t>(abi::ImportSlot::rt_unsupported))
            << "unsupported instruction at code offset " << r.offset;
      }
    }
  }
  // Without a minimum, a fixture directory with no Main.swf in it would let the test pass with
  // nothing checked.
  EXPECT_GE(cases, 2);
}

}  // namespace
}  // namespace orv::codegen
