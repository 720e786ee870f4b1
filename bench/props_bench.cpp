// Property access through a site's PropertyCache entry against the uncached lookup, and the
// inline SiteRecord check translated code makes, on one monomorphic receiver class.

#include <benchmark/benchmark.h>

#include "runtime/object/core_classes_fixture.h"
#include "runtime/object/props.h"
#include "runtime/object/site_cache.h"

namespace {

using namespace orv::object;
using orv::abi::box_int;

// Stands for a translated method by its address alone; the lookups read that address and do not
// call it.
Value fake_method(std::uint64_t, Value, std::uint64_t, const Value*) { return box_int(1); }

// The record and the entry are shared by the benchmarks, so each run finds what the last one left
// in them; those that time a warm cache first set entry.key to 0.
struct Fixture {
  AsObject* object;
  AsString* slot_name;
  AsString* method_name;
  SiteRecord record;
  PropertyCacheEntry entry;

  Fixture() {
    // Must come first: the class made next takes its base from builtin_classes().
    testing::install_core_classes();
    AsClass* c = new_class(intern_str("BenchThing"), "bench::BenchThing", builtin_classes().object);
    c->has_class_index = true;
    // Gives the class int slots f0 to f15. The trait's slot index must match the position in
    // slot_defaults and slot_kinds, so the three are extended together: f7 is slot 7 and starts as
    // the int 7.
    for (int i = 0; i < 16; ++i) {
      const std::string name = "f" + std::to_string(i);
      c->instance_traits.slot_defaults.push_back(box_int(i));
      c->instance_traits.slot_kinds.push_back(1);
      trait_table_set(c->instance_traits, intern_str(name), NS_PUBLIC,
                      Trait::slot(static_cast<std::uint32_t>(i), orv::abi::CoercionKind::kInt, false));
    }
    MethodRef m;
    m.kind = MethodKind::kTranslated;
    m.code = reinterpret_cast<const void*>(&fake_method);
    trait_table_set(c->instance_traits, intern_str("run"), NS_PUBLIC, Trait::of_method(m));
    object = new_object(c, c->instance_traits.slot_defaults, ObjectKind::kPlain);
    slot_name = intern_str("f7");
    method_name = intern_str("run");
    // Links the entry to the record, through which a cached get also fills what the inline check
    // reads.
    entry.site_record = &record;
  }
};

Fixture& fixture() {
  static Fixture* f = new Fixture();
  return *f;
}

const NamespaceSelector kPublic = NamespaceSelector::of(NS_PUBLIC);

void BM_SlotGetCached(benchmark::State& state) {
  Fixture& f = fixture();
  const Value o = object_value(f.object);
  // Drops the key an earlier benchmark left, so the first get resolves in full and the rest can
  // use the entry.
  f.entry.key = 0;
  for (auto _ : state) benchmark::DoNotOptimize(get_property(o, f.slot_name, kPublic, &f.entry));
}
BENCHMARK(BM_SlotGetCached);

void BM_SlotGetUncached(benchmark::State& state) {
  Fixture& f = fixture();
  const Value o = object_value(f.object);
  for (auto _ : state) benchmark::DoNotOptimize(get_property(o, f.slot_name, kPublic, nullptr));
}
BENCHMARK(BM_SlotGetUncached);

void BM_SlotSetCached(benchmark::State& state) {
  Fixture& f = fixture();
  const Value o = object_value(f.object);
  f.entry.key = 0;
  for (auto _ : state) benchmark::DoNotOptimize(set_property(o, f.slot_name, kPublic, box_int(3), &f.entry, false));
}
BENCHMARK(BM_SlotSetCached);

void BM_SlotSetUncached(benchmark::State& state) {
  Fixture& f = fixture();
  const Value o = object_value(f.object);
  for (auto _ : state) benchmark::DoNotOptimize(set_property(o, f.slot_name, kPublic, box_int(3), nullptr, false));
}
BENCHMARK(BM_SlotSetUncached);

void BM_MethodLookupCached(benchmark::State& state) {
  Fixture& f = fixture();
  const Value o = object_value(f.object);
  f.entry.key = 0;
  for (auto _ : state) benchmark::DoNotOptimize(resolve_trait_cached(o, f.method_name, kPublic, &f.entry).trait.method.code);
}
BENCHMARK(BM_MethodLookupCached);

void BM_MethodLookupUncached(benchmark::State& state) {
  Fixture& f = fixture();
  const Value o = object_value(f.object);
  for (auto _ : state) benchmark::DoNotOptimize(resolve_trait_cached(o, f.method_name, kPublic, nullptr).trait.method.code);
}
BENCHMARK(BM_MethodLookupUncached);

// Two classes alternating at one site: every access resolves afresh and rewrites the record.
void BM_SlotGetClassFlipFlop(benchmark::State& state) {
  Fixture& f = fixture();
  // Built on the fixture's class, so f7 can be found on both receivers while their class pointers
  // differ.
  static AsObject* other = [] {
    AsClass* c = new_class(intern_str("BenchOther"), "bench::BenchOther", fixture().object->cls);
    return new_object(c, c->instance_traits.slot_defaults, ObjectKind::kPlain);
  }();
  const Value objects[2] = {object_value(f.object), object_value(other)};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(get_property(objects[i], f.slot_name, kPublic, &f.entry));
    // Switches between index 0 and 1, so no two accesses in a row see the same class.
    i ^= 1;
  }
}
BENCHMARK(BM_SlotGetClassFlipFlop);

// What translated code does once the record is filled: compare the class word, load the slot.
void BM_SlotGetInlineRecord(benchmark::State& state) {
  Fixture& f = fixture();
  const Value o = object_value(f.object);
  // Clears the key, then makes one real get to fill the record. Without it the compare below could
  // fail and the loop would time the miss.
  f.entry.key = 0;
  (void)get_property(o, f.slot_name, kPublic, &f.entry);
  const SiteRecord* r = &f.record;
  for (auto _ : state) {
    // Makes the compiler treat the record as changed, so its key and offset are loaded again in
    // each round instead of once before the loop.
    benchmark::DoNotOptimize(r);
    AsObject* obj = as_object(o);
    Value v = orv::abi::kUndefined;
    if (reinterpret_cast<std::uint64_t>(obj->cls) == r->slot_read_key) {
      // slot_offset counts bytes from the start of the slots, hence the char pointer before the
      // cast back to Value.
      v = *reinterpret_cast<const Value*>(reinterpret_cast<const char*>(obj->slots) + r->slot_offset);
    }
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_SlotGetInlineRecord);

}  // namespace
