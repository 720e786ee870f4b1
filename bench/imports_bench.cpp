// Entry points as translated code reaches them, through the table's addresses: rt_add of two ints,
// rt_less_than of two doubles and a property get whose site cache holds the receiver's class.

#include <benchmark/benchmark.h>

#include "abi/import_table.h"
#include "runtime/object/classes.h"
#include "runtime/object/imports.h"
#include "runtime/object/imports_fixture.h"

namespace {

namespace abi = orv::abi;
using namespace orv::object;
using imports::Word;

using Two = Word (*)(Word, Word);
using Three = Word (*)(Word, Word, Word);

// The table holds plain addresses and the cast checks nothing, so Fn must take as many words as
// the slot's entry point: two for rt_add, three for rt_get_property.
template <typename Fn>
Fn entry(abi::ImportSlot slot) {
  return reinterpret_cast<Fn>(imports::import_table()[static_cast<std::uint32_t>(slot)]);
}

void BM_RtAddInts(benchmark::State& state) {
  const Two add = entry<Two>(abi::ImportSlot::rt_add);
  // The operands are not const and pass through DoNotOptimize on each turn, so the compiler must
  // treat them as changed and cannot fold their values.
  Word a = abi::box_int(12345);
  Word b = abi::box_int(-678);
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(add(a, b));
  }
}
BENCHMARK(BM_RtAddInts);

void BM_RtLessThanDoubles(benchmark::State& state) {
  const Two less = entry<Two>(abi::ImportSlot::rt_less_than);
  // Neither value is whole, so both stay doubles; 1.25 < -3.5 is false.
  Word a = abi::box_number(1.25);
  Word b = abi::box_number(-3.5);
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(less(a, b));
  }
}
BENCHMARK(BM_RtLessThanDoubles);

void BM_RtGetPropertyCached(benchmark::State& state) {
  testing::load_imports_abc();
  AsClass* c = new_class(intern_str("BenchPoint"), "bench::BenchPoint", builtin_classes().object);
  c->has_class_index = true;
  // The slots hold different values so that a wrong read shows: p is bound to slot 1 and must give
  // 2, not slot 0's 1.
  c->instance_traits.slot_defaults = {abi::box_int(1), abi::box_int(2)};
  c->instance_traits.slot_kinds = {1, 1};
  trait_table_set(c->instance_traits, intern_str("p"), NS_PUBLIC, Trait::slot(1, abi::CoercionKind::kInt, false));
  const Word o = object_value(new_object(c, c->instance_traits.slot_defaults, ObjectKind::kPlain));
  const Three get = entry<Three>(abi::ImportSlot::rt_get_property);
  Word site = 0;
  // Runs once before timing, so that the timed gets come to a site already visited; after
  // SkipWithError the loop below makes no turns.
  if (get(o, testing::kNameP, site) != abi::box_int(2)) state.SkipWithError("the get missed");
  for (auto _ : state) {
    benchmark::DoNotOptimize(site);
    benchmark::DoNotOptimize(get(o, testing::kNameP, site));
  }
}
BENCHMARK(BM_RtGetPropertyCached);

}  // namespace
