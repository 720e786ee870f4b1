// String natives (concat, indexOf, split) and JSON parse/stringify of a 1 MB document, as MB/s.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "runtime/builtins/installer.h"
#include "runtime/object/calls.h"
#include "runtime/object/classes.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/strings.h"

namespace orv::builtins {
namespace {

using object::NamespaceSelector;

// Call this first in every benchmark: the string and class helpers below work on what
// install_builtins sets up. The static's initialiser runs it once, however many benchmarks call.
void ensure_installed() {
  static const bool done = [] {
    install_builtins();
    return true;
  }();
  (void)done;
}

Value text(std::string_view s) { return object::string_value(object::new_string(s)); }

// Looks up the public property `name` on the receiver and calls it. `args` is taken by value, so
// the array behind args.data() lives until the call returns.
abi::NativeResult call(Value receiver, const char* name, std::vector<Value> args) {
  return object::call_property(receiver, object::intern_str(name), NamespaceSelector::of(object::NS_PUBLIC),
                               args.data(), args.size(), nullptr);
}

Value json_class() { return object::object_value(object::find_class("JSON")->class_object); }

// About 1 MB of records: numbers, texts with escapes, nested arrays and objects.
std::string document() {
  std::string s = "[";
  // The size is tested before a record is added, so the text ends up to one record past 1,048,576
  // bytes.
  for (int i = 0; s.size() < (1u << 20); ++i) {
    if (i > 0) s += ",";
    s += "{\"id\":" + std::to_string(i) + ",\"name\":\"unit \\\"" + std::to_string(i * 7) +
         "\\\" \\u00e9t\\u00e9\",\"pos\":[" + std::to_string(i * 0.25) + "," + std::to_string(-i) +
         "],\"alive\":true,\"tags\":[\"a\",\"b\",null],\"stats\":{\"hp\":100,\"mp\":3.5e-2}}";
  }
  return s + "]";
}

void BM_StringConcatLoop(benchmark::State& state) {
  ensure_installed();
  const Value piece = text("piece-");
  std::int64_t bytes = 0;
  for (auto _ : state) {
    Value s = text("");
    for (int i = 0; i < 1000; ++i) {
      s = call(s, "concat", {piece}).value;
      // Two bytes per UTF-16 code unit. The k-th result is 6k units long, so one pass of 1000 adds
      // 12 * 500,500 = 6,006,000 bytes.
      bytes += 2 * static_cast<std::int64_t>(object::as_string(s)->length);  // every result is a fresh copy
    }
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_StringConcatLoop)->Iterations(300);

void BM_StringIndexOf(benchmark::State& state) {
  ensure_installed();
  std::string hay(1 << 20, 'a');
  // No 'a' can start a match, so the search has to pass 1,048,576 units before it finds the needle
  // at the very end.
  hay += "needle";
  const Value s = text(hay);
  const Value needle = text("needle");
  for (auto _ : state) benchmark::DoNotOptimize(call(s, "indexOf", {needle}).value);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * static_cast<std::int64_t>(hay.size()));
}
BENCHMARK(BM_StringIndexOf);

void BM_StringSplit(benchmark::State& state) {
  ensure_installed();
  std::string csv;
  // The text ends in a comma, so split also returns an empty last piece: the numbers 0 to 165,669
  // give 165,671 pieces.
  for (int i = 0; csv.size() < (1u << 20); ++i) csv += std::to_string(i) + ",";
  const Value s = text(csv);
  const Value comma = text(",");
  for (auto _ : state) benchmark::DoNotOptimize(call(s, "split", {comma}).value);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * static_cast<std::int64_t>(csv.size()));
}
BENCHMARK(BM_StringSplit)->Iterations(40);

void BM_JsonParse1MB(benchmark::State& state) {
  ensure_installed();
  const std::string doc = document();
  const Value s = text(doc);
  for (auto _ : state) {
    const abi::NativeResult r = call(json_class(), "parse", {s});
    // The low bit of `threw` marks an exception; a run that threw is reported as an error and not
    // as a speed.
    if (r.threw & 1) state.SkipWithError("parse threw");
    benchmark::DoNotOptimize(r.value);
  }
  // Counted in bytes of the source document, not doubled as in the string benchmarks above.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(doc.size()));
}
BENCHMARK(BM_JsonParse1MB)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_JsonStringify1MB(benchmark::State& state) {
  ensure_installed();
  const std::string doc = document();
  // Parsed once outside the loop, so only stringify is timed.
  const Value parsed = call(json_class(), "parse", {text(doc)}).value;
  for (auto _ : state) {
    const abi::NativeResult r = call(json_class(), "stringify", {parsed});
    if (r.threw & 1) state.SkipWithError("stringify threw");
    benchmark::DoNotOptimize(r.value);
  }
  // The rate is by the size of the parsed document, whatever the length of the text stringify
  // returns.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(doc.size()));
}
BENCHMARK(BM_JsonStringify1MB)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orv::builtins
