// Translating one method with 300 calls of a small statically bound method (return x + 1),
// each result feeding the next inside a loop and a handler, inlined at every site and called directly.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "abi/module_format.h"
#include "codegen/driver.h"
#include "support/abc_builder.h"

namespace {

using orv::test::AbcBuilder;
using orv::test::CodeWriter;
namespace op = orv::test::op;

constexpr int kSites = 300;

// Builds class C with f(x) = x + 1 and g(x), whose body calls f at kSites places.
std::vector<std::uint8_t> make_calls_abc() {
  AbcBuilder b;
  const std::uint32_t none = b.method({});
  const std::uint32_t f_name = b.public_name("f"), g_name = b.public_name("g"), c_name = b.public_name("C");
  const std::uint32_t number = b.public_name("Number");
  const std::uint32_t f = b.method({{number}, number, 0, 0, {}, {}});
  const std::uint32_t g = b.method({{number}, 0, 0, 0, {}, {}});
  orv::test::BodySpec fb;
  fb.method = f;
  fb.local_count = 2;
  fb.code = CodeWriter().op(op::getlocal0).op(op::pushscope).op(op::getlocal1).op(op::pushbyte).u8(1).op(op::add)
                .op(op::returnvalue).bytes();
  b.body(std::move(fb));
  CodeWriter gc;
  // Pushing this on the scope stack lets each findpropstrict below find f.
  gc.op(op::getlocal0).op(op::pushscope).op(op::getlocal0).op(op::coerce, {c_name}).op(op::setlocal, {2});
  // In a loop with a handler: while (x < 30000) try { x = c.f(x) ... 300 times } catch { }
  const std::size_t loop = gc.size();
  gc.op(op::label);
  const auto from = static_cast<std::uint32_t>(gc.size());
  for (int i = 0; i < kSites; ++i) gc.op(op::findpropstrict, {f_name}).op(op::getlocal1).op(op::callproperty, {f_name, 1}).op(op::setlocal, {1});
  const auto to = static_cast<std::uint32_t>(gc.size());
  // The test follows the body, so the first pass is unconditional. From x = 0 each pass would add
  // 300, ending the loop after 100 passes; the benchmark only translates this code.
  const std::size_t condition = gc.size();
  gc.op(op::getlocal1).op(op::pushshort, {30000});
  // Branch offsets count from the end of the four-byte instruction: with loop at byte 7 and iflt
  // at byte 100, the offset is -(100 + 4 - 7) = -97.
  gc.branch(op::iflt, -static_cast<std::int32_t>(gc.size() + 4 - loop));
  gc.op(op::returnvoid);
  const auto handler = static_cast<std::uint32_t>(gc.size());
  // A handler starts with an empty scope stack and the exception on the operand stack, so this
  // becomes the scope again before the exception is dropped; without it the next pass could not
  // find f.
  gc.op(op::getlocal0).op(op::pushscope).op(op::pop);
  gc.branch(op::jump, -static_cast<std::int32_t>(gc.size() + 4 - condition));
  orv::test::BodySpec gb;
  gb.method = g;
  gb.local_count = 3;
  gb.max_stack = 3;
  gb.code = gc.bytes();
  // The range covers the calls but not the test, and type 0 catches everything.
  gb.exceptions.push_back({from, to, handler, 0, 0});
  b.body(std::move(gb));
  orv::test::InstanceSpec in;
  in.name = c_name;
  in.iinit = none;
  in.traits = {orv::test::trait_spec(f_name, 1, 0, f), orv::test::trait_spec(g_name, 1, 0, g)};
  orv::test::ClassSpec cls;
  cls.cinit = none;
  const std::uint32_t index = b.add_class(std::move(in), std::move(cls));
  b.script(none, {orv::test::trait_spec(c_name, 4, 0, index)});
  return b.bytes();
}

void BM_TranslateSmallCalls(benchmark::State& state) {
  const std::vector<std::uint8_t> abc = make_calls_abc();
  const bool inline_calls = state.range(0) != 0;
  for (auto _ : state) {
    orv::codegen::TranslateProgress progress;
    auto module = orv::codegen::compile_module(
        abc, orv::codegen::CompileOptions{.threads = 1, .inline_calls = inline_calls}, progress);
    if (!module) {
      state.SkipWithError(module.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(module->code.data());
    // Counts the relocations that point at methods, which shows how many direct calls remain; the
    // counter is overwritten on each turn, so the last module's count is reported.
    std::size_t direct = 0;
    for (const auto& r : module->relocations) direct += r.kind == orv::abi::RelocKind::kMethod;
    state.counters["direct_calls"] = static_cast<double>(direct);
  }
  state.SetLabel(inline_calls ? "inlined" : "called");
}
BENCHMARK(BM_TranslateSmallCalls)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
