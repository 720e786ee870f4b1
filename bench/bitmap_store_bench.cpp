// BitmapData pixel natives beside plain loops doing the same work on a bare buffer: a whole
// fill, a clone, single-pixel reads, a flood fill of a uniform bitmap, and colour transforms
// handed to the pixel threads against the same transforms done at once.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "drawing_hooks_once.h"
#include "runtime/builtins/installer.h"
#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/bitmapdata_natives.h"
#include "runtime/drawing/install.h"
#include "runtime/flash/geom.h"
#include "runtime/flash/installer.h"
#include "runtime/object/calls.h"
#include "runtime/render/plane_batch_ops.h"

namespace {

using orv::abi::Value;
namespace drawing = orv::drawing;
namespace render = orv::render;

constexpr std::int32_t kW = 1088, kH = 612;

// Installs the drawing hooks before the class is looked up, then constructs through the BitmapData
// class with four boxed arguments.
Value new_bitmap(std::int32_t w, std::int32_t h, bool transparent, std::uint32_t fill) {
  orv::bench::install_drawing_once();
  const std::array<Value, 4> args{orv::abi::box_int(w), orv::abi::box_int(h), orv::abi::box_boolean(transparent),
                                  orv::abi::box_uint(fill)};
  return orv::object::construct_class(orv::flash::flash_classes().bitmap_data, args.data(), args.size()).value;
}

void BM_FillRectOpaque(benchmark::State& state) {
  const Value b = new_bitmap(kW, kH, false, 0xFF000000);
  // The rectangle covers the whole bitmap and is made once, so the loop times the native and not
  // the creation of its arguments.
  const std::array<Value, 2> args{orv::flash::new_rectangle(0, 0, kW, kH), orv::abi::box_uint(0xFF336699)};
  for (auto _ : state) benchmark::DoNotOptimize(drawing::bitmap_data_fill_rect(b, args.data(), args.size()));
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_FillRectOpaque);

void BM_FillRectOpaqueReference(benchmark::State& state) {
  std::vector<std::uint32_t> p(std::size_t{kW} * kH);
  for (auto _ : state) {
    // Writes the same number of pixels with the same colour in a plain fill, with no rectangle to
    // read and no value to unbox.
    std::fill_n(p.data(), p.size(), 0xFF336699u);
    benchmark::DoNotOptimize(p.data());
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_FillRectOpaqueReference);

void BM_Clone(benchmark::State& state) {
  const Value b = new_bitmap(kW, kH, true, 0x80336699);
  // Each clone's pixels are freed at once, as the reference frees its buffer.
  for (auto _ : state) {
    // The clone has a value of its own, which is handed to dispose in the same iteration, so the
    // pixels of earlier clones do not pile up over the run.
    const orv::abi::NativeResult c = drawing::bitmap_data_clone(b, nullptr, 0);
    benchmark::DoNotOptimize(drawing::bitmap_data_dispose(c.value, nullptr, 0));
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_Clone);

// A fresh buffer with the plane copied in, as the clone's pixels are.
void BM_CloneReference(benchmark::State& state) {
  const std::vector<std::uint32_t> src(std::size_t{kW} * kH, 0x80336699u);
  for (auto _ : state) {
    // new without an initialiser leaves the buffer unset, so memcpy is the one pass over it. A
    // std::vector would zero the memory first and add a second pass.
    std::unique_ptr<std::uint32_t[]> copy(new std::uint32_t[src.size()]);
    std::memcpy(copy.get(), src.data(), src.size() * sizeof(std::uint32_t));
    benchmark::DoNotOptimize(copy.get());
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_CloneReference);

// Calls made inside one iteration, so that the loop overhead of the benchmark is spread thin. The
// item rate of the two users is therefore in calls, not in pixels.
constexpr int kCalls = 1'000'000;

void BM_GetPixel32(benchmark::State& state) {
  const Value b = new_bitmap(256, 256, true, 0x80336699);
  for (auto _ : state) {
    for (int k = 0; k < kCalls; ++k) {
      // The low eight bits of k are x and the next eight are y, so the reads go row by row: k =
      // 257 reads (1, 1). After 65536 calls the walk starts again, about 15 times in an iteration.
      const std::array<Value, 2> args{orv::abi::box_int(k & 255), orv::abi::box_int((k >> 8) & 255)};
      benchmark::DoNotOptimize(drawing::bitmap_data_get_pixel32(b, args.data(), args.size()));
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_GetPixel32);

void BM_GetPixel32Reference(benchmark::State& state) {
  const Value b = new_bitmap(256, 256, true, 0x80336699);
  for (auto _ : state) {
    // Calls the width native, which takes no coordinates, the same number of times on an equal
    // bitmap. The gap between the two shows what the arguments and the pixel read add to a native
    // call.
    for (int k = 0; k < kCalls; ++k) benchmark::DoNotOptimize(drawing::bitmap_data_width(b, nullptr, 0));
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_GetPixel32Reference);

void BM_FloodFill(benchmark::State& state) {
  const Value b = new_bitmap(kW, kH, false, 0xFF000000);
  // The colour goes up by one with each fill, so it differs from what the bitmap holds, 0xFF000000
  // at first and 0xFF000001 after the first fill. With a repeated colour the later fills would
  // have nothing to change.
  std::uint32_t c = 0xFF000001;
  for (auto _ : state) {
    const std::array<Value, 3> args{orv::abi::box_int(kW / 2), orv::abi::box_int(kH / 2), orv::abi::box_uint(c++)};
    benchmark::DoNotOptimize(drawing::bitmap_data_flood_fill(b, args.data(), args.size()));
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
  const double plane_bytes = 4.0 * kW * kH;
  // Read after the loop, when the fills have run. The plane is 4 * 1088 * 612 = 2663424 bytes, the
  // base for the percentage below.
  state.counters["peak_heap_bytes"] = static_cast<double>(drawing::flood_fill_peak_bytes());
  state.counters["peak_heap_pct_of_plane"] = 100.0 * static_cast<double>(drawing::flood_fill_peak_bytes()) / plane_bytes;
}
BENCHMARK(BM_FloodFill);

void BM_FloodFillReference(benchmark::State& state) {
  std::vector<std::uint32_t> p(std::size_t{kW} * kH);
  std::uint32_t c = 0xFF000001;
  for (auto _ : state) {
    // Steps through the same colours as the flood fill but writes the buffer directly, with no
    // search for connected pixels.
    std::fill_n(p.data(), p.size(), c++);
    benchmark::DoNotOptimize(p.data());
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_FloodFillReference);

constexpr int kMegaBitmaps = 8;

// Eight separate bitmaps of 1024 by 1024, 4 MiB of pixels each, all with the same half-strong
// fill, so one iteration covers 32 MiB.
std::vector<Value> mega_bitmaps() {
  std::vector<Value> v;
  for (int k = 0; k < kMegaBitmaps; ++k) v.push_back(new_bitmap(1024, 1024, true, 0xC0336699));
  return v;
}

// The game thread's time: the transforms are queued; their completion is waited for untimed.
void BM_ColorTransformQueued(benchmark::State& state) {
  const std::vector<Value> bitmaps = mega_bitmaps();
  // Four multipliers followed by four offsets, in the order red, green, blue, alpha. A red of 51
  // becomes 51 * 0.5 + 10 = 35.5 before rounding, and alpha keeps its value.
  const std::array<double, 8> ct{0.5, 0.75, 1, 1, 10, 0, -5, 0};
  const std::array<Value, 2> args{orv::flash::new_rectangle(0, 0, 1024, 1024), orv::flash::new_color_transform(ct)};
  for (auto _ : state) {
    for (Value b : bitmaps) benchmark::DoNotOptimize(drawing::bitmap_data_color_transform(b, args.data(), args.size()));
    // Hands over the batches that are still open while the clock runs, so queueing is timed in
    // full. It must come before the waits below, which depend on that work being under way.
    render::submit_open_batches();
    state.PauseTiming();
    // Waits for all eight planes with the clock stopped, so the next iteration starts on idle
    // planes and does not queue behind the work of this one.
    for (Value b : bitmaps) render::wait_plane_idle(drawing::bitmap_store_of(b)->plane);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ColorTransformQueued);

void BM_ColorTransformQueuedReference(benchmark::State& state) {
  const std::vector<Value> bitmaps = mega_bitmaps();
  // Carries the same multipliers and offsets as ct above, and the full 1024 by 1024 area. The two
  // sets must be kept equal for the comparison to hold.
  render::ColorTransformOp op{0.5, 0.75, 1, 1, 10, 0, -5, 0, true, 0, 1024, 0, 1024};
  for (auto _ : state) {
    // The transform is done before the call returns, so no wait follows and the whole pixel work
    // is in the time, unlike in the queued version.
    for (Value b : bitmaps) render::run_plane_op_now(drawing::bitmap_store_of(b)->plane, 1024, 1024, op);
  }
}
BENCHMARK(BM_ColorTransformQueuedReference);

}  // namespace
