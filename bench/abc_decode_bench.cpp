// Parsing and fully decoding a large ABC block (about 20,000 methods, shaped like
// compiler output): the launch and the translator's analysis both pay this.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/abc_builder.h"
#include "swf/abc_file.h"
#include "swf/decoder.h"

namespace {

using orv::test::AbcBuilder;
using orv::test::CodeWriter;
namespace op = orv::test::op;

// Builds one synthetic ABC block in memory and times two paths over it: parsing followed by a walk
// over the instructions, and that walk alone on a block parsed before timing starts. Both
// benchmarks take the block from large_abc, so it is generated once per process and stays outside
// the timed loops. decode_all is the walk they share, and its count both keeps the work from being
// optimised away and feeds the instructions counter.
std::vector<std::uint8_t> make_large_abc(int methods) {
  AbcBuilder b;
  std::uint32_t pkg = b.ns(0x16, "game");
  std::vector<std::uint32_t> names;
  for (int i = 0; i < 2000; ++i) names.push_back(b.qname(pkg, "name" + std::to_string(i)));
  std::uint32_t s = b.string("a string constant");
  std::uint32_t k = b.int_const(100000);
  for (int m = 0; m < methods; ++m) {
    // Method 0 uses names 0 and 3, method 1 uses 1 and 10. Since 7 shares no factor with 2000, n2
    // also reaches each name in turn.
    std::uint32_t n1 = names[m % names.size()], n2 = names[(m * 7 + 3) % names.size()];
    CodeWriter c;
    c.op(op::getlocal0).op(op::pushscope).op(op::debugline, {static_cast<std::uint32_t>(m % 5000)});
    // Every repetition leaves the operand stack empty, so the three can follow one another. The
    // branch offset of 2 matches the two one-byte nops after it.
    for (int rep = 0; rep < 3; ++rep) {
      c.op(op::findpropstrict, {n1})
          .op(op::getlocal1)
          .op(op::pushbyte)
          .u8(3)
          .op(op::add)
          .op(op::pushint, {k})
          .op(op::callproperty, {n1, 2})
          .op(op::setlocal, {4})
          .op(op::getlex, {n2})
          .op(op::getproperty, {n1})
          .op(op::pushstring, {s})
          .op(op::callpropvoid, {n2, 1})
          .op(op::getlocal, {4})
          .op(op::pushshort, {1000})
          .branch(op::iflt, 2)
          .op(op::nop)
          .op(op::nop);
    }
    if (m % 10 == 0) c.op(op::getlocal1).lookup_switch(4, {1, 2, 3}).op(op::nop);
    c.op(op::getlocal, {4}).op(op::returnvalue);
    std::uint32_t method = b.method({{n1, n2}, n1, 0, 0, {}, {}});
    orv::test::BodySpec body;
    body.method = method;
    // The code peaks at three operands, the receiver and two arguments of callproperty. Local 4 is
    // the highest register used, hence five locals.
    body.max_stack = 4;
    body.local_count = 5;
    body.code = c.bytes();
    b.body(std::move(body));
  }
  return b.bytes();
}

const std::vector<std::uint8_t>& large_abc() {
  static const std::vector<std::uint8_t> abc = make_large_abc(20000);
  return abc;
}

std::size_t decode_all(const orv::swf::AbcFile& abc) {
  std::size_t count = 0;
  for (const auto& body : abc.bodies) {
    orv::swf::InstructionDecoder d(body.code);
    while (!d.done()) {
      auto insn = d.next();
      // A decoding error discards the partial count, so the instructions counter reads zero.
      if (!insn) return 0;
      ++count;
    }
  }
  return count;
}

void BM_SwfAbcParseAndDecode(benchmark::State& state) {
  const auto& bytes = large_abc();
  for (auto _ : state) {
    auto abc = orv::swf::parse_abc(bytes);
    if (!abc) {
      state.SkipWithError(abc.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(decode_all(*abc));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_SwfAbcParseAndDecode)->Unit(benchmark::kMillisecond);

void BM_SwfAbcDecodeOnly(benchmark::State& state) {
  const auto& bytes = large_abc();
  auto abc = orv::swf::parse_abc(bytes);
  if (!abc) {
    state.SkipWithError(abc.error().c_str());
    return;
  }
  // Throughput here is measured over the method bodies' code only, while the other benchmark
  // divides by the whole block.
  std::size_t code_bytes = 0;
  for (const auto& body : abc->bodies) code_bytes += body.code.size();
  std::size_t instructions = 0;
  for (auto _ : state) benchmark::DoNotOptimize(instructions = decode_all(*abc));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * code_bytes));
  state.counters["instructions"] = static_cast<double>(instructions);
}
BENCHMARK(BM_SwfAbcDecodeOnly)->Unit(benchmark::kMillisecond);

}  // namespace
