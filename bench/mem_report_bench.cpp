// The memory report's census: one walk over the live objects per report.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "runtime/object/classes.h"
#include "runtime/object/object.h"
#include "runtime/startup/mem_report.h"

namespace {

using orv::object::AsClass;
using orv::object::AsObject;
using orv::object::ObjectKind;

// N records over 200 classes; every tenth is an Array.
void BM_MemoryCensus(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<AsClass> classes(200);
  for (std::size_t i = 0; i < classes.size(); ++i) classes[i].qualified_name = "game.pkg::Class" + std::to_string(i);
  // Sized once and never grown, because the list holds pointers into this vector and a
  // reallocation would leave them dangling.
  std::vector<AsObject> records(n);
  std::vector<AsObject*> list;
  list.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    AsObject& o = records[i];
    // 7919 shares no factor with 200, so 200 consecutive records touch every class once, in a
    // scattered order: records 0, 1 and 2 get classes 0, 119 and 38.
    o.cls = &classes[(i * 7919) % classes.size()];
    o.kind = i % 10 == 0 ? ObjectKind::kArray : ObjectKind::kPlain;
    if (o.kind == ObjectKind::kArray) o.payload.array.length = i % 1000;
    list.push_back(&o);
  }
  for (auto _ : state) {
    // A fresh census for each pass keeps the counts of one walk from adding to the next.
    orv::startup::MemoryCensus census;
    orv::startup::census_objects(list, census);
    benchmark::DoNotOptimize(census.elements);
  }
  // Items are records, so the reported rate is objects walked per second.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_MemoryCensus)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
