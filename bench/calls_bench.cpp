// The call paths without a translated call site: a method trait called by name through a cache
// entry, a closure called as a value, a native through its thunk, and constructing a class.

#include <benchmark/benchmark.h>

#include "runtime/object/calls.h"
#include "runtime/object/core_classes_fixture.h"
#include "runtime/object/invoke.h"
#include "runtime/object/site_cache.h"

namespace {

using namespace orv::object;
using orv::abi::box_int;

// Times four ways of making a call, with callees that only return a boxed integer, so nearly all
// the time belongs to the call path. The first benchmark to ask for the fixture builds the class,
// object, closure and native reference, and the others reuse them. The property call also reuses
// one cache entry across its iterations, so the loop measures repeated calls through the same
// entry.
Value fake_method(std::uint64_t, Value, std::uint64_t, const Value*) { return box_int(1); }
NativeResult fake_native(Value, const Value*, std::uint64_t) { return {0, box_int(2)}; }

struct Fixture {
  AsClass* cls;
  AsObject* object;
  AsString* name;
  Value closure;
  MethodRef native;
  SiteRecord record;
  PropertyCacheEntry entry;

  Fixture() {
    testing::install_core_classes();
    cls = new_class(intern_str("CallThing"), "bench::CallThing", builtin_classes().object);
    cls->has_class_index = true;
    // Defaults and kinds are parallel lists and must grow together, one entry of each per slot.
    for (int i = 0; i < 8; ++i) {
      cls->instance_traits.slot_defaults.push_back(box_int(i));
      cls->instance_traits.slot_kinds.push_back(1);
    }
    MethodRef m;
    m.kind = MethodKind::kTranslated;
    // The cast drops the signature, so the kind must match the function: fake_method takes the
    // translated form's four arguments, fake_native the native form's three.
    m.code = reinterpret_cast<const void*>(&fake_method);
    cls->constructor = m;
    trait_table_set(cls->instance_traits, intern_str("run"), NS_PUBLIC, Trait::of_method(m));
    make_class_object(cls);
    object = new_object(cls, cls->instance_traits.slot_defaults, ObjectKind::kPlain);
    name = intern_str("run");
    // The entry points into this same Fixture, so a Fixture must not be copied or moved once
    // built.
    entry.site_record = &record;
    ObjectPayload p;
    // A bound closure carries its own receiver, which is why the benchmark can pass undefined as
    // the receiver.
    p.function.bound = 1;
    p.function.receiver = object_value(object);
    p.function.method = m;
    closure = object_value(new_object(builtin_classes().function, {}, ObjectKind::kFunction, p));
    native.kind = MethodKind::kNative;
    native.code = reinterpret_cast<const void*>(&fake_native);
    native.native_name = "bench.native";
    // Must equal the length of the name above; "bench.native" has 12 characters.
    native.native_name_length = 12;
  }
};

Fixture& fixture() {
  static Fixture* f = new Fixture();
  return *f;
}

void BM_CallPropertyMethodCached(benchmark::State& state) {
  Fixture& f = fixture();
  const Value receiver = object_value(f.object);
  const NamespaceSelector ns = NamespaceSelector::of(NS_PUBLIC);
  for (auto _ : state) benchmark::DoNotOptimize(call_property(receiver, f.name, ns, nullptr, 0, &f.entry));
}
BENCHMARK(BM_CallPropertyMethodCached);

void BM_CallValueClosure(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(call_value(f.closure, orv::abi::kUndefined, nullptr, 0));
}
BENCHMARK(BM_CallValueClosure);

void BM_NativeCallThunk(benchmark::State& state) {
  Fixture& f = fixture();
  const auto env = reinterpret_cast<std::uint64_t>(native_thunk_record(f.native));
  const Value receiver = object_value(f.object);
  for (auto _ : state) benchmark::DoNotOptimize(native_call_thunk(env, receiver, 0, nullptr));
}
BENCHMARK(BM_NativeCallThunk);

// Includes the allocation of an 8-slot object; the objects are left to the process.
void BM_ConstructClass(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(construct_class(f.cls, nullptr, 0));
}
// The fixed count bounds memory: a count chosen by elapsed time would allocate more objects the
// faster construction became.
BENCHMARK(BM_ConstructClass)->Iterations(200000);

}  // namespace
