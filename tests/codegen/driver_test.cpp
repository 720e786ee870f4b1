// Translates whole ABC blocks and runs the module's methods against stub entry points.

#include "codegen/driver.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "abi/fnv1a.h"
#include "abi/import_table.h"
#include "abi/value.h"
#include "codegen/backend/executable_code.h"
#include "codegen/fixture_module.h"
#include "support/abc_builder.h"

namespace orv::codegen {
namespace {

using test::AbcBuilder;
using test::CodeWriter;
namespace op = test::op;
using u64 = std::uint64_t;

constexpr u64 kCaught = 0x1234;
constexpr std::uint8_t kPushNull = 0x20;
// Dxns stays untranslated; with its operand it takes two bytes.
constexpr std::uint8_t kDxns = 0x06;

// What the stubs saw, one line per call.
std::vector<std::string> g_calls;
// Nonzero makes a typed handler match. With 0 the generated code passes the exception on to its
// caller without taking it, as the two cases of method 3 show.
u64 g_catch_answer = 0;

// Logs the method index and bytecode offset, then returns the marker by which generated code
// learns that a call threw. It then goes on to a handler covering that offset, or returns the
// marker to its own caller.
u64 stub_unsupported(u64 method, u64 offset) {
  g_calls.push_back("unsupported " + std::to_string(method) + " " + std::to_string(offset));
  return abi::kExceptionMarker;
}
u64 stub_take_exception() {
  g_calls.push_back("take");
  return kCaught;
}
u64 stub_catch_matches(u64 type) {
  g_calls.push_back("matches " + std::to_string(type));
  return g_catch_answer;
}

// Set to an ordinary value or to the marker, so that building the rest array succeeds or throws.
u64 g_rest_answer = 0;
u64 stub_string_constant(u64 index) {
  g_calls.push_back("string " + std::to_string(index));
  return abi::kNull;
}
// leave_out is the number of leading arguments the array skips: 1 for a rest array after one
// declared parameter, 0 for an arguments array, which holds them all. The unnamed parameter is not
// logged.
u64 stub_rest_args(u64 argc, u64, u64 leave_out) {
  g_calls.push_back("rest " + std::to_string(argc) + " " + std::to_string(leave_out));
  return g_rest_answer;
}

// A relocation that is no import, or an import without a stub, resolves to 0, so a new case whose
// path reaches another runtime function needs its stub added here first.
u64 resolve(const backend::Reloc& r) {
  if (r.kind != backend::RelocKind::import) return 0;
  switch (static_cast<abi::ImportSlot>(r.index)) {
    case abi::ImportSlot::rt_unsupported: return reinterpret_cast<u64>(&stub_unsupported);
    case abi::ImportSlot::rt_take_exception: return reinterpret_cast<u64>(&stub_take_exception);
    case abi::ImportSlot::rt_catch_matches: return reinterpret_cast<u64>(&stub_catch_matches);
    case abi::ImportSlot::rt_string_constant: return reinterpret_cast<u64>(&stub_string_constant);
    case abi::ImportSlot::rt_rest_args: return reinterpret_cast<u64>(&stub_rest_args);
    default: return 0;
  }
}

backend::MachineCode as_machine_code(const abi::NativeModule& module) {
  backend::MachineCode mc{module.code, {}};
  for (const abi::CodeReloc& r : module.relocations) {
    // The kind is cast by number, so the two RelocKind enums have to keep the same numbering.
    mc.relocs.push_back({r.offset, static_cast<backend::RelocKind>(r.kind), r.index});
  }
  return mc;
}

std::expected<abi::NativeModule, std::string> compile(const std::vector<std::uint8_t>& abc, std::size_t threads,
                                                      TranslateProgress& progress, bool verify = false) {
  return compile_module(abc, CompileOptions{.threads = threads, .verify = verify}, progress);
}

// Methods: 0 plain, 1 without a body, 2 with a catch-all handler, 3 with a typed handler,
// 4 with a property site and a name lookup.
std::vector<std::uint8_t> handler_abc() {
  AbcBuilder b;
  const std::uint32_t name = b.public_name("x");
  b.method_with_body({kDxns, 0, op::returnvoid});
  b.method({});
  // Type 0 makes the catch-all of method 2, the multiname the typed handler of method 3. Declaring
  // the methods inside the loop keeps their indices right after the bodyless method 1.
  for (std::uint32_t type : {0u, name}) {
    const std::uint32_t m = b.method({});
    test::BodySpec body;
    body.method = m;
    body.code = {kDxns, 0, op::returnvoid, kDxns, 0, op::returnvoid};
    // Bytes 0 and 1 hold the first dxns, byte 2 a return, bytes 3 and 4 the handler's own dxns.
    // The range ends before byte 2, so what the handler itself raises is not caught again and
    // leaves the method.
    body.exceptions = {{.from = 0, .to = 2, .target = 3, .exc_type = type, .var_name = 0}};
    b.body(std::move(body));
  }
  // The lookups after the untranslated instruction are counted but never reached.
  std::vector<std::uint8_t> lookups{kDxns, 0};
  const auto rest = CodeWriter().op(op::getlex, {name}).op(op::getproperty, {name}).op(op::returnvalue).bytes();
  lookups.insert(lookups.end(), rest.begin(), rest.end());
  b.method_with_body(lookups);
  return b.bytes();
}

TEST(CompileModule, MethodsRaiseTheUnsupportedErrorWhenReached) {
  const std::vector<std::uint8_t> abc = handler_abc();
  TranslateProgress progress;
  auto module = compile(abc, 2, progress);
  ASSERT_TRUE(module.has_value()) << module.error();
  // The method without a body counts in both numbers, so done can reach total.
  EXPECT_EQ(progress.total.load(), 5u);
  EXPECT_EQ(progress.done.load(), 5u);
  EXPECT_EQ(module->abc_hash, abi::fnv1a_64(abc));
  ASSERT_EQ(module->method_offsets.size(), 5u);
  EXPECT_EQ(module->method_offsets[1], abi::kNoMethodCode);
  for (std::uint32_t offset : module->method_offsets) {
    // kNoMethodCode is a mark and not an offset, so the 16-byte alignment of entry points does not
    // apply to it.
    if (offset != abi::kNoMethodCode) {
      EXPECT_EQ(offset % 16, 0u);
    }
  }
  EXPECT_EQ(module->site_count, 1u);
  EXPECT_EQ(module->find_cache_count, 1u);

  backend::test::ExecutableCode code(as_machine_code(*module), resolve);
  ASSERT_TRUE(code.ok());
  struct Case {
    std::uint32_t method;
    u64 catch_answer;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {0, 0, {"unsupported 0 0"}},
      // The catch-all handler takes the exception, then its own first instruction raises.
      {2, 0, {"unsupported 2 0", "take", "unsupported 2 3"}},
      {3, 0, {"unsupported 3 0", "matches 1"}},
      {3, 1, {"unsupported 3 0", "matches 1", "take", "unsupported 3 3"}},
      {4, 0, {"unsupported 4 0"}},
  };
  for (const Case& c : cases) {
    g_calls.clear();
    g_catch_answer = c.catch_answer;
    const auto fn = reinterpret_cast<backend::test::TranslatedFn>(code.address() + module->method_offsets[c.method]);
    const u64 receiver = abi::kNull;
    // The marker comes back even where a handler took the exception, since the handler's first
    // instruction raises a new one.
    EXPECT_EQ(fn(0, receiver, 0, 0), abi::kExceptionMarker) << c.method;
    EXPECT_EQ(g_calls, c.calls) << c.method;
  }
}

// Methods whose prologue calls out: 0 with a string default for its second parameter, 1 with a
// rest array, 2 with an arguments array, 3 with more parameters than registers, 4 with a rest
// array inside a catch-all handler's range.
std::vector<std::uint8_t> prologue_abc(std::uint32_t& text) {
  AbcBuilder b;
  text = b.string("default");
  auto add = [&b](std::vector<std::uint32_t> params, std::uint8_t flags, std::uint32_t defaults, std::uint32_t text,
                  std::uint32_t locals, bool handler) {
    test::MethodSpec decl;
    decl.param_types = std::move(params);
    decl.flags = flags;
    // Defaults belong to the last parameters: with two parameters and one default, only the second
    // has one. So method 0 logs a single string call whether it gets one argument or none.
    for (std::uint32_t d = 0; d < defaults; ++d) decl.optional.push_back({text, 0x01});
    test::BodySpec body;
    body.method = b.method(std::move(decl));
    body.local_count = locals;
    body.code = {kDxns, 0, op::returnvoid, kDxns, 0, op::returnvoid};
    if (handler) body.exceptions = {{.from = 0, .to = 2, .target = 3, .exc_type = 0, .var_name = 0}};
    b.body(std::move(body));
  };
  add({0, 0}, 0x08, 1, text, 3, false);
  add({0}, 0x04, 0, text, 3, false);
  add({0}, 0x01, 0, text, 3, false);
  // Two registers hold the receiver and the first parameter, so only that parameter's default is
  // fetched: a call without arguments logs one string call and no rest call, although three
  // defaults and a rest array are declared.
  add({0, 0, 0}, 0x0C, 3, text, 2, false);
  // The range starts at byte 0 and the prologue counts as inside it, so a marker from the rest
  // call goes to the handler at byte 3. In method 1, which has no handler, the same marker ends
  // the call before the body starts.
  add({0}, 0x04, 0, text, 3, true);
  return b.bytes();
}

TEST(CompileModule, PrologueTakesDefaultsAndBuildsTheRestArray) {
  std::uint32_t text = 0;
  const std::vector<std::uint8_t> abc = prologue_abc(text);
  TranslateProgress progress;
  auto module = compile(abc, 1, progress, true);
  ASSERT_TRUE(module.has_value()) << module.error();
  backend::test::ExecutableCode code(as_machine_code(*module), resolve);
  ASSERT_TRUE(code.ok());
  const std::string string_call = "string " + std::to_string(text);
  struct Case {
    std::uint32_t method;
    u64 argc;
    u64 rest_answer;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {0, 2, 0, {"unsupported 0 0"}},
      {0, 1, 0, {string_call, "unsupported 0 0"}},
      {0, 0, 0, {string_call, "unsupported 0 0"}},
      {1, 3, abi::kNull, {"rest 3 1", "unsupported 1 0"}},
      {1, 3, abi::kExceptionMarker, {"rest 3 1"}},
      {2, 0, abi::kNull, {"rest 0 0", "unsupported 2 0"}},
      {3, 0, 0, {string_call, "unsupported 3 0"}},
      {4, 1, abi::kExceptionMarker, {"rest 1 1", "take", "unsupported 4 3"}},
  };
  // Four values cover the highest argc used, 3. The array has to outlive the calls, which get its
  // address.
  const std::array<u64, 4> args{abi::kIntZero, abi::kIntZero, abi::kIntZero, abi::kIntZero};
  for (const Case& c : cases) {
    g_calls.clear();
    g_rest_answer = c.rest_answer;
    const auto fn = reinterpret_cast<backend::test::TranslatedFn>(code.address() + module->method_offsets[c.method]);
    EXPECT_EQ(fn(0, abi::kNull, c.argc, reinterpret_cast<u64>(args.data())), abi::kExceptionMarker) << c.method;
    EXPECT_EQ(g_calls, c.calls) << "method " << c.method << " with " << c.argc << " arguments";
  }
}

// The second block has more methods than the workers claim at a time, so several workers
// analyse, translate and copy parts of it.
TEST(CompileModule, SameModuleOnAnyThreadCountAndWithTheVerifier) {
  AbcBuilder many;
  // Three different bodies take turns, so that neighbours are not all alike and a result stored
  // under the wrong method can show.
  for (int m = 0; m < 300; ++m) {
    if (m % 3 == 0) many.method_with_body({kPushNull, op::returnvalue});
    if (m % 3 == 1) many.method_with_body({kPushNull, kPushNull, op::pop, op::returnvalue});
    if (m % 3 == 2) many.method_with_body({op::returnvoid});
  }
  for (const std::vector<std::uint8_t>& abc : {handler_abc(), many.bytes()}) {
    TranslateProgress p1, p8, pv;
    auto one = compile(abc, 1, p1);
    auto eight = compile(abc, 8, p8);
    // Zero threads still means one worker, so this run differs from the first only in the
    // verifier.
    auto verified = compile(abc, 0, pv, true);
    ASSERT_TRUE(one && eight && verified);
    EXPECT_EQ(*one, *eight);
    EXPECT_EQ(*one, *verified);
    EXPECT_EQ(p8.done.load(), p8.total.load());
  }
}

// Workers keep one code generator pipeline per code quality; the code is what a pipeline built
// for each function gives (the fixtures' script bodies are quick code, the rest optimised).
TEST(CompileModule, SameModuleWhetherTheCodegenPipelineIsReusedOrNot) {
  for (const char* name : {"everyday_speed", "loop_copies", "poly_sites", "run_time"}) {
    const std::vector<std::uint8_t> abc = fixture::fixture_abc(name);
    ASSERT_FALSE(abc.empty()) << name;
    TranslateProgress reused_progress, rebuilt_progress;
    // Both runs use two threads, so only the pipeline setting can make the modules differ.
    const auto reused = compile_module(abc, CompileOptions{.threads = 2}, reused_progress);
    const auto rebuilt =
        compile_module(abc, CompileOptions{.threads = 2, .reuse_codegen_pipeline = false}, rebuilt_progress);
    ASSERT_TRUE(reused && rebuilt) << name;
    EXPECT_EQ(*reused, *rebuilt) << name;
  }
}

TEST(CompileModule, FailuresLeaveNoModule) {
  AbcBuilder bad_bodies;
  bad_bodies.method_with_body({op::returnvoid});
  // Both this body and the next one, which has no code, are bad; the lower method index has to be
  // the one reported.
  bad_bodies.method_with_body({op::pop});
  bad_bodies.method_with_body({});
  struct Case {
    const char* what;
    std::vector<std::uint8_t> abc;
    std::string error_start;
    std::uint64_t total;  // set once every body passed the analysis
  };
  AbcBuilder many_registers;
  // 1 << 29 is the 536870912 of the expected message. This error and the two depth errors come
  // after the analysis has passed, so total already holds the number of methods.
  many_registers.method_with_body({op::returnvoid}, 1, 1u << 29);
  AbcBuilder deep_stack;
  deep_stack.method_with_body({op::returnvoid});
  deep_stack.method_with_body(std::vector<std::uint8_t>(70000, kPushNull));
  // Bad bodies far apart, so that different workers analyse them.
  AbcBuilder far_apart;
  // Even if a worker meets method 200 first, the error for 130 has to win, so that the message
  // does not depend on timing.
  for (int m = 0; m < 300; ++m) far_apart.method_with_body(m == 130 || m == 200 ? std::vector<std::uint8_t>{op::pop}
                                                                                : std::vector<std::uint8_t>{op::returnvoid});
  AbcBuilder deep_scope;
  std::vector<std::uint8_t> pushes;
  // Each pushscope takes the null off the operand stack again, so the operand depth never passes 1
  // and only the scope limit is crossed.
  for (int i = 0; i < 70000; ++i) pushes.insert(pushes.end(), {kPushNull, op::pushscope});
  deep_scope.method_with_body(pushes);
  const std::vector<Case> cases = {
      {"truncated block", {0x10, 0x00}, "ABC parse error: ", 0},
      {"first bad body wins", bad_bodies.bytes(), "method 1: stack underflow at 0", 0},
      {"first bad body wins over workers", far_apart.bytes(), "method 130: stack underflow at 0", 0},
      {"too many registers", many_registers.bytes(), "method 0: 536870912 registers exceed the limit of 65536", 1},
      {"stack too deep", deep_stack.bytes(), "method 1: operand stack depth 70000 exceeds the limit of 65535", 2},
      {"scope too deep", deep_scope.bytes(), "method 0: scope depth 70000 exceeds the limit of 65535", 1},
  };
  for (const Case& c : cases) {
    TranslateProgress progress;
    auto module = compile(c.abc, 8, progress);
    ASSERT_FALSE(module.has_value()) << c.what;
    EXPECT_EQ(module.error().substr(0, c.error_start.size()), c.error_start) << c.what << ": " << module.error();
    EXPECT_EQ(progress.total.load(), c.total) << c.what;
  }
}

TEST(CompileModule, NoMethodsGiveAnEmptyModule) {
  const std::vector<std::uint8_t> abc = AbcBuilder{}.bytes();
  TranslateProgress progress;
  auto module = compile(abc, 0, progress);
  ASSERT_TRUE(module.has_value()) << module.error();
  EXPECT_EQ(module->abc_hash, abi::fnv1a_64(abc));
  EXPECT_TRUE(module->method_offsets.empty());
  EXPECT_TRUE(module->code.empty());
  EXPECT_TRUE(module->relocations.empty());
  EXPECT_EQ(progress.total.load(), 0u);
}

TEST(WorkerCount, AtLeastOneAndNoMoreThanTheMethods) {
  struct Case {
    std::size_t threads, methods, workers;
  };
  // The result is the least of threads, methods and kMaxWorkers, but never below 1: 8 threads on 3
  // methods give 3, and 8 threads on no methods give 1.
  const std::vector<Case> cases = {
      {0, 10, 1}, {1, 10, 1}, {4, 100, 4}, {8, 3, 3}, {8, 0, 1}, {1000, 100000, kMaxWorkers},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(worker_count(c.threads, c.methods), c.workers) << c.threads << " threads, " << c.methods << " methods";
  }
}

}  // namespace
}  // namespace orv::codegen
