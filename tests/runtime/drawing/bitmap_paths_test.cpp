// floodFill against a plain breadth-first fill, and the same operations through every path the
// pixel work can take: at once, behind busy planes, and with or without the pixel threads (the
// last set by the ctest entries' environment).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <random>
#include <thread>
#include <vector>

#include "runtime/drawing/bitmap_test_base.h"
#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/install.h"
#include "runtime/drawing/pixel_thread_state.h"
#include "runtime/flash/display_content.h"
#include "runtime/flash/installer.h"
#include "runtime/builtins/installer.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/memory/gc_config.h"
#include "runtime/memory/gc_sweep.h"
#include "runtime/object/heap.h"
#include "runtime/render/plane_batch.h"
#include "runtime/render/work_queue.h"
#include "runtime/startup/mem_report.h"

namespace orv::drawing {
namespace {

using abi::NativeResult;
using builtins::testing::call;
using builtins::testing::construct;
using builtins::testing::num;

using testing::bitmap;
using testing::i;
using testing::rect;
using testing::u;

// Drives BitmapData through its script methods and compares the stored pixels with a simple
// reference, or with the same calls made under other conditions. Pixel work may wait in an open
// batch or run as a job, so tests that queue work submit the open batches first, then wait for the
// plane's writers, and then read the plane. One helper puts a sleeping job on a plane so that
// later operations find it busy. The later tests check that planes outlive the jobs reading them,
// that held bytes are counted back, and that frame upkeep starts queued work.
class BitmapPathsTest : public testing::BitmapTestBase {
 protected:
  static std::vector<std::uint32_t> pixels(Value b) {
    BitmapStore& s = *bitmap_store_of(b);
    render::wait_plane_writers(s.plane);
    return s.plane.v;
  }
};

// The 4-connected region of the start's stored value, breadth first over a copy.
struct Reference {
  std::vector<std::uint32_t> plane;
  // Half-open: x1 and y1 lie one past the last filled pixel. Filling (2,3) and (3,3) gives 2, 3,
  // 4, 4.
  PixelRect box;
};
Reference reference_fill(std::vector<std::uint32_t> p, std::int32_t w, std::int32_t h, std::int32_t x,
                         std::int32_t y, std::uint32_t to) {
  // Read before the start pixel is overwritten. The new value must differ from it, otherwise
  // filled pixels would still match and be queued without end.
  const std::uint32_t from = p[static_cast<std::size_t>(y * w + x)];
  PixelRect box{x, y, x + 1, y + 1};
  std::deque<std::pair<std::int32_t, std::int32_t>> q{{x, y}};
  p[static_cast<std::size_t>(y * w + x)] = to;
  while (!q.empty()) {
    const auto [cx, cy] = q.front();
    q.pop_front();
    box = {std::min(box.x0, cx), std::min(box.y0, cy), std::max(box.x1, cx + 1), std::max(box.y1, cy + 1)};
    const std::pair<std::int32_t, std::int32_t> next[] = {{cx + 1, cy}, {cx - 1, cy}, {cx, cy + 1}, {cx, cy - 1}};
    for (const auto& [nx, ny] : next) {
      if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
      std::uint32_t& v = p[static_cast<std::size_t>(ny * w + nx)];
      if (v != from) continue;
      // Recoloured when queued and not when taken out, so a pixel reached from several neighbours
      // enters the queue once.
      v = to;
      q.push_back({nx, ny});
    }
  }
  return {std::move(p), box};
}

void check_flood(Value b, std::int32_t x, std::int32_t y, std::uint32_t to) {
  BitmapStore& s = *bitmap_store_of(b);
  const auto w = static_cast<std::int32_t>(s.width), h = static_cast<std::int32_t>(s.height);
  // Computed before the call, which changes the plane. The reference writes the colour as given,
  // so it must be opaque: with a lower alpha the stored premultiplied value could differ from the
  // argument.
  const Reference want = reference_fill(s.plane.v, w, h, x, y, to);
  // Restarts the dirty tracking at the current version, so the single rectangle expected below can
  // come from this fill alone.
  s.dirty_base = s.version;
  s.dirty_rects.clear();
  ASSERT_EQ(call(b, "floodFill", {i(x), i(y), u(to)}).threw, 0u);
  EXPECT_TRUE(s.plane.v == want.plane) << w << "x" << h;
  ASSERT_EQ(s.dirty_rects.size(), 1u);
  EXPECT_EQ(s.dirty_rects[0], want.box);
}

TEST_F(BitmapPathsTest, FloodFillMatchesBreadthFirst) {
  std::mt19937 rng(45);
  const std::int32_t sizes[][2] = {{1, 1}, {7, 5}, {64, 64}, {300, 17}, {512, 512}};
  for (const auto& [w, h] : sizes) {
    const Value b = bitmap(w, h, false, 0xFF000000);
    BitmapStore& s = *bitmap_store_of(b);
    std::bernoulli_distribution wall(0.4);
    // Written straight into the plane, about 40 percent white. The start point may land on either
    // colour, so white regions get filled too.
    for (std::uint32_t& p : s.plane.v) p = wall(rng) ? 0xFFFFFFFFu : 0xFF000000u;
    const std::int32_t x = std::uniform_int_distribution<std::int32_t>(0, w - 1)(rng);
    const std::int32_t y = std::uniform_int_distribution<std::int32_t>(0, h - 1)(rng);
    check_flood(b, x, y, 0xFF00FF00);
  }
  // A one-pixel corridor spiralling inward over 64 x 64 = 4096 pixels.
  const std::int32_t n = 64;
  const Value b = bitmap(n, n, false, 0xFFFFFFFF);
  BitmapStore& s = *bitmap_store_of(b);
  std::int32_t x0 = 0, y0 = 0, x1 = n - 1, y1 = n - 1;
  while (x0 <= x1 && y0 <= y1) {
    for (std::int32_t x = x0; x <= x1; ++x) s.plane.v[static_cast<std::size_t>(y0 * n + x)] = 0xFF000000;
    for (std::int32_t y = y0; y <= y1; ++y) s.plane.v[static_cast<std::size_t>(y * n + x1)] = 0xFF000000;
    for (std::int32_t x = x0; x <= x1; ++x) s.plane.v[static_cast<std::size_t>(y1 * n + x)] = 0xFF000000;
    // Starts two rows down, which leaves the pixel below the ring's corner white and keeps the
    // ring from closing on itself.
    for (std::int32_t y = y0 + 2; y <= y1; ++y) s.plane.v[static_cast<std::size_t>(y * n + x0)] = 0xFF000000;
    // Joins this ring to the next. For the outer ring the left side ends at (0,2), this pixel is
    // (1,2), and the next ring begins at (2,2).
    if (x0 + 2 <= x1) s.plane.v[static_cast<std::size_t>((y0 + 2) * n + x0 + 1)] = 0xFF000000;
    x0 += 2, y0 += 2, x1 -= 2, y1 -= 2;
  }
  check_flood(b, 0, 0, 0xFF0000FF);
}

// Keeps the plane busy for a while with a job that writes nothing.
void keep_busy(Value b) {
  BitmapStore& s = *bitmap_store_of(b);
  render::queue_batch_op(s.plane, s.width, s.height, {}, 1, true,
                         [](const render::BandView&, std::span<const render::PlaneView>) {
                           std::this_thread::sleep_for(std::chrono::milliseconds(5));
                         });
  // Handed on at once, so that the operation that follows meets a plane with a job under way and
  // not just an open batch.
  render::submit_open_batches();
}

// The planes of a pool of bitmaps after one seeded sequence of operations.
std::vector<std::vector<std::uint32_t>> run_sequence(bool busy) {
  std::vector<Value> pool;
  for (std::int32_t k = 0; k < 4; ++k) {
    // Sizes run from 40 x 30 to 64 x 42, and every second bitmap is transparent. The fill colour
    // wraps at 32 bits: for k = 1 it is 0x00804020.
    pool.push_back(construct("flash.display::BitmapData",
                             {i(40 + 8 * k), i(30 + 4 * k), abi::box_boolean(k % 2 == 0), u(0x80402010u * (k + 1))})
                       .value);
  }
  // A fixed seed, so the idle and the busy run make the same calls with the same arguments.
  std::mt19937 rng(7);
  const auto pick = [&rng](std::int32_t lo, std::int32_t hi) {
    return std::uniform_int_distribution<std::int32_t>(lo, hi)(rng);
  };
  for (int step = 0; step < 120; ++step) {
    const std::size_t which = static_cast<std::size_t>(pick(0, 3));
    Value b = pool[which];
    // Draws nothing from the generator, which keeps the two runs in step.
    if (busy) keep_busy(b);
    const auto color = static_cast<std::uint32_t>(rng());
    switch (pick(0, 6)) {
      case 0:
        // Rectangles may start outside the bitmap, reach past it or have a negative size, so
        // clipping is part of the comparison.
        EXPECT_EQ(call(b, "fillRect", {rect(pick(-10, 50), pick(-10, 40), pick(-5, 60), pick(-5, 50)), u(color)}).threw, 0u);
        break;
      case 1:
        EXPECT_EQ(call(b, "setPixel", {i(pick(-2, 70)), i(pick(-2, 50)), u(color)}).threw, 0u);
        break;
      case 2:
        EXPECT_EQ(call(b, "setPixel32", {i(pick(-2, 70)), i(pick(-2, 50)), u(color)}).threw, 0u);
        break;
      case 3: {
        const Value ct = construct("flash.geom::ColorTransform",
                                   {num(0.5), num(1.2), num(0.9), num(0.8), num(10), num(-20), num(5), num(3)})
                             .value;
        EXPECT_EQ(call(b, "colorTransform", {rect(pick(-10, 30), pick(-10, 30), pick(0, 80), pick(0, 60)), ct}).threw, 0u);
        break;
      }
      case 4:
        EXPECT_EQ(call(b, "scroll", {i(pick(-5, 5)), i(pick(-5, 5))}).threw, 0u);
        break;
      case 5:
        // The point stays within 40 x 30, the smallest size in the pool, so it lies inside
        // whichever bitmap was picked.
        EXPECT_EQ(call(b, "floodFill", {i(pick(0, 39)), i(pick(0, 29)), u(color)}).threw, 0u);
        break;
      default:
        // Replaces a slot with a clone of any slot, itself included. The source may still have
        // jobs pending, and later steps then work on the copy.
        pool[which] = call(pool[static_cast<std::size_t>(pick(0, 3))], "clone").value;
        break;
    }
  }
  std::vector<std::vector<std::uint32_t>> out;
  for (Value b : pool) {
    BitmapStore& s = *bitmap_store_of(b);
    // The last steps may have left work in an open batch, so it is submitted before the wait and
    // the read.
    render::submit_open_batches();
    render::wait_plane_writers(s.plane);
    out.push_back(s.plane.v);
  }
  return out;
}

TEST_F(BitmapPathsTest, BusyAndIdlePlanesGiveTheSamePixels) {
  EXPECT_TRUE(run_sequence(false) == run_sequence(true));
}

TEST_F(BitmapPathsTest, CloneOfAPlaneWithPendingWritersShowsThem) {
  const Value b = bitmap(600, 400, true, 0);
  keep_busy(b);
  ASSERT_EQ(call(b, "fillRect", {rect(0, 0, 600, 400), u(0xFF112233)}).threw, 0u);
  // Makes sure the case under test really occurs: with an idle plane the clone would be a plain
  // copy.
  ASSERT_TRUE(render::plane_has_pending_work(bitmap_store_of(b)->plane.pending));
  const Value c = call(b, "clone").value;
  render::submit_open_batches();
  EXPECT_EQ(pixels(c).back(), 0xFF112233u);
}

// The clone's job still reads the source's plane when the source's pixels are dropped; the
// buffer must outlive it (the sanitizer builds catch a read of freed pixels).
TEST_F(BitmapPathsTest, DroppedPlaneOutlivesTheJobsThatReadIt) {
  const Value b = bitmap(700, 500, true, 0xFF445566);
  keep_busy(b);
  const Value c = call(b, "clone").value;
  render::submit_open_batches();
  // Drops the source while the clone's job may still be waiting behind the sleeping one.
  ASSERT_EQ(call(b, "dispose").threw, 0u);
  BitmapStore* dropped = bitmap_store_of(c);
  const Value small = construct("flash.display::BitmapData", {i(10), i(10)}).value;
  const std::uint64_t before = bitmap_bytes_held();
  ASSERT_EQ(call(small, "dispose").threw, 0u);
  // A 10 x 10 bitmap holds 4 bytes per pixel, 400 in all. The count was taken after the large
  // source was disposed, so just the small one changes it.
  EXPECT_EQ(bitmap_bytes_held(), before - 400);
  const std::vector<std::uint32_t> got = pixels(c);
  EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](std::uint32_t p) { return p == 0xFF445566u; }));
  EXPECT_EQ(dropped->width, 700u);
}

// The same through the Collector: the source is collected while the clone's job reads it, its
// held bytes are given back and the made count starts again.
TEST_F(BitmapPathsTest, CollectedBitmapFreesItsPlaneAfterItsReaders) {
  memory::collector_config().serial = true;
  // The source is named only inside the lambda, so no variable of the test refers to it once the
  // clone is returned.
  const Value c = [] {
    const Value b = construct("flash.display::BitmapData", {i(700), i(500), abi::box_boolean(true), u(0xFF445566)}).value;
    keep_busy(b);
    return call(b, "clone").value;
  }();
  // Bound to a global so that the collection finds the clone reachable and takes just the source.
  builtins::bind_global(object::intern_str("heldClone"), object::NS_PUBLIC, c);
  render::submit_open_batches();
  const std::uint64_t held = bitmap_bytes_held();
  ASSERT_TRUE(memory::collect().has_value());
  memory::finish_sweep(true);
  memory::wait_for_gc_free();
  // The source's 700 x 500 pixels at 4 bytes each, 1,400,000 bytes. The clone's own plane stays
  // counted.
  EXPECT_EQ(bitmap_bytes_held(), held - 4 * 700 * 500);
  EXPECT_EQ(bitmap_bytes_made(), 0u);
  const std::vector<std::uint32_t> got = pixels(c);
  EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](std::uint32_t p) { return p == 0xFF445566u; }));
  // The serial setting is shared state, so the configuration is read from the switches again for
  // the tests that follow.
  memory::collector_config() = memory::config_from_switches();
}

TEST_F(BitmapPathsTest, FrameUpkeepHandsTheOpenBatchOn) {
  const Value b = bitmap(500, 400, true, 0xFF808080);
  // An alpha multiplier of 0 turns each pixel into 0, since stored colours are premultiplied.
  const Value ct = construct("flash.geom::ColorTransform", {num(1), num(1), num(1), num(0)}).value;
  ASSERT_EQ(call(b, "colorTransform", {rect(0, 0, 500, 400), ct}).threw, 0u);
  BitmapStore& s = *bitmap_store_of(b);
  // Without the pixel threads the call has already done its work, so there is no batch to hand on
  // and the result is checked at once.
  if (!render::async_pixels_enabled()) {
    EXPECT_EQ(s.plane.v[0], 0u);
    return;
  }
  EXPECT_TRUE(render::has_open_batches());
  const std::uint64_t frame = pixel_work_state().frame;
  pixel_work_upkeep();
  EXPECT_FALSE(render::has_open_batches());
  EXPECT_EQ(pixel_work_state().frame, frame + 1);
  // Its job runs without a wait.
  for (int k = 0; k < 2000 && render::plane_has_pending_work(s.plane.pending); ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(render::plane_has_pending_work(s.plane.pending));
  EXPECT_EQ(s.plane.v[0], 0u);
}

}  // namespace
}  // namespace orv::drawing
