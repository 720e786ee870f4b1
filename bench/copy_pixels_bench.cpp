// copyPixels beside its references in the same run: 2,000 sprite copies with mergeAlpha against
// pixman's OVER composite of the same rectangles, opaque block copies against memcpy of the same
// rows, the same sprite copies recorded into a lazy canvas and replayed by realize_bitmap
// (against the immediate copies), and a batch of 2,048 planned requests against a plain loop of
// the same clipping arithmetic.

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "drawing_hooks_once.h"
#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/bitmapdata_natives.h"
#include "runtime/drawing/copy_batch.h"
#include "runtime/drawing/copy_pixels.h"
#include "runtime/drawing/lazy_ops.h"
#include "runtime/flash/geom.h"
#include "runtime/flash/installer.h"
#include "runtime/object/calls.h"
#include "runtime/render/gpu/limits.h"
#include "runtime/render/saturate.h"

namespace {

using orv::abi::Value;
namespace drawing = orv::drawing;
namespace render = orv::render;

// Times copyPixels as immediate copies, as recorded operations, as a replay of the record and as a
// planned batch. Scene holds the sheet, the canvas and the list of copies, and fixed seeds make
// that list identical for the pixman reference. Whether copy_all draws or records depends on the
// process-wide gpu_renderer_in_use flag, so the sprite and block benchmarks set it before they
// create their bitmaps. Benchmarks that record settle the pending bitmaps after the loop, while
// the scene is still alive.
constexpr std::int32_t kW = 1088, kH = 612;
constexpr std::int32_t kSheet = 256, kSprite = 32, kCopies = 2000;

// Installs the drawing classes first, since the constructor is looked up among them, then goes
// through the ordinary class construction.
Value new_bitmap(std::int32_t w, std::int32_t h, bool transparent, std::uint32_t fill) {
  orv::bench::install_drawing_once();
  const std::array<Value, 4> args{orv::abi::box_int(w), orv::abi::box_int(h), orv::abi::box_boolean(transparent),
                                  orv::abi::box_uint(fill)};
  return orv::object::construct_class(orv::flash::flash_classes().bitmap_data, args.data(), args.size()).value;
}

drawing::BitmapStore& store(Value v) { return *drawing::bitmap_store_of(v); }

// A sheet of 8 x 8 round sprites: clear corners, an opaque middle and a semi-transparent rim.
std::vector<std::uint32_t> sheet_pixels() {
  std::vector<std::uint32_t> p(std::size_t{kSheet} * kSheet);
  for (std::int32_t y = 0; y < kSheet; ++y) {
    for (std::int32_t x = 0; x < kSheet; ++x) {
      // 15.5 is the middle of pixels 0 to 31, which makes each sprite symmetrical. A corner lies
      // about 21.9 away and is clear.
      const double dx = x % kSprite - 15.5, dy = y % kSprite - 15.5;
      const double r = std::sqrt(dx * dx + dy * dy);
      // Alpha falls from 255 at radius 12 to 0 at radius 16. For pixel (29, 15) the radius is
      // about 13.51, giving 255 * 2.49 / 4, cut to 158.
      const std::uint32_t a = r < 12 ? 255 : r < 16 ? static_cast<std::uint32_t>(255 * (16 - r) / 4) : 0;
      const std::uint32_t c = (x * 7 + y * 3) & 0xFF;
      // The pixels go straight into the store's plane, so they are premultiplied here.
      p[static_cast<std::size_t>(y) * kSheet + x] = drawing::premultiply_argb(a << 24 | c << 16 | (255 - c) << 8 | 0x40);
    }
  }
  return p;
}

struct Copy {
  std::int32_t sx, sy, dx, dy;
};

std::vector<Copy> sprite_copies() {
  std::mt19937 rng(17);
  std::vector<Copy> c(kCopies);
  for (Copy& k : c) {
    k.sx = static_cast<std::int32_t>(rng() % 8) * kSprite;
    k.sy = static_cast<std::int32_t>(rng() % 8) * kSprite;
    // The largest x is 1055, so a sprite ends at column 1087 at most, and y is bounded in the same
    // way. Nothing is clipped, and pixman covers exactly the same pixels.
    k.dx = static_cast<std::int32_t>(rng() % (kW - kSprite));
    k.dy = static_cast<std::int32_t>(rng() % (kH - kSprite));
  }
  return c;
}

struct Scene {
  Value sheet, canvas;
  std::vector<Copy> copies = sprite_copies();
  Scene() : sheet(new_bitmap(kSheet, kSheet, true, 0)), canvas(new_bitmap(kW, kH, true, 0)) {
    const std::vector<std::uint32_t> p = sheet_pixels();
    // Writes past the drawing calls, directly into the plane, which must already hold all 65,536
    // pixels.
    std::copy(p.begin(), p.end(), store(sheet).plane.v.begin());
  }
  void copy_all() {
    drawing::BitmapStore& c = store(canvas);
    for (const Copy& k : copies) {
      benchmark::DoNotOptimize(drawing::copy_pixels_rect(canvas, c, sheet, k.sx, k.sy, kSprite, kSprite, k.dx, k.dy));
    }
  }
  void clear() {
    const std::array<Value, 2> args{orv::flash::new_rectangle(0, 0, kW, kH), orv::abi::box_uint(0)};
    benchmark::DoNotOptimize(drawing::bitmap_data_fill_rect(canvas, args.data(), args.size()));
  }
};

void BM_CopySprites(benchmark::State& state) {
  render::gpu::gpu_renderer_in_use.store(false);
  Scene scene;
  // The canvas isn't cleared between rounds, so the half-transparent rims build up, as they do in
  // the pixman loop.
  for (auto _ : state) scene.copy_all();
  state.SetItemsProcessed(state.iterations() * kCopies);
}
BENCHMARK(BM_CopySprites);

void BM_CopySpritesPixman(benchmark::State& state) {
  std::vector<std::uint32_t> sheet = sheet_pixels();
  std::vector<std::uint32_t> canvas(std::size_t{kW} * kH, 0);
  // Both images are made once outside the loop, so the reference pays for the composites alone.
  // They borrow the vectors, which have to outlive them.
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSheet, kSheet, sheet.data(), kSheet * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, canvas.data(), kW * 4);
  const std::vector<Copy> copies = sprite_copies();
  for (auto _ : state) {
    for (const Copy& k : copies) {
      pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, k.sx, k.sy, 0, 0, k.dx, k.dy, kSprite, kSprite);
    }
    benchmark::DoNotOptimize(canvas.data());
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
  state.SetItemsProcessed(state.iterations() * kCopies);
}
BENCHMARK(BM_CopySpritesPixman);

constexpr std::int32_t kBlock = 256;
const std::array<std::array<std::int32_t, 2>, 8> kBlockAt{{{0, 0}, {256, 0}, {512, 0}, {768, 0},
                                                            {0, 300}, {256, 300}, {512, 300}, {768, 300}}};

void BM_CopyOpaqueBlocks(benchmark::State& state) {
  render::gpu::gpu_renderer_in_use.store(false);
  // Neither bitmap is transparent, so the result is the source rows unchanged, the same outcome as
  // the memcpy loop.
  const Value block = new_bitmap(kBlock, kBlock, false, 0xFF336699);
  const Value canvas = new_bitmap(kW, kH, false, 0xFF000000);
  drawing::BitmapStore& c = store(canvas);
  for (auto _ : state) {
    for (const auto& [x, y] : kBlockAt) {
      benchmark::DoNotOptimize(drawing::copy_pixels_rect(canvas, c, block, 0, 0, kBlock, kBlock, x, y));
    }
  }
  state.SetBytesProcessed(state.iterations() * 8 * kBlock * kBlock * 4);
}
BENCHMARK(BM_CopyOpaqueBlocks);

void BM_CopyOpaqueBlocksMemcpy(benchmark::State& state) {
  const std::vector<std::uint32_t> block(std::size_t{kBlock} * kBlock, 0xFF336699);
  std::vector<std::uint32_t> canvas(std::size_t{kW} * kH, 0xFF000000);
  for (auto _ : state) {
    for (const auto& [x, y] : kBlockAt) {
      for (std::int32_t r = 0; r < kBlock; ++r) {
        // Rows are 1,088 pixels apart in the canvas but 256 in the block. Row 2 of the block at
        // (256, 300) starts at 302 * 1088 + 256 = 328,832.
        std::memcpy(canvas.data() + static_cast<std::size_t>(y + r) * kW + x, block.data() + std::size_t(r) * kBlock,
                    kBlock * 4);
      }
    }
    benchmark::DoNotOptimize(canvas.data());
  }
  state.SetBytesProcessed(state.iterations() * 8 * kBlock * kBlock * 4);
}
BENCHMARK(BM_CopyOpaqueBlocksMemcpy);

// The clear starts a list; the copies are only recorded.
void BM_RecordCopies(benchmark::State& state) {
  render::gpu::gpu_renderer_in_use.store(true);
  drawing::set_lazy_modes({});
  Scene scene;
  for (auto _ : state) {
    // Clearing in each round keeps the list to one round of copies; otherwise it would grow by
    // 2,000 with every iteration.
    scene.clear();
    scene.copy_all();
  }
  // Done after the loop, so turning the last list into pixels isn't counted as recording.
  drawing::settle_pending_bitmaps();
  render::gpu::gpu_renderer_in_use.store(false);
  state.SetItemsProcessed(state.iterations() * kCopies);
}
BENCHMARK(BM_RecordCopies);

// The 2,000-op list made into pixels; the store is marked lazy again between replays.
void BM_RealizeCanvas(benchmark::State& state) {
  render::gpu::gpu_renderer_in_use.store(true);
  drawing::set_lazy_modes({});
  Scene scene;
  scene.clear();
  scene.copy_all();
  // The list is complete by now; with the flag off, the replays run as they would without the GPU
  // renderer.
  render::gpu::gpu_renderer_in_use.store(false);
  drawing::BitmapStore& c = store(scene.canvas);
  for (auto _ : state) {
    // Setting the mark makes the next call replay the same operations. The list isn't rebuilt, so
    // this depends on the store keeping it after a replay.
    c.lazy = 1;
    drawing::realize_bitmap(c);
  }
  drawing::settle_pending_bitmaps();
  state.SetItemsProcessed(state.iterations() * kCopies);
}
BENCHMARK(BM_RealizeCanvas);

std::vector<drawing::CopyRecord> batch_requests(Value sheet) {
  std::mt19937 rng(23);
  std::vector<drawing::CopyRecord> r(2048);
  for (drawing::CopyRecord& q : r) {
    // Destinations run from -32 to 1119 across, so some requests are cut at an edge and some miss
    // the canvas altogether. The cast comes before the subtraction because the generator's values
    // are unsigned and would wrap below zero.
    q = {double(rng() % 8 * kSprite), double(rng() % 8 * kSprite), kSprite, kSprite,
         double(static_cast<std::int32_t>(rng() % (kW + 64)) - 32), double(static_cast<std::int32_t>(rng() % (kH + 64)) - 32),
         0, 0, sheet, orv::abi::kNull};
  }
  return r;
}

void BM_BatchCopyPixels(benchmark::State& state) {
  Scene scene;
  const std::vector<drawing::CopyRecord> requests = batch_requests(scene.sheet);
  drawing::CopyPlan plan;
  std::vector<drawing::CopyOp> reused;
  const drawing::BitmapStore& dest = store(scene.canvas);
  for (auto _ : state) {
    benchmark::DoNotOptimize(drawing::batch_copy_pixels(plan, dest, orv::abi::kUndefined, requests, reused));
  }
  state.SetItemsProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_BatchCopyPixels);

struct PlainClip {
  std::int32_t x, y, w, h, dx, dy, x0, y0, x1, y1;
};

void BM_BatchCopyPixelsLoop(benchmark::State& state) {
  Scene scene;
  const std::vector<drawing::CopyRecord> requests = batch_requests(scene.sheet);
  std::vector<PlainClip> out;
  // Reserved once, and clear keeps the capacity, so the timed loop doesn't allocate.
  out.reserve(requests.size());
  const auto sat = [](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); };
  for (auto _ : state) {
    out.clear();
    for (const drawing::CopyRecord& q : requests) {
      // Values are cut to 32 bits but held in 64, so negating the smallest one or adding a
      // position to a size can't overflow.
      const std::int64_t x = render::sat_trunc_i32(q.rect_x), y = render::sat_trunc_i32(q.rect_y);
      const std::int64_t w = render::sat_trunc_i32(q.rect_width), h = render::sat_trunc_i32(q.rect_height);
      const std::int64_t dx = render::sat_trunc_i32(q.dest_x), dy = render::sat_trunc_i32(q.dest_y);
      // The amount cut from the left or top is the larger overhang of source and destination. With
      // x = 32, w = 32 and dx = -10, cx is 10 and cw is min(32, 224, 1098) - 10 = 22, so the copy
      // reads from column 42 and writes at 0.
      const std::int64_t cx = std::max<std::int64_t>({0, -x, -dx}), cy = std::max<std::int64_t>({0, -y, -dy});
      const std::int64_t cw = std::min<std::int64_t>({w, kSheet - x, kW - dx}) - cx;
      const std::int64_t ch = std::min<std::int64_t>({h, kSheet - y, kH - dy}) - cy;
      // A request that misses the canvas is still stored, with a size of zero or less: dx = 1119
      // gives a width of -31. The last four values bound the destination by the canvas alone,
      // without regard to the sheet's edges.
      out.push_back({sat(x + cx), sat(y + cy), sat(cw), sat(ch), sat(dx + cx), sat(dy + cy), sat(std::max<std::int64_t>(dx, 0)),
                     sat(std::max<std::int64_t>(dy, 0)), sat(std::min<std::int64_t>(dx + w, kW)),
                     sat(std::min<std::int64_t>(dy + h, kH))});
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_BatchCopyPixelsLoop);

}  // namespace
