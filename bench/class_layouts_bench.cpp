// Class layouts and their hashes for a game-sized ABC (2,000 classes in superclass chains up to
// 8 deep, each with slots, methods, accessors and static constants), and the instance-member
// query the translator asks at every property site.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codegen/analyze.h"
#include "codegen/classes.h"
#include "codegen/context.h"
#include "codegen/resolve.h"
#include "support/abc_builder.h"
#include "swf/abc_file.h"

namespace {

using namespace orv;

// Builds synthetic ABC modules with the test builder, parses them, and times layout construction
// and member lookup on the result. Each module is a function-local static, made once even when the
// framework calls a benchmark several times to settle its iteration count. Every benchmark then
// derives a translation context outside its loop. The two query benchmarks also build their
// layouts beforehand, so only the lookups are timed there.
constexpr std::uint32_t kClasses = 2000;


struct Game {
  swf::AbcFile abc;
  codegen::ModuleAnalysis analysis;
  std::vector<std::uint32_t> member_names;  // multinames asked for in the query benchmark
};

const Game& game() {
  static const Game g = [] {
    test::AbcBuilder b;
    // 0x16 is the ABC kind for a package namespace.
    const std::uint32_t pkg = b.ns(0x16, "game");
    const std::uint32_t method = b.method({});
    // The closing 0 is the ABC index for the any type, so slots 3, 7 and 11 of each class are
    // untyped.
    const std::uint32_t types[] = {b.public_name("int"), b.public_name("Number"), b.public_name("String"), 0};
    std::vector<std::uint32_t> fields;
    for (int i = 0; i < 400; ++i) fields.push_back(b.qname(pkg, "member" + std::to_string(i)));
    std::vector<test::TraitSpec> script;
    Game out;
    for (std::uint32_t c = 0; c < kClasses; ++c) {
      test::InstanceSpec in;
      in.name = b.qname(pkg, "Class" + std::to_string(c));
      // Starts a new chain at every eighth class: Class8 extends Object, Class9 extends Class8,
      // and so on to Class15. A base thus comes before its subclasses.
      in.super_name = c % 8 == 0 ? b.public_name("Object") : b.qname(pkg, "Class" + std::to_string(c - 1));
      in.iinit = method;
      // The step of 13 gives a class 15 different slot names, as 14 * 13 = 182 stays below the 400
      // names. Chosen from one shared pool, the same names turn up in many classes.
      for (std::uint32_t s = 0; s < 15; ++s) {
        in.traits.push_back(test::trait_spec(fields[(c * 7 + s * 13) % fields.size()], 0, 0, types[s % 4]));
      }
      for (std::uint32_t m = 0; m < 10; ++m)
        in.traits.push_back(test::trait_spec(fields[(c * 3 + m * 17) % fields.size()], 1, 0, method));
      // Trait kinds 2 and 3 are the getter and the setter; sharing a name makes them one accessor
      // pair.
      in.traits.push_back(test::trait_spec(fields[(c * 5) % fields.size()], 2, 0, method));
      in.traits.push_back(test::trait_spec(fields[(c * 5) % fields.size()], 3, 0, method));
      test::ClassSpec cls;
      cls.cinit = method;
      // Kind 6 is a constant. Slot ids count from 1 because 0 in an ABC file leaves the choice to
      // the runtime.
      for (std::uint32_t s = 0; s < 3; ++s)
        cls.traits.push_back(test::trait_spec(fields[(c + s * 31) % fields.size()], 6, s + 1, types[s]));
      b.add_class(std::move(in), std::move(cls));
      script.push_back(test::trait_spec(b.qname(pkg, "Class" + std::to_string(c)), 4, 0, c));
    }
    b.script(method, script);
    out.abc = std::move(*swf::parse_abc(b.bytes()));
    // The queries use the builder's multiname indices on the parsed file, so they rely on parsing
    // to keep that numbering.
    out.member_names = fields;
    return out;
  }();
  return g;
}

void BM_BuildClassLayoutsAndHashes(benchmark::State& state) {
  const Game& g = game();
  const codegen::TranslationContext ctx = codegen::build_translation_context(g.abc, g.analysis);
  for (auto _ : state) {
    auto layouts = codegen::build_class_layouts(ctx);
    auto pairs = codegen::layout_hash_pairs(ctx, layouts);
    benchmark::DoNotOptimize(pairs.data());
  }
  state.counters["classes/s"] = benchmark::Counter(double(kClasses) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BuildClassLayoutsAndHashes)->Unit(benchmark::kMillisecond);

void BM_FindInInstanceSide(benchmark::State& state) {
  const Game& g = game();
  const codegen::TranslationContext ctx = codegen::build_translation_context(g.abc, g.analysis);
  const auto layouts = codegen::build_class_layouts(ctx);
  std::uint32_t i = 0;
  for (auto _ : state) {
    // Since 7919 shares no factor with 2,000, successive queries jump about the classes: 0, 1919,
    // 1838. The unsigned products may wrap, which changes the order but not the range, as the
    // remainder is taken last.
    const std::uint32_t cls = (i * 7919) % kClasses;
    const std::uint32_t name = g.member_names[(i * 104729) % g.member_names.size()];
    benchmark::DoNotOptimize(codegen::find_in_instance_side(ctx, layouts, cls, name));
    ++i;
  }
}
BENCHMARK(BM_FindInInstanceSide);

// A method of a base class that 300 subclasses override: the query compares every descendant.
void BM_FindOverriddenMethodOfWideBase(benchmark::State& state) {
  static const swf::AbcFile abc = [] {
    test::AbcBuilder b;
    const std::uint32_t method = b.method({});
    const std::uint32_t update = b.public_name("update");
    std::vector<test::TraitSpec> script;
    // The inclusive bound gives the base Unit0 plus its 300 direct subclasses.
    for (std::uint32_t c = 0; c <= 300; ++c) {
      test::InstanceSpec in;
      in.name = b.public_name("Unit" + std::to_string(c));
      in.super_name = b.public_name(c == 0 ? "Object" : "Unit0");
      in.iinit = method;
      // A new method for each class makes every override a different one.
      in.traits.push_back(test::trait_spec(update, 1, 0, b.method({})));
      test::ClassSpec cls;
      cls.cinit = method;
      b.add_class(std::move(in), std::move(cls));
      script.push_back(test::trait_spec(b.public_name("Unit" + std::to_string(c)), 4, 0, c));
    }
    b.script(method, script);
    return std::move(*swf::parse_abc(b.bytes()));
  }();
  const codegen::ModuleAnalysis analysis;
  const codegen::TranslationContext ctx = codegen::build_translation_context(abc, analysis);
  const auto layouts = codegen::build_class_layouts(ctx);
  const std::uint32_t update = ctx.abc.instances[0].traits[0].name;
  for (auto _ : state) benchmark::DoNotOptimize(codegen::find_in_instance_side(ctx, layouts, 0, update));
}
BENCHMARK(BM_FindOverriddenMethodOfWideBase);

}  // namespace
