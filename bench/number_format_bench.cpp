// HUD-style number formatting over random doubles: the plain text, toFixed(2) on the exact
// expansion, toPrecision(4), and toExponential(3).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "runtime/builtins/number.h"
#include "runtime/object/number_conv.h"

namespace {

std::vector<double> hud_values() {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> scale(-3, 7);
  std::vector<double> v(1024);
  // The exponent is what is drawn uniformly, so each power of ten from 0.001 up to ten million is
  // equally likely, with a random sign: a draw of 2 gives 100 or -100. Drawing the value itself
  // uniformly would leave hardly any small numbers.
  for (double& x : v) x = std::pow(10.0, scale(rng)) * (rng() & 1 ? 1 : -1);
  return v;
}

// Taking the formatter as a template parameter gives each lambda its own instance, so the call can
// be inlined and no indirect call is added to the measured time. The fixed seed gives every format
// the same values.
template <typename F>
void run(benchmark::State& state, F format) {
  const std::vector<double> values = hud_values();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(format(values[i++ & 1023]));
  }
}

void BM_HudNumberText(benchmark::State& state) { run(state, [](double x) { return orv::object::number_to_string(x); }); }
void BM_ToFixed2(benchmark::State& state) { run(state, [](double x) { return orv::builtins::format_fixed(x, 2); }); }
void BM_ToPrecision4(benchmark::State& state) {
  run(state, [](double x) { return orv::builtins::format_precision(x, 4); });
}
void BM_ToExponential3(benchmark::State& state) {
  run(state, [](double x) { return orv::builtins::format_exponential(x, 3); });
}

BENCHMARK(BM_HudNumberText);
BENCHMARK(BM_ToFixed2);
BENCHMARK(BM_ToPrecision4);
BENCHMARK(BM_ToExponential3);

}  // namespace
