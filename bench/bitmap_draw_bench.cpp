// BitmapData.draw and the high-resolution copies' upkeep, each beside its reference in the same
// run:
//   BM_DrawSprite        draw of a 200-shape sprite into a 1088 x 612 bitmap, waited for
//                        (reference BM_DrawSpriteFrame, the frame walk of the sprite at that size;
//                        target at most 1.1x)
//   BM_DrawDeferred      the game thread's share of that draw queued on the pixel threads
//                        (reference BM_DrawSpriteAtOnce, the banded draw; at most 0.2x)
//   BM_DrawBitmapSource  a 300 x 300 BitmapData drawn at a whole-pixel offset (reference
//                        BM_DrawBitmapMemcpy, memcpy of its rows; at most 1.3x)
//   BM_ClearClearCanvas  a zero fillRect of a 1088 x 612 canvas with a 2x copy, all tiles marked
//                        (reference BM_ClearCanvasFirst, the first clear; at most 0.05x)
//   BM_PixelOpBands      the band kernel over a queue of fills on one thread (reference
//                        BM_PixelOpMemset over the same bytes; at least 0.8x its bandwidth) and
//                        BM_PixelOpFlush/pooled against /inline (at 4 threads or more, 2x faster)
//   BM_DrawResampledLanczos  the Lanczos refresh of a 2x copy of a 512 x 512 bitmap (reference
//                        BM_PixmanLanczos3, pixman's separable Lanczos3 scaling; at most 1.5x)
//
// Run pinned, for example:
//   SWDM_RENDER_THREADS=8 taskset -c 0-7 orv_bench --benchmark_filter='Draw|Clear|PixelOp|Lanczos3'
//   (with --benchmark_repetitions=5)
// BM_DrawSprite draws at once only with the pixel threads off (SWDM_NO_ASYNC=1); with them on it
// measures the deferred draw waited for.

#include <benchmark/benchmark.h>

#include <pixman.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "fresh_player.h"
#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/bitmapdata_natives.h"
#include "runtime/drawing/draw.h"
#include "runtime/drawing/hi_backing.h"
#include "runtime/drawing/install.h"
#include "runtime/drawing/pixel_ops.h"
#include "runtime/files/settings.h"
#include "runtime/flash/asset_library.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/installer.h"
#include "runtime/object/calls.h"
#include "runtime/render/into_bitmap.h"
#include "runtime/render/output_scale.h"
#include "runtime/render/plane_batch.h"
#include "runtime/render/pool.h"
#include "runtime/render/probes.h"
#include "runtime/render/render_context.h"
#include "runtime/render/walk.h"
#include "support/shape_writer.h"
#include "support/swf_writer.h"
#include "swf/swf_file.h"
#include "swf/tag.h"

namespace orv::drawing {
namespace {

using abi::Value;

constexpr std::int32_t kW = 1088, kH = 612;
constexpr int kShapes = 200;

// 200 boxes of 16 to 160 pixels, a third half transparent, every edge anti-aliased; the stage
// is the canvas size.
const swf::SwfFile& library() {
  static const std::unique_ptr<swf::SwfFile> file = [] {
    std::mt19937 rng(9);
    test::SwfWriter w;
    w.x_max = kW * 20;
    w.y_max = kH * 20;
    for (int i = 0; i < kShapes; ++i) {
      const std::int32_t x = static_cast<std::int32_t>(rng() % (kW - 160)), y = static_cast<std::int32_t>(rng() % (kH - 160));
      const std::int32_t bw = 16 + static_cast<std::int32_t>(rng() % 145), bh = 16 + static_cast<std::int32_t>(rng() % 145);
      const swf::FillStyle fill = test::solid_fill(static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                                                   static_cast<std::uint8_t>(rng()), i % 3 == 0 ? 128 : 255);
      const swf::Rect r{x * 20 + 10, (x + bw) * 20 + 10, y * 20 + 10, (y + bh) * 20 + 10};
      w.tag(swf::tag_code::define_shape3,
            test::define_shape_data(test::rect_shape(static_cast<std::uint16_t>(4000 + i), r, fill)));
    }
    const std::vector<std::uint8_t> bytes = w.bytes(test::SwfContainer::fws);
    return std::make_unique<swf::SwfFile>(std::move(*swf::read_swf(bytes)));
  }();
  return *file;
}

void fresh() {
  bench::fresh_player();
  (void)flash::load_asset_library(library());
  install_drawing_hooks();
  render::install_render_probes();
  render::set_output_scale(false, 1.0);
}

flash::AsObject* build_sprite() {
  fresh();
  flash::AsObject* sprite = flash::new_display_object(flash::flash_classes().sprite);
  for (int i = 0; i < kShapes; ++i) {
    flash::AsObject* o = flash::new_display_object(flash::flash_classes().sprite);
    flash::DisplayNode& n = flash::display_node_of(o);
    n.kind = flash::kKindShape;
    n.character_id = static_cast<std::uint16_t>(4000 + i);
    n.parent = sprite;
    flash::display_node_of(sprite).children.push_back(o);
  }
  return sprite;
}

Value new_bitmap(std::int32_t w, std::int32_t h, bool transparent, std::uint32_t fill) {
  const std::array<Value, 4> args{abi::box_int(w), abi::box_int(h), abi::box_boolean(transparent), abi::box_uint(fill)};
  return object::construct_class(flash::flash_classes().bitmap_data, args.data(), args.size()).value;
}

void settle(BitmapStore& s) {
  if (pixel_ops_pending()) flush_pixel_ops();
  render::submit_open_batches();
  render::wait_plane_writers(s.plane);
  if (s.hi) render::wait_plane_writers(s.hi->plane);
}

void canvas_pixels(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kW * kH);
}

void BM_DrawSprite(benchmark::State& state) {
  const Value sprite = object::object_value(build_sprite());
  const Value b = new_bitmap(kW, kH, true, 0);
  BitmapStore& s = *bitmap_store_of(b);
  for (auto _ : state) {
    benchmark::DoNotOptimize(bitmap_data_draw(b, &sprite, 1));
    settle(s);
  }
  canvas_pixels(state);
}
BENCHMARK(BM_DrawSprite)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DrawSpriteFrame(benchmark::State& state) {
  flash::AsObject* sprite = build_sprite();
  std::vector<std::uint32_t> pixels(std::size_t{kW} * kH, 0);
  const render::TargetView target{pixels.data(), pixels.size(), 0, 0, kW, kH, kW, 0, 0};
  render::RenderContext ctx = render::make_identity_context(1.0, false);
  for (auto _ : state) {
    render::render_display_object(ctx, sprite, render::Matrix{}, flash::DisplayColorTransform{}, target, true);
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
  canvas_pixels(state);
}
BENCHMARK(BM_DrawSpriteFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DrawDeferred(benchmark::State& state) {
  const Value sprite = object::object_value(build_sprite());
  const Value b = new_bitmap(kW, kH, true, 0);
  BitmapStore& s = *bitmap_store_of(b);
  if (!render::async_pixels_enabled()) state.SkipWithError("pixel threads are off");
  for (auto _ : state) {
    benchmark::DoNotOptimize(bitmap_data_draw(b, &sprite, 1));
    render::submit_open_batches();
    state.PauseTiming();
    settle(s);
    state.ResumeTiming();
  }
  canvas_pixels(state);
}
BENCHMARK(BM_DrawDeferred)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DrawSpriteAtOnce(benchmark::State& state) {
  const Value sprite = object::object_value(build_sprite());
  std::vector<std::uint32_t> pixels(std::size_t{kW} * kH, 0);
  render::DrawRequest r;
  r.source = sprite;
  r.clip = {0, 0, kW, kH};
  for (auto _ : state) {
    render::draw_into_plane_banded(pixels.data(), pixels.size(), kW, kH, r);
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
  canvas_pixels(state);
}
BENCHMARK(BM_DrawSpriteAtOnce)->UseRealTime()->Unit(benchmark::kMillisecond);

constexpr std::int32_t kSrc = 300;

void BM_DrawBitmapSource(benchmark::State& state) {
  fresh();
  const Value src = new_bitmap(kSrc, kSrc, false, 0xFF336699u);
  const Value dest = new_bitmap(kSrc + 8, kSrc + 8, false, 0xFF000000u);
  const std::array<Value, 6> m{abi::box_int(1), abi::box_int(0), abi::box_int(0),
                               abi::box_int(1), abi::box_int(4), abi::box_int(4)};
  const std::array<Value, 2> args{src, object::construct_class(flash::flash_classes().matrix, m.data(), m.size()).value};
  BitmapStore& s = *bitmap_store_of(dest);
  for (auto _ : state) {
    benchmark::DoNotOptimize(bitmap_data_draw(dest, args.data(), args.size()));
    settle(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSrc * kSrc * 4);
}
BENCHMARK(BM_DrawBitmapSource)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_DrawBitmapMemcpy(benchmark::State& state) {
  std::vector<std::uint32_t> src(std::size_t{kSrc} * kSrc, 0xFF336699u), dest(std::size_t{kSrc + 8} * (kSrc + 8));
  for (auto _ : state) {
    for (std::int32_t y = 0; y < kSrc; ++y) {
      std::memcpy(dest.data() + std::size_t(y + 4) * (kSrc + 8) + 4, src.data() + std::size_t(y) * kSrc, kSrc * 4);
    }
    benchmark::DoNotOptimize(dest.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSrc * kSrc * 4);
}
BENCHMARK(BM_DrawBitmapMemcpy)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A 1088 x 612 canvas with a 2x copy.
Value canvas_with_copy() {
  fresh();
  render::set_output_scale(false, 2.0);
  const Value b = new_bitmap(kW, kH, true, 0xFF808080u);
  (void)make_hi_backing(*bitmap_store_of(b));
  render::set_output_scale(false, 1.0);
  return b;
}

Value whole_rect() {
  const std::array<Value, 4> r{abi::box_int(0), abi::box_int(0), abi::box_int(kW), abi::box_int(kH)};
  return object::construct_class(flash::flash_classes().rectangle, r.data(), r.size()).value;
}

void BM_ClearClearCanvas(benchmark::State& state) {
  const Value b = canvas_with_copy();
  const std::array<Value, 2> clear{whole_rect(), abi::box_uint(0)};
  BitmapStore& s = *bitmap_store_of(b);
  (void)bitmap_data_fill_rect(b, clear.data(), clear.size());
  settle(s);
  for (auto _ : state) {
    benchmark::DoNotOptimize(bitmap_data_fill_rect(b, clear.data(), clear.size()));
    settle(s);
  }
}
BENCHMARK(BM_ClearClearCanvas)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ClearCanvasFirst(benchmark::State& state) {
  const Value b = canvas_with_copy();
  const std::array<Value, 2> clear{whole_rect(), abi::box_uint(0)}, grey{whole_rect(), abi::box_uint(0xFF808080u)};
  BitmapStore& s = *bitmap_store_of(b);
  for (auto _ : state) {
    state.PauseTiming();
    (void)bitmap_data_fill_rect(b, grey.data(), grey.size());
    settle(s);
    state.ResumeTiming();
    benchmark::DoNotOptimize(bitmap_data_fill_rect(b, clear.data(), clear.size()));
    settle(s);
  }
}
BENCHMARK(BM_ClearCanvasFirst)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A queue of 16 fills over a 1088 x 612 target, each a band of its rows (no tile map).
struct FillQueue {
  render::PixelVector plane = render::PixelVector(std::size_t{kW} * kH, 0);
  PixelOpQueue q;
  std::vector<PixelBand> bands;
  FillQueue() {
    q.targets.push_back({nullptr, 0, TargetView{plane.data(), nullptr, 0, kW, kH}});
    for (int k = 0; k < 16; ++k) {
      const std::int32_t y0 = kH * k / 16, y1 = kH * (k + 1) / 16;
      q.ops.push_back({0, PixelFill{0, y0, kW, y1, 0xFF000000u | static_cast<std::uint32_t>(k)}});
    }
    for (std::uint32_t y = 0; y < static_cast<std::uint32_t>(kH); y += kPixelBandRows) bands.push_back({0, y});
  }
};

void BM_PixelOpBands(benchmark::State& state) {
  FillQueue f;
  for (auto _ : state) {
    run_pixel_op_bands(f.q, f.bands, 0, f.bands.size());
    benchmark::DoNotOptimize(f.plane.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_PixelOpBands)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PixelOpMemset(benchmark::State& state) {
  render::PixelVector plane(std::size_t{kW} * kH, 0);
  for (auto _ : state) {
    for (int k = 0; k < 16; ++k) {
      const std::size_t y0 = std::size_t{kH} * k / 16, y1 = std::size_t{kH} * (k + 1) / 16;
      std::memset(plane.data() + y0 * kW, k, (y1 - y0) * kW * 4);
    }
    benchmark::DoNotOptimize(plane.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_PixelOpMemset)->UseRealTime()->Unit(benchmark::kMicrosecond);

// flush_pixel_ops of 16 fills over a 1088 x 612 store: arg 1 through the pool, 0 inline (the
// queue handed to the band kernel on this thread the way a flush of few ops runs).
void BM_PixelOpFlush(benchmark::State& state) {
  fresh();
  const Value b = new_bitmap(kW, kH, true, 0);
  BitmapStore& s = *bitmap_store_of(b);
  const bool pooled = state.range(0) != 0;
  const PixelFlushCounts before = pixel_flush_counts();
  for (auto _ : state) {
    for (int k = 0; k < 16; ++k) {
      const std::int32_t y0 = kH * k / 16, y1 = kH * (k + 1) / 16;
      queue_pixel_op(s, false, false, nullptr, PixelFill{0, y0, kW, y1, 0xFF000000u | static_cast<std::uint32_t>(k)});
    }
    if (pooled) {
      flush_pixel_ops();
    } else {
      PixelOpQueue q = std::move(pixel_op_queue());
      pixel_op_queue() = {};
      std::vector<PixelBand> bands;
      for (std::uint32_t y = 0; y < static_cast<std::uint32_t>(kH); y += kPixelBandRows) bands.push_back({0, y});
      run_pixel_op_bands(q, bands, 0, bands.size());
      flush_pixel_ops();  // clears the pending flag of the emptied queue
    }
  }
  state.counters["threads"] = static_cast<double>(render::render_thread_count());
  // The pooled flushes' bands: the share that ran on another thread than the flush before, and
  // the mean run time of those that stayed and those that moved.
  const PixelFlushCounts after = pixel_flush_counts();
  const auto bands = static_cast<double>(after.pooled_bands - before.pooled_bands);
  const auto moved = static_cast<double>(after.moved_bands - before.moved_bands);
  if (bands > 0) {
    state.counters["moved"] = moved / bands;
    state.counters["stayed_us"] = static_cast<double>(after.stayed_band_ns - before.stayed_band_ns) / 1e3 / (bands - moved);
    if (moved > 0) state.counters["moved_us"] = static_cast<double>(after.moved_band_ns - before.moved_band_ns) / 1e3 / moved;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_PixelOpFlush)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

constexpr std::uint32_t kLz = 512;

std::vector<std::uint32_t> lanczos_source() {
  std::mt19937 rng(3);
  std::vector<std::uint32_t> v(std::size_t{kLz} * kLz);
  for (std::uint32_t& p : v) p = 0xFF000000u | (rng() & 0xFFFFFF);
  return v;
}

void BM_DrawResampledLanczos(benchmark::State& state) {
  fresh();
  files::settings().lanczos.store(true);
  BitmapStore s;
  init_bitmap_data(s, kLz, kLz, true, 0);
  s.plane.v = lanczos_source();
  auto hi = std::make_unique<HiBacking>();
  hi->width = hi->height = 2 * kLz;
  hi->scale_x = hi->scale_y = 2;
  hi->plane = render::PlaneBuffer{render::PixelVector(std::size_t{4} * kLz * kLz, 0)};
  adopt_hi_backing(s, std::move(hi));
  for (auto _ : state) {
    draw_resampled(s, {0, 0, static_cast<std::int32_t>(kLz), static_cast<std::int32_t>(kLz)});
    settle(s);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 4 * kLz * kLz);
}
BENCHMARK(BM_DrawResampledLanczos)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PixmanLanczos3(benchmark::State& state) {
  std::vector<std::uint32_t> src = lanczos_source(), dest(std::size_t{4} * kLz * kLz);
  pixman_image_t* in = pixman_image_create_bits(PIXMAN_a8r8g8b8, kLz, kLz, src.data(), kLz * 4);
  pixman_image_t* out = pixman_image_create_bits(PIXMAN_a8r8g8b8, 2 * kLz, 2 * kLz, dest.data(), 2 * kLz * 4);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
  pixman_image_set_transform(in, &t);
  int n = 0;
  pixman_fixed_t* params = pixman_filter_create_separable_convolution(
      &n, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5), PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_IMPULSE,
      PIXMAN_KERNEL_LANCZOS3, PIXMAN_KERNEL_LANCZOS3, 1, 1);
  pixman_image_set_filter(in, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
  pixman_image_set_repeat(in, PIXMAN_REPEAT_PAD);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, in, nullptr, out, 0, 0, 0, 0, 0, 0, 2 * kLz, 2 * kLz);
    benchmark::DoNotOptimize(dest.data());
    benchmark::ClobberMemory();
  }
  free(params);
  pixman_image_unref(in);
  pixman_image_unref(out);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 4 * kLz * kLz);
}
BENCHMARK(BM_PixmanLanczos3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orv::drawing
