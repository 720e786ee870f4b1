// Array sorting against std::sort on the same keys: 100,000 Numbers with NUMERIC, and 100,000
// objects by a numeric field through sortOn. Each run restores the unsorted order first, on
// both sides.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "runtime/builtins/array.h"
#include "runtime/builtins/array_alloc.h"
#include "runtime/builtins/installer.h"
#include "runtime/builtins/sort.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/object/calls.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/strings.h"

namespace {

namespace abi = orv::abi;
namespace object = orv::object;
namespace builtins = orv::builtins;
namespace memory = orv::memory;
using abi::Value;

constexpr std::size_t kCount = 100'000;

// Holds one set of keys in three forms that share an index: numbers[i], number_values[i] and the
// field k of objects[i] are the same double. The two arrays are sorted in place, while the vectors
// keep the unsorted order and are what each iteration restores from, so nothing may reorder them.
struct SortFixture {
  std::vector<double> numbers;
  std::vector<Value> number_values;
  std::vector<Value> objects;
  object::AsObject* number_array;
  object::AsObject* object_array;

  SortFixture() {
    // The runtime state is global, so the resets must come before install_builtins, and the plain
    // class can be looked up only after it.
    object::take_exception();
    memory::reset_collector_state();
    object::reset_classes();
    object::error_classes() = {};
    builtins::reset_builtins_state();
    builtins::install_builtins();
    // The fixed seed gives the same keys on every run, which keeps timings comparable.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> d(-1e6, 1e6);
    object::AsString* k = object::intern_str("k");
    object::AsClass* plain = object::builtin_classes().object;
    for (std::size_t i = 0; i < kCount; ++i) {
      const double x = d(rng);
      numbers.push_back(x);
      number_values.push_back(abi::box_number(x));
      object::AsObject* o = object::new_object(plain, plain->instance_traits.slot_defaults, abi::ObjectKind::kPlain);
      object::set_dynamic_property(o, k, abi::box_number(x));
      objects.push_back(object::object_value(o));
    }
    number_array = builtins::new_array(number_values.data(), number_values.size());
    object_array = builtins::new_array(objects.data(), objects.size());
  }
};

// Built on first use and never deleted, so no destructor runs at exit. Callers fetch it ahead of
// their timed loop, which keeps the setup out of the measurement.
SortFixture& fixture() {
  static auto* f = new SortFixture();
  return *f;
}

// Calls a method by its public name, as a script would, so interning the name and finding the
// property are part of the measured time.
abi::NativeResult call(object::AsObject* receiver, const char* name, std::initializer_list<Value> args) {
  return object::call_property(object::object_value(receiver), object::intern_str(name),
                               object::NamespaceSelector::of(object::NS_PUBLIC), args.begin(), args.size(), nullptr);
}

void BM_ArraySortNumeric(benchmark::State& state) {
  SortFixture& f = fixture();
  for (auto _ : state) {
    builtins::assign_elements(f.number_array->payload.array, f.number_values);
    benchmark::DoNotOptimize(call(f.number_array, "sort", {abi::box_int(builtins::kNumeric)}));
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_ArraySortNumeric)->Unit(benchmark::kMillisecond);

void BM_StdSortNumbers(benchmark::State& state) {
  SortFixture& f = fixture();
  std::vector<double> v;
  for (auto _ : state) {
    // After the first iteration v already has the capacity, so this copies the keys without
    // allocating.
    v = f.numbers;
    std::sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_StdSortNumbers)->Unit(benchmark::kMillisecond);

void BM_ArraySortOnNumericField(benchmark::State& state) {
  SortFixture& f = fixture();
  // The field name is boxed once outside the loop; only the options value is boxed per iteration.
  const Value name = object::string_value(object::intern_str("k"));
  for (auto _ : state) {
    builtins::assign_elements(f.object_array->payload.array, f.objects);
    benchmark::DoNotOptimize(call(f.object_array, "sortOn", {name, abi::box_int(builtins::kNumeric)}));
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_ArraySortOnNumericField)->Unit(benchmark::kMillisecond);

// The same keys carried beside their objects, as a hand-written sort by field would.
void BM_StdSortObjectsByKey(benchmark::State& state) {
  SortFixture& f = fixture();
  struct Keyed {
    double key;
    Value object;
  };
  std::vector<Keyed> base;
  // Pairing by index works because the fixture pushes both vectors in the same loop. It happens
  // before timing, so reading keys out of objects is not charged to this side.
  for (std::size_t i = 0; i < kCount; ++i) base.push_back({f.numbers[i], f.objects[i]});
  std::vector<Keyed> v;
  for (auto _ : state) {
    v = base;
    // Comparing with < is a valid ordering here because the generated keys are finite; a NaN key
    // would break what std::sort requires.
    std::sort(v.begin(), v.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_StdSortObjectsByKey)->Unit(benchmark::kMillisecond);

}  // namespace
