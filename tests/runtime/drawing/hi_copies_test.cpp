// The high-resolution copy kept in step by every writer: after random sequences of fillRect,
// setPixel32, colorTransform, scroll and clone over bitmaps with copies at whole scales, with
// nearest refreshes, each copy pixel equals the logical pixel it lies over
// (copy (x, y) = logical (floor(x / s), floor(y / s))), with idle and with busy planes; the
// ctest entries repeat it with one and four render threads and with the pixel threads off.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/bitmap_test_base.h"
#include "runtime/drawing/hi_backing.h"
#include "runtime/drawing/pixel_ops.h"
#include "runtime/files/settings.h"
#include "runtime/render/plane_batch.h"

namespace orv::drawing {
namespace {

using builtins::testing::call;
using builtins::testing::construct;
using builtins::testing::num;
using testing::i;
using testing::rect;
using testing::u;

// Checks that a bitmap's high-resolution copy follows the writes made to the bitmap, or is dropped
// when it cannot. give_copy attaches a copy, keep_busy leaves a slow writer on a plane, and
// copy_mismatches drains pending work before it compares the two planes. The random test chains
// these over a pool of four bitmaps, while the last test follows a fractional scale and the count
// of held bytes. The fixture switches the shared lanczos setting off for each test and on again
// afterwards.
class BitmapDataCopiesInStep : public testing::BitmapTestBase {
 protected:
  void SetUp() override {
    BitmapTestBase::SetUp();
    // Filtered resampling would mix neighbouring pixels, and a copy pixel could then differ from
    // the logical pixel under it without any writer being wrong.
    files::settings().lanczos.store(false);
  }
  void TearDown() override {
    files::settings().lanczos.store(true);
    BitmapTestBase::TearDown();
  }
};

void give_copy(Value b, std::uint32_t scale) {
  BitmapStore& s = *bitmap_store_of(b);
  auto hi = std::make_unique<HiBacking>();
  hi->width = s.width * scale;
  hi->height = s.height * scale;
  hi->scale_x = hi->scale_y = scale;
  hi->plane = render::PlaneBuffer{render::PixelVector(std::uint64_t{hi->width} * hi->height, 0)};
  adopt_hi_backing(s, std::move(hi));
  // The new plane holds only zeros, so the whole logical area is drawn into it here; without this
  // the copy would start out of step.
  draw_resampled(s, {0, 0, static_cast<std::int32_t>(s.width), static_cast<std::int32_t>(s.height)});
}

// The queued operation only sleeps for 300 microseconds and changes no pixels, so a write issued
// right after it can meet a plane whose writer has not finished.
void keep_busy(render::PlaneBuffer& plane, std::uint32_t w, std::uint32_t h) {
  render::queue_batch_op(plane, w, h, {}, 1, true, [](const render::BandView&, std::span<const render::PlaneView>) {
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  });
  render::submit_open_batches();
}

// How many copy pixels differ from the logical pixel under them.
std::uint64_t copy_mismatches(Value b) {
  // Order matters: queued pixel operations are flushed first, open batches submitted next, and
  // only then are both planes waited for, so the comparison reads finished pixels.
  if (pixel_ops_pending()) flush_pixel_ops();
  render::submit_open_batches();
  BitmapStore& s = *bitmap_store_of(b);
  // A missing copy gives the largest count instead of 0, so a copy dropped by mistake fails the
  // test.
  if (!s.hi) return ~std::uint64_t{0};
  render::wait_plane_writers(s.plane);
  render::wait_plane_writers(s.hi->plane);
  // The cast is exact only for whole scales; 1.5 would become 1 and the division below would run
  // past the logical width.
  const auto k = static_cast<std::uint32_t>(s.hi->scale_x);
  std::uint64_t bad = 0;
  for (std::uint32_t y = 0; y < s.hi->height; ++y) {
    for (std::uint32_t x = 0; x < s.hi->width; ++x) {
      // At scale 3 on a 48-wide bitmap, copy pixel (7, 4) is index 4 * 144 + 7 = 583 and is
      // compared with logical (2, 1), index 50.
      bad += s.hi->plane.v[std::size_t(y) * s.hi->width + x] != s.plane.v[std::size_t(y / k) * s.width + x / k];
    }
  }
  return bad;
}

TEST_F(BitmapDataCopiesInStep, RandomWritesKeepEveryCopyOverItsLogicalPixels) {
  for (const bool busy : {false, true}) {
    std::vector<Value> pool;
    for (std::int32_t k = 0; k < 4; ++k) {
      // Sizes run from 40x30 to 64x42, and the colour product wraps at 32 bits: for k = 1 it is
      // 0x00804020.
      pool.push_back(construct("flash.display::BitmapData",
                               {i(40 + 8 * k), i(30 + 4 * k), abi::box_boolean(k % 2 == 0), u(0x80402010u * (k + 1))})
                         .value);
      give_copy(pool.back(), k % 2 == 0 ? 2 : 3);
    }
    std::mt19937 rng(busy ? 11 : 12);
    const auto pick = [&rng](std::int32_t lo, std::int32_t hi) {
      return std::uniform_int_distribution<std::int32_t>(lo, hi)(rng);
    };
    for (int step = 0; step < 150; ++step) {
      const std::size_t which = static_cast<std::size_t>(pick(0, 3));
      Value b = pool[which];
      if (busy) {
        BitmapStore& s = *bitmap_store_of(b);
        keep_busy(s.plane, s.width, s.height);
        if (s.hi && pick(0, 1) == 0) keep_busy(s.hi->plane, s.hi->width, s.hi->height);
      }
      const auto color = static_cast<std::uint32_t>(rng());
      switch (pick(0, 5)) {
        case 0:
        case 1:
          ASSERT_EQ(call(b, "fillRect", {rect(pick(-10, 50), pick(-10, 40), pick(-5, 60), pick(-5, 50)),
                                         u(pick(0, 3) == 0 ? 0 : color)})
                        .threw,
                    0u);
          break;
        case 2:
          ASSERT_EQ(call(b, "setPixel32", {i(pick(-2, 70)), i(pick(-2, 50)), u(color)}).threw, 0u);
          break;
        case 3: {
          const Value ct = construct("flash.geom::ColorTransform",
                                     {num(0.5), num(1.2), num(0.9), num(0.8), num(10), num(-20), num(5), num(3)})
                               .value;
          ASSERT_EQ(call(b, "colorTransform", {rect(pick(-10, 30), pick(-10, 30), pick(0, 80), pick(0, 60)), ct}).threw,
                    0u);
          break;
        }
        case 4:
          ASSERT_EQ(call(b, "scroll", {i(pick(-5, 5)), i(pick(-5, 5))}).threw, 0u);
          break;
        default:
          // The slot takes over the clone's size and scale, and the clone needs a copy of its own
          // to pass the final check.
          pool[which] = call(pool[static_cast<std::size_t>(pick(0, 3))], "clone").value;
          break;
      }
    }
    for (std::size_t k = 0; k < pool.size(); ++k) EXPECT_EQ(copy_mismatches(pool[k]), 0u) << busy << " " << k;
  }
}

TEST_F(BitmapDataCopiesInStep, AScrollThatIsNotWholeOnTheCopyDropsIt) {
  const Value b = construct("flash.display::BitmapData", {i(10), i(10)}).value;
  BitmapStore& s = *bitmap_store_of(b);
  auto hi = std::make_unique<HiBacking>();
  hi->width = hi->height = 15;  // 1.5: a scroll by 1 is 1.5 copy pixels
  hi->scale_x = hi->scale_y = 1.5;
  hi->plane = render::PlaneBuffer{render::PixelVector(225, 0)};
  adopt_hi_backing(s, std::move(hi));
  // Taken after adoption, so it already includes this copy's 225 pixels of 4 bytes, the 900 bytes
  // that must be gone at the end.
  const std::uint64_t held = hi_bytes_held();
  ASSERT_EQ(call(b, "scroll", {i(2), i(0)}).threw, 0u);  // 3 copy pixels: kept
  EXPECT_NE(s.hi, nullptr);
  ASSERT_EQ(call(b, "scroll", {i(1), i(0)}).threw, 0u);
  EXPECT_EQ(s.hi, nullptr);
  EXPECT_EQ(hi_bytes_held(), held - 4 * 225);
}

}  // namespace
}  // namespace orv::drawing
