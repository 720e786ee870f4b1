// Math.sin and Math.random on the native road (through call_property on the Math class) and
// through translated code's entries.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "runtime/builtins/installer.h"
#include "runtime/object/calls.h"
#include "runtime/object/classes.h"
#include "runtime/object/imports.h"
#include "runtime/object/strings.h"

namespace {

using orv::abi::Value;
namespace object = orv::object;

// The lambda behind the static runs on the first call only, so the builtins are installed at most
// once from here, and only when no class named Math is registered yet. Both native benchmarks call
// this before their loops, which keeps installation and class lookup out of the timed part.
Value math_class() {
  static const Value math = [] {
    if (object::find_class("Math") == nullptr) orv::builtins::install_builtins();
    return object::object_value(object::find_class("Math")->class_object);
  }();
  return math;
}

std::vector<Value> inputs() {
  // The fixed seed gives the native and the entry benchmark the same arguments, so their times
  // differ by the road taken and not by the values.
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> d(-100, 100);
  // The size has to stay a power of two that matches the & 1023 in the loops: the index then wraps
  // without a division, and iteration 1024 reads element 0 again.
  std::vector<Value> v(1024);
  for (Value& x : v) x = orv::abi::box_number(d(rng));
  return v;
}

void BM_MathSinNative(benchmark::State& state) {
  const Value math = math_class();
  object::AsString* name = object::intern_str("sin");
  const std::vector<Value> xs = inputs();
  object::PropertyCacheEntry* no_cache = nullptr;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(object::call_property(math, name, object::NamespaceSelector::of(object::NS_PUBLIC),
                                                   &xs[i++ & 1023], 1, no_cache));
  }
}

void BM_MathSinEntry(benchmark::State& state) {
  const std::vector<Value> xs = inputs();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(object::imports::rt_sin(xs[i++ & 1023]));
}

void BM_MathRandomNative(benchmark::State& state) {
  const Value math = math_class();
  object::AsString* name = object::intern_str("random");
  for (auto _ : state) {
    // Math.random takes no arguments, hence the null argument pointer with a count of 0.
    benchmark::DoNotOptimize(
        object::call_property(math, name, object::NamespaceSelector::of(object::NS_PUBLIC), nullptr, 0, nullptr));
  }
}

void BM_MathRandomEntry(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(object::imports::rt_random());
}

BENCHMARK(BM_MathSinNative);
BENCHMARK(BM_MathSinEntry);
BENCHMARK(BM_MathRandomNative);
BENCHMARK(BM_MathRandomEntry);

}  // namespace
