// Number <-> text conversions and interning, each beside its standard-library reference.

#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "runtime/object/number_conv.h"
#include "runtime/object/strings.h"

namespace {

using namespace orv::object;

// Returns the same 1024 finite doubles on every call, so each conversion and its standard-library
// reference work on equal input.
std::vector<double> sample_doubles() {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> frac(-1e6, 1e6);
  std::vector<double> out;
  for (int i = 0; i < 1024; ++i) {
    // Half game-like values with fractions, half arbitrary bit patterns.
    double x = i % 2 ? frac(rng) : std::bit_cast<double>(rng());
    // Arbitrary bit patterns include NaN and the infinities, which have no digits to format; 0.5
    // takes their place and keeps the count at 1024, which the & 1023 indexing relies on.
    if (std::isnan(x) || std::isinf(x)) x = 0.5;
    out.push_back(x);
  }
  return out;
}

void BM_NumberToString(benchmark::State& state) {
  const auto xs = sample_doubles();
  char buf[kNumberTextMax];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(format_number(xs[i++ & 1023], buf));
    // Makes the compiler treat the buffer as read, so the writes of the digits cannot be dropped
    // as dead stores.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_NumberToString);

void BM_ToCharsShortest(benchmark::State& state) {
  const auto xs = sample_doubles();
  char buf[kNumberTextMax];
  std::size_t i = 0;
  for (auto _ : state) {
    // Without a precision argument to_chars writes the shortest text that reads back as the same
    // double.
    benchmark::DoNotOptimize(std::to_chars(buf, buf + sizeof buf, xs[i++ & 1023]).ptr);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ToCharsShortest);

// Argument 0: texts of arbitrary doubles (17 digits, wide exponents); 1: game-like texts such as
// "250", "0.75" or "-12.5".
std::vector<std::string> sample_texts(int kind) {
  std::vector<std::string> out;
  char buf[kNumberTextMax];
  std::mt19937_64 rng(11);
  for (double x : sample_doubles()) {
    // The numerator lies between -10000 and 10000 and the divisor is 1, 2, 4 or 8, so the value is
    // exact in binary and has at most three decimals: a draw of 9950 gives -50, and divided by 4
    // that is -12.5. In this kind the sample double only sets the number of texts.
    if (kind == 1) x = static_cast<double>(static_cast<int>(rng() % 20001) - 10000) / (1 << (rng() % 4));
    // format_number returns the length, which bounds the string; the buffer needs no terminator.
    out.emplace_back(buf, format_number(x, buf));
  }
  return out;
}

void BM_StringToNumber(benchmark::State& state) {
  std::vector<std::u16string> texts;
  // Widens each char to one UTF-16 unit, which is correct because number texts are plain ASCII. It
  // is done before the loop so that only the parsing is timed.
  for (const std::string& t : sample_texts(static_cast<int>(state.range(0)))) texts.emplace_back(t.begin(), t.end());
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(string_to_number(texts[i++ & 1023]));
}
BENCHMARK(BM_StringToNumber)->Arg(0)->Arg(1);

void BM_FromChars(benchmark::State& state) {
  const auto texts = sample_texts(static_cast<int>(state.range(0)));
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& t = texts[i++ & 1023];
    double d;
    std::from_chars(t.data(), t.data() + t.size(), d);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_FromChars)->Arg(0)->Arg(1);

void BM_IntToDecimal(benchmark::State& state) {
  char buf[kIntTextMax];
  std::int32_t i = -500000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(format_int(i += 7919, buf));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_IntToDecimal);

void BM_InternKnownUtf16(benchmark::State& state) {
  // Interning the name first means every timed call finds an existing entry; no iteration measures
  // an insertion.
  intern_str("currentSector");
  // The UTF-16 key is built once here, so its allocation stays out of the loop.
  const std::u16string name = u"currentSector";
  for (auto _ : state) benchmark::DoNotOptimize(intern_utf16(name));
}
BENCHMARK(BM_InternKnownUtf16);

void BM_InternKnownUtf8(benchmark::State& state) {
  intern_str("currentSector");
  for (auto _ : state) benchmark::DoNotOptimize(intern_str("currentSector"));
}
BENCHMARK(BM_InternKnownUtf8);

}  // namespace
