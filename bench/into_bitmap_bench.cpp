// BitmapData.draw's drawing, each against its reference in the same run: recording a 500-shape
// sprite on the calling thread against drawing it at once on one thread (the game thread is
// spared), replaying the recording on the pixel threads against the banded draw on eight, the
// banded draw on eight threads against one, and an opaque bitmap drawn at a whole-pixel offset
// against memcpy of its rows.
//
// Run pinned, with eight pixel threads:
//   SWDM_RENDER_THREADS=8 taskset -c 0-7 orv_bench --benchmark_filter='Draw' --benchmark_repetitions=5

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "fresh_player.h"
#include "process_cpu.h"
#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/install.h"
#include "runtime/flash/asset_library.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/installer.h"
#include "runtime/object/calls.h"
#include "runtime/render/into_bitmap.h"
#include "runtime/render/plane_batch.h"
#include "runtime/render/probes.h"
#include "runtime/render/replay.h"
#include "support/shape_writer.h"
#include "support/swf_writer.h"
#include "swf/swf_file.h"
#include "swf/tag.h"

namespace orv::render {
namespace {

constexpr std::uint32_t kSide = 1024;
constexpr int kShapes = 500;

// 500 opaque and half-transparent boxes of 16 to 160 pixels over the 1024 x 1024 destination.
const swf::SwfFile& library() {
  static const std::unique_ptr<swf::SwfFile> file = [] {
    std::mt19937 rng(5);
    test::SwfWriter w;
    w.x_max = kSide * 20;
    w.y_max = kSide * 20;
    for (int i = 0; i < kShapes; ++i) {
      const std::int32_t x = static_cast<std::int32_t>(rng() % 960), y = static_cast<std::int32_t>(rng() % 960);
      const std::int32_t bw = 16 + static_cast<std::int32_t>(rng() % 145), bh = 16 + static_cast<std::int32_t>(rng() % 145);
      const std::uint8_t alpha = i % 3 == 0 ? 128 : 255;
      const swf::FillStyle fill = test::solid_fill(static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                                                   static_cast<std::uint8_t>(rng()), alpha);
      // Half a pixel off the grid, so that every edge is anti-aliased.
      const swf::Rect r{x * 20 + 10, (x + bw) * 20 + 10, y * 20 + 10, (y + bh) * 20 + 10};
      w.tag(swf::tag_code::define_shape3,
            test::define_shape_data(test::rect_shape(static_cast<std::uint16_t>(3000 + i), r, fill)));
    }
    const std::vector<std::uint8_t> bytes = w.bytes(test::SwfContainer::fws);
    return std::make_unique<swf::SwfFile>(std::move(*swf::read_swf(bytes)));
  }();
  return *file;
}

// A fresh player with the 500-shape sprite on its stage.
abi::Value build_sprite() {
  bench::fresh_player();
  (void)flash::load_asset_library(library());
  drawing::install_drawing_hooks();
  install_render_probes();
  flash::AsObject* stage = flash::player().stage;
  flash::AsObject* sprite = flash::new_display_object(flash::flash_classes().sprite);
  flash::display_node_of(sprite).parent = stage;
  flash::display_node_of(stage).children.push_back(sprite);
  for (int i = 0; i < kShapes; ++i) {
    flash::AsObject* o = flash::new_display_object(flash::flash_classes().sprite);
    flash::DisplayNode& n = flash::display_node_of(o);
    n.kind = flash::kKindShape;
    n.character_id = static_cast<std::uint16_t>(3000 + i);
    n.parent = sprite;
    flash::display_node_of(sprite).children.push_back(o);
  }
  return object::object_value(sprite);
}

DrawRequest whole_request(abi::Value source) {
  DrawRequest r;
  r.source = source;
  r.clip = {0, 0, static_cast<std::int32_t>(kSide), static_cast<std::int32_t>(kSide)};
  return r;
}

void set_pixels(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide);
}

// The recording alone; the destination store is never written.
void BM_RecordDraw(benchmark::State& state) {
  const DrawRequest r = whole_request(build_sprite());
  drawing::BitmapStore dest;
  for (auto _ : state) {
    std::optional<RecordedDraw> d = draw_into_plane(dest, kSide, kSide, r);
    benchmark::DoNotOptimize(d);
  }
  set_pixels(state);
}
BENCHMARK(BM_RecordDraw)->UseRealTime()->Unit(benchmark::kMillisecond);

// The drawing at once on `threads` threads: BM_RecordDraw's reference at 1 and BM_ReplayDraw's
// at 8.
void BM_BandedDraw(benchmark::State& state) {
  const DrawRequest r = whole_request(build_sprite());
  std::vector<std::uint32_t> plane(std::size_t{kSide} * kSide);
  override_draw_threads(static_cast<std::uint64_t>(state.range(0)));
  const double cpu_start = bench::process_cpu_ms();
  for (auto _ : state) {
    // Clearing the destination is the benchmark's own set-up, done on this thread alone; it is
    // kept out of the timed draw so both thread counts time the same drawing.
    state.PauseTiming();
    std::memset(plane.data(), 0, plane.size() * 4);
    state.ResumeTiming();
    draw_into_plane_banded(plane.data(), plane.size(), kSide, kSide, r);
    benchmark::DoNotOptimize(plane.data());
    benchmark::ClobberMemory();
  }
  bench::count_process_cpu(state, cpu_start);
  override_draw_threads(0);
  set_pixels(state);
}
BENCHMARK(BM_BandedDraw)->Arg(1)->Arg(8)->ArgName("threads")->UseRealTime()->Unit(benchmark::kMillisecond);

// The recorded op replayed by the pixel threads, one band job per band, and awaited.
void BM_ReplayDraw(benchmark::State& state) {
  const DrawRequest r = whole_request(build_sprite());
  drawing::BitmapStore dest;
  std::optional<RecordedDraw> d = draw_into_plane(dest, kSide, kSide, r);
  if (!d) {
    state.SkipWithError("not recorded");
    return;
  }
  const auto op = std::make_shared<const DrawItemsOp>(std::move(d->op));
  PlaneBuffer plane(PixelVector(std::size_t{kSide} * kSide));
  for (auto _ : state) {
    // The clear is set-up, as in BM_BandedDraw: the replay alone is timed.
    state.PauseTiming();
    std::memset(plane.v.data(), 0, plane.v.size() * 4);
    state.ResumeTiming();
    queue_draw_items_op(plane, kSide, kSide, {}, d->cost, true, op);
    wait_plane_idle(plane);
    benchmark::DoNotOptimize(plane.v.data());
  }
  set_pixels(state);
}
BENCHMARK(BM_ReplayDraw)->UseRealTime()->Unit(benchmark::kMillisecond);

// An opaque 1024 x 1024 BitmapData drawn at (0, 0) into a plane of its size.
void BM_DrawBitmapWhole(benchmark::State& state) {
  build_sprite();
  const std::array<abi::Value, 4> args{abi::box_int(kSide), abi::box_int(kSide), abi::box_boolean(false),
                                       abi::box_uint(0xFF336699u)};
  const abi::Value source =
      object::construct_class(flash::flash_classes().bitmap_data, args.data(), args.size()).value;
  wait_plane_idle(drawing::bitmap_store_of(source)->plane);
  DrawRequest r = whole_request(source);
  std::vector<std::uint32_t> plane(std::size_t{kSide} * kSide);
  for (auto _ : state) {
    draw_into_plane_banded(plane.data(), plane.size(), kSide, kSide, r);
    benchmark::DoNotOptimize(plane.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_DrawBitmapWhole)->UseRealTime();

void BM_DrawBitmapWholeMemcpy(benchmark::State& state) {
  const std::vector<std::uint32_t> from(std::size_t{kSide} * kSide, 0xFF336699u);
  std::vector<std::uint32_t> plane(from.size());
  for (auto _ : state) {
    for (std::uint32_t y = 0; y < kSide; ++y) std::memcpy(plane.data() + y * kSide, from.data() + y * kSide, kSide * 4);
    benchmark::DoNotOptimize(plane.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_DrawBitmapWholeMemcpy)->UseRealTime();

}  // namespace
}  // namespace orv::render
