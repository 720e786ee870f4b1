// Graphics drawing and filter conversion, each beside a plain loop doing the same work on bare
// numbers: appending path commands with the running bounds, the lineTo native against endFill's
// bare receiver check and append, and one flash.filters object turned into a RenderFilter, which
// both renderers do for every filter of every filtered object each frame.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "drawing_hooks_once.h"
#include "runtime/builtins/installer.h"
#include "runtime/builtins/array_alloc.h"
#include "runtime/drawing/filter_objects.h"
#include "runtime/drawing/graphics.h"
#include "runtime/drawing/graphics_natives.h"
#include "runtime/drawing/install.h"
#include "runtime/flash/installer.h"
#include "runtime/object/calls.h"
#include "runtime/object/object.h"

namespace {

using orv::abi::Value;
namespace drawing = orv::drawing;

constexpr std::size_t kPoints = 100'000;

const std::vector<std::array<double, 2>>& points() {
  static const std::vector<std::array<double, 2>> p = [] {
    std::vector<std::array<double, 2>> v;
    for (std::size_t i = 0; i < kPoints; ++i) v.push_back({std::sin(i * 0.01) * 300, std::cos(i * 0.013) * 200});
    return v;
  }();
  return p;
}

void BM_GraphicsAppend(benchmark::State& state) {
  for (auto _ : state) {
    drawing::GraphicsData g;
    drawing::StrokeStyle s;
    s.thickness = 2;
    drawing::append_line_style(g, s);
    for (const auto& p : points()) drawing::append_path_command(g, drawing::cmd::LineTo{p[0], p[1]});
    benchmark::DoNotOptimize(g.max_x);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_GraphicsAppend);

void BM_GraphicsAppendReference(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::array<double, 2>> out;
    out.reserve(kPoints);
    double min_x = std::numeric_limits<double>::infinity(), min_y = min_x, max_x = -min_x, max_y = -min_x;
    for (const auto& p : points()) {
      out.push_back(p);
      min_x = std::min(min_x, p[0]);
      min_y = std::min(min_y, p[1]);
      max_x = std::max(max_x, p[0]);
      max_y = std::max(max_y, p[1]);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(min_x + min_y + max_x + max_y);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_GraphicsAppendReference);

// One native call per iteration; the drawing is cleared every 65536 calls in both.
template <bool kLineTo>
void native_calls(benchmark::State& state) {
  orv::bench::install_drawing_once();
  const Value g = drawing::make_graphics(orv::abi::kNull);
  const Value args[2] = {orv::abi::box_number(12.5), orv::abi::box_number(-3.25)};
  std::uint64_t n = 0;
  for (auto _ : state) {
    const orv::abi::NativeResult r =
        kLineTo ? drawing::graphics_line_to(g, args, 2) : drawing::graphics_end_fill(g, nullptr, 0);
    benchmark::DoNotOptimize(r);
    if (++n % 65536 == 0) drawing::graphics_clear(g, nullptr, 0);
  }
}

void BM_GraphicsLineToNative(benchmark::State& state) { native_calls<true>(state); }
BENCHMARK(BM_GraphicsLineToNative);
void BM_GraphicsEndFillNative(benchmark::State& state) { native_calls<false>(state); }
BENCHMARK(BM_GraphicsEndFillNative);

// Each conversion benchmark walks the same kFilters objects of one class per iteration, their
// values varied, so that one iteration is long enough to time steadily and no value is the
// loop's constant. The objects stay reachable as globals of the runtime for the whole run.
constexpr int kFilters = 16;

const std::vector<Value>& filter_objects(int kind) {
  orv::bench::install_drawing_once();
  static std::vector<Value> made[5];
  if (!made[kind].empty()) return made[kind];
  const auto& table = orv::flash::filter_class_table();
  using orv::abi::box_int, orv::abi::box_number;
  for (int i = 0; i < kFilters; ++i) {
    std::vector<Value> args;
    switch (kind) {
      case 0: args = {box_number(5 + i), box_number(3), box_int(1 + i % 3)}; break;
      case 1: args = {box_int(0x33FF00 + i), box_number(0.7 - i * 0.01), box_number(8 + i)}; break;
      case 2: args = {box_number(6 + i), box_number(30 + 7 * i)}; break;
      case 3: args = {box_number(3 + i), box_number(60 + 11 * i)}; break;
      default: {
        std::vector<Value> m(20, box_number(0.5 + i));
        args = {orv::object::object_value(orv::builtins::new_array(m.data(), m.size()))};
      }
    }
    const Value f = orv::object::construct_class(table[kind].cls, args.data(), args.size()).value;
    made[kind].push_back(f);
    orv::builtins::bind_global(
        orv::object::intern_str("benchFilter" + std::to_string(kind) + "_" + std::to_string(i)),
        orv::object::NS_PUBLIC, f);
  }
  return made[kind];
}

void BM_ToRenderFilter(benchmark::State& state, int kind) {
  const std::vector<Value>& filters = filter_objects(kind);
  for (auto _ : state) {
    for (const Value f : filters) benchmark::DoNotOptimize(drawing::to_render_filter(f));
  }
  state.SetItemsProcessed(state.iterations() * kFilters);
}
BENCHMARK_CAPTURE(BM_ToRenderFilter, blur, 0);
BENCHMARK_CAPTURE(BM_ToRenderFilter, glow, 1);
BENCHMARK_CAPTURE(BM_ToRenderFilter, shadow, 2);
BENCHMARK_CAPTURE(BM_ToRenderFilter, bevel, 3);
BENCHMARK_CAPTURE(BM_ToRenderFilter, matrix, 4);

// The same slots read as raw doubles into the struct, with the angled kinds' cosine and sine.
std::optional<drawing::RenderFilter> raw_filter(const orv::object::AsObject* o, int kind) {
  auto n = [o](std::size_t k) { return orv::abi::number_of(o->slots[k]); };
  auto u = [&](std::size_t k) { return static_cast<std::uint32_t>(n(k)); };
  switch (kind) {
    case 0: return drawing::RenderBlur{n(0), n(1), u(2)};
    case 1: return drawing::RenderShadow{u(0) | u(1) << 24, n(2), n(3), n(4), u(5), o->slots[6] != 0,
                                         o->slots[7] != 0, true, 0, 0};
    case 2: {
      const double d = n(0), a = n(1) * 0.017453292519943295;
      return drawing::RenderShadow{u(2) | u(3) << 24, n(4), n(5), n(6), u(7), o->slots[8] != 0, o->slots[9] != 0,
                                   o->slots[10] != 0, d * std::cos(a), d * std::sin(a)};
    }
    case 3: {
      const double d = n(0), a = n(1) * 0.017453292519943295;
      return drawing::RenderBevel{u(2) | u(3) << 24, u(4) | u(5) << 24, n(6), n(7), n(8), u(9), 1,
                                  o->slots[11] != 0, d * std::cos(a), d * std::sin(a)};
    }
    default: {
      drawing::RenderMatrix m;
      const orv::object::AsObject* a = orv::object::as_object(o->slots[0]);
      for (std::size_t i = 0; i < 20 && i < a->payload.array.length; ++i) {
        m.m[i] = static_cast<float>(orv::abi::number_of(a->payload.array.data[i]));
      }
      return m;
    }
  }
}

void BM_ToRenderFilterReference(benchmark::State& state, int kind) {
  const std::vector<Value>& filters = filter_objects(kind);
  for (auto _ : state) {
    for (const Value f : filters) benchmark::DoNotOptimize(raw_filter(orv::object::as_object(f), kind));
  }
  state.SetItemsProcessed(state.iterations() * kFilters);
}
BENCHMARK_CAPTURE(BM_ToRenderFilterReference, blur, 0);
BENCHMARK_CAPTURE(BM_ToRenderFilterReference, glow, 1);
BENCHMARK_CAPTURE(BM_ToRenderFilterReference, shadow, 2);
BENCHMARK_CAPTURE(BM_ToRenderFilterReference, bevel, 3);
BENCHMARK_CAPTURE(BM_ToRenderFilterReference, matrix, 4);

}  // namespace
