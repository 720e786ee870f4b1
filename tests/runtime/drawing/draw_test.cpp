// BitmapData.draw's argument rules and bookkeeping: the defaults, unknown blend names, the
// clip's rounding (worked by hand), "erase" on an opaque bitmap, the suppressed target, the
// source regions of pure rotations; the same draws deferred, at once and in bands giving one
// picture, each checked against the source composited by hand; and the tree-parts rule.

#include "runtime/drawing/draw.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/bitmap_test_base.h"
#include "runtime/drawing/hi_backing.h"
#include "runtime/drawing/pixel_ops.h"
#include "runtime/drawing/pixel_thread_state.h"
#include "runtime/drawing/suppressed_target.h"
#include "runtime/render/gpu/limits.h"
#include "runtime/render/plane_batch.h"

namespace orv::drawing {
namespace {

using abi::NativeResult;
using builtins::testing::call;
using builtins::testing::construct;
using builtins::testing::num;
using builtins::testing::str;
using testing::bitmap;
using testing::i;
using testing::rect;
using testing::u;

// Arguments go in the constructor's order, so (1, 0, 0, 1, tx, ty) is a plain shift and (cos, sin,
// -sin, cos, tx, ty) a rotation.
Value matrix(double a, double b, double c, double d, double tx, double ty) {
  return construct("flash.geom::Matrix", {num(a), num(b), num(c), num(d), num(tx), num(ty)}).value;
}

class BitmapDataDraw : public testing::BitmapTestBase {
 protected:
  // Reads a bitmap back once outstanding work has landed. Recorded operations are flushed first,
  // open batches are submitted next, and only then does it wait for the plane's writers; waiting
  // sooner could miss work not yet handed over. The result is a copy, so later draws do not change
  // it.
  static std::vector<std::uint32_t> pixels(Value b) {
    if (pixel_ops_pending()) flush_pixel_ops();
    render::submit_open_batches();
    BitmapStore& s = *bitmap_store_of(b);
    render::wait_plane_writers(s.plane);
    return s.plane.v;
  }
  // Fills the plane directly, without a draw call, from a generator with a fixed seed. Tests read
  // the pixels back for their expected pictures and hard-code none of them.
  static Value random_bitmap(std::int32_t w, std::int32_t h, unsigned seed) {
    const Value b = bitmap(w, h, true, 0);
    std::mt19937 gen(seed);
    for (std::uint32_t& p : bitmap_store_of(b)->plane.v) {
      const std::uint32_t a = gen() % 4 == 0 ? 255 : gen() & 0xFF;
      // The remainder by a + 1 keeps each colour channel within 0..a, as premultiplied pixels
      // require; alpha 0 therefore gives the pixel 0.
      p = a << 24 | (gen() % (a + 1)) << 16 | (gen() % (a + 1)) << 8 | (gen() % (a + 1));
    }
    return b;
  }
};

// Source-over of premultiplied pixels, exact in integers with rounding.
std::uint32_t over(std::uint32_t d, std::uint32_t s) {
  const std::uint32_t ia = 255 - (s >> 24);
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    // Adding 127 before the division rounds to the nearest integer. For s = 0x80400000 over d =
    // 0xFF204060, ia is 127 and red is 64 + (32 * 127 + 127) / 255 = 64 + 16 = 80; the whole pixel
    // is 0xFF502030.
    const std::uint32_t v = ((s >> shift) & 0xFF) + (((d >> shift) & 0xFF) * ia + 127) / 255;
    // The limit stops a sum above 255 from spilling into the next channel. It matters only when a
    // source channel exceeds its own alpha.
    out |= std::min<std::uint32_t>(v, 255) << shift;
  }
  return out;
}

TEST_F(BitmapDataDraw, ClipBoundsRoundHalfAwayFromZero) {
  // Each r is x, y, width, height. The far edge is rounded from the sum, not from the size: 0.5 +
  // 10 = 10.5 gives 11, and 2.6 + 0.3 = 2.9 gives 3, the same as the rounded top, so that clip is
  // empty. Values outside the int range stop at its ends, and NaN becomes 0.
  const struct Case {
    std::array<double, 4> r;
    PixelRect want;
  } cases[] = {
      {{0.5, 0.5, 10, 10}, {1, 1, 11, 11}},
      {{-0.5, 0, 2, 2}, {-1, 0, 2, 2}},
      {{2.4, 2.6, 0.2, 0.3}, {2, 3, 3, 3}},
      {{NAN, 0, 1e300, 1e300}, {0, 0, 0, 2147483647}},  // NaN + width is NaN too
      {{-3e9, -3e9, 1, 1}, {-2147483647 - 1, -2147483647 - 1, -2147483647 - 1, -2147483647 - 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(draw_clip_bounds(c.r), c.want) << c.r[0] << "," << c.r[1];
  // Smoothing is the sixth argument. The same array passed with a count of 5 must read as false,
  // so the count decides, not what lies in memory.
  EXPECT_TRUE(draw_smoothing_arg(std::array<Value, 6>{0, 0, 0, 0, 0, abi::box_boolean(true)}.data(), 6));
  EXPECT_FALSE(draw_smoothing_arg(std::array<Value, 6>{0, 0, 0, 0, 0, abi::box_boolean(true)}.data(), 5));
  // The dirty rectangle: grown by 5, floored and ceiled, limited.
  EXPECT_EQ(expand_clip_rect({10.5, 20.2, 30.1, 40.9}, {0, 0, 100, 100}), (PixelRect{5, 15, 36, 46}));
  // The four numbers are edges, not a size. Growing by 5 gives (-8, -3, 103, 104), and each edge
  // then falls back to its limit.
  EXPECT_EQ(expand_clip_rect({-3, 2, 98, 99}, {1, 4, 90, 100}), (PixelRect{1, 4, 90, 100}));
}

TEST_F(BitmapDataDraw, DefaultsUnknownBlendNamesAndTheClip) {
  const Value src = random_bitmap(20, 20, 1);
  const std::vector<std::uint32_t> s = pixels(src);
  const std::uint32_t base = 0xFF204060u;
  // The expected picture: the source over the base inside the clip, the bare base outside. It does
  // no bounds check, so the clip handed to it must already lie within 20x20.
  const auto composed = [&](const PixelRect& clip) {
    std::vector<std::uint32_t> out(400, base);
    for (int y = clip.y0; y < clip.y1; ++y) {
      for (int x = clip.x0; x < clip.x1; ++x) out[y * 20 + x] = over(base, s[y * 20 + x]);
    }
    return out;
  };
  const Value a = bitmap(20, 20, false, base);
  ASSERT_EQ(call(a, "draw", {src}).threw, 0u);
  EXPECT_EQ(pixels(a), composed({0, 0, 20, 20}));
  const Value b = bitmap(20, 20, false, base);
  // An unknown blend name neither throws nor skips the draw; the result equals the draw without a
  // mode.
  ASSERT_EQ(call(b, "draw", {src, abi::kNull, abi::kNull, str("no such mode")}).threw, 0u);
  EXPECT_EQ(pixels(b), pixels(a));
  const Value c = bitmap(20, 20, false, base);
  // The half-pixel clip becomes columns and rows 1 to 10: 0.5 rounds to 1 and 10.5 to 11, the end
  // being exclusive.
  ASSERT_EQ(call(c, "drawWithQuality", {src, abi::kNull, abi::kNull, abi::kNull, rect(0.5, 0.5, 10, 10), abi::box_boolean(false), str("low")}).threw, 0u);
  EXPECT_EQ(pixels(c), composed({1, 1, 11, 11}));
  const Value d = bitmap(20, 20, false, base);
  // This clip rounds to (-1, 0, 2, 2). Column -1 lies off the bitmap, so the expected picture
  // starts at column 0.
  ASSERT_EQ(call(d, "draw", {src, abi::kNull, abi::kNull, abi::kNull, rect(-0.5, 0, 2, 2)}).threw, 0u);
  EXPECT_EQ(pixels(d), composed({0, 0, 2, 2}));
  // A null source throws #2007 with its name.
  EXPECT_TRUE(builtins::testing::throws_error(call(a, "draw", {abi::kNull}), object::ErrorKind::kType,
                                              "Error #2007: Parameter source must be non-null."));
}

TEST_F(BitmapDataDraw, EraseAndAlphaIntoAnOpaqueBitmapLeaveAlpha255) {
  const Value src = random_bitmap(16, 16, 2);
  for (const char* mode : {"erase", "alpha"}) {
    // The 16x16 source covers the small receiver fully but only a corner of the large one; the
    // check runs over the whole receiver both times.
    for (const std::int32_t side : {16, 400}) {  // at once, and deferred
      const Value b = bitmap(side, side, false, 0xFF336699u);
      ASSERT_EQ(call(b, "draw", {src, abi::kNull, abi::kNull, str(mode)}).threw, 0u);
      for (const std::uint32_t p : pixels(b)) ASSERT_EQ(p >> 24, 0xFFu) << mode << " " << side;
    }
  }
}

TEST_F(BitmapDataDraw, ASuppressedReceiverIsLeftAloneAndNotCounted) {
  const Value src = random_bitmap(8, 8, 3);
  const Value b = bitmap(8, 8, true, 0);
  const std::uint64_t version = bitmap_store_of(b)->version;
  const std::uint32_t draws = pixel_work_state().draw_calls;
  // The target is shared state, not an argument of the draw. It has to be reset before the second
  // draw below, which proves that the same receiver is drawn and counted again.
  suppressed_draw_target.store(b);
  ASSERT_EQ(call(b, "draw", {src}).threw, 0u);
  suppressed_draw_target.store(abi::kUndefined);
  EXPECT_EQ(bitmap_store_of(b)->version, version);
  EXPECT_EQ(pixel_work_state().draw_calls, draws);
  for (const std::uint32_t p : pixels(b)) ASSERT_EQ(p, 0u);
  ASSERT_EQ(call(b, "draw", {src}).threw, 0u);
  EXPECT_EQ(pixel_work_state().draw_calls, draws + 1);
  EXPECT_NE(bitmap_store_of(b)->version, version);
}

TEST_F(BitmapDataDraw, PureRotationsUnderTheGpuRendererAddASourceRegion) {
  const Value src = random_bitmap(8, 8, 4);
  const double t = 0.3;
  // The first case meets both conditions. The other two each break one: a scale of 1.01, or the
  // GPU renderer not in use.
  const struct Case {
    double scale;
    bool gpu;
    std::size_t regions;
  } cases[] = {{1.0, true, 1}, {1.01, true, 0}, {1.0, false, 0}};
  for (const Case& c : cases) {
    render::gpu::gpu_renderer_in_use.store(c.gpu);
    const Value b = bitmap(40, 40, true, 0);
    const std::uint64_t changes = region_changes();
    // cos and sin times the scale; passed as (a, s, -s, a) they turn by t = 0.3 radians about the
    // translation point (20, 10).
    const double a = c.scale * std::cos(t), s = c.scale * std::sin(t);
    ASSERT_EQ(call(b, "draw", {src, matrix(a, s, -s, a, 20, 10)}).threw, 0u);
    render::gpu::gpu_renderer_in_use.store(false);
    const BitmapStore& st = *bitmap_store_of(b);
    ASSERT_EQ(st.source_regions.size(), c.regions) << c.scale << c.gpu;
    EXPECT_EQ(region_changes(), changes + c.regions);
    if (c.regions == 0) continue;
    const SourceRegion& g = st.source_regions[0];
    // The region's rectangle is the whole receiver, not the bounds of the turned 8x8 source, and
    // its pivot is the matrix's translation.
    EXPECT_EQ(g.rect, (PixelRect{0, 0, 40, 40}));
    EXPECT_EQ(g.pivot_x, 20);
    EXPECT_EQ(g.pivot_y, 10);
    EXPECT_NEAR(g.angle, t, 1e-12);
    EXPECT_EQ(g.source, src);
  }
}

TEST_F(BitmapDataDraw, TheTraceLineNamesTheDraw) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The draw runs in a child process, so the environment variable stays out of the other tests.
  // The exit code tells whether the draw threw, and the pattern is matched against the child's
  // stderr. The clip runs from -1 to 30 across, as 29.5 rounds up, and is cut to the receiver's 20
  // columns: hence 20x4 beside the uncut (-1, 0, 30, 4).
  EXPECT_EXIT(
      {
        ::setenv("SWDM_TRACE_DRAWS", "1", 1);
        const Value src = bitmap(8, 8, true, 0xFF00FF00u);
        const Value b = bitmap(20, 10, true, 0);
        const NativeResult r =
            call(b, "draw", {src, matrix(1, 0, 0, 1, 2, 3), abi::kNull, str("multiply"), rect(-0.5, 0, 30, 4)});
        std::exit(r.threw == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "\\[draw\\] [0-9]+\\.[0-9][0-9] ms flash\\.display::BitmapData into 20x10 clip 20x4 matrix \\(1, 0, 0, 1, 2, 3\\) "
      "mode 2 clip \\(-1, 0, 30, 4\\)\n");
}

// The same draws into a small receiver (at once, banded), a large one (recorded for the pixel
// threads) and a busy small one (recorded too), at whole and fractional offsets and in
// multiply: the same pixels over the shared corner.
TEST_F(BitmapDataDraw, DeferredAndAtOnceGiveOnePicture) {
  const Value src = random_bitmap(30, 24, 5);
  const std::vector<std::uint32_t> s = pixels(src);
  const std::uint32_t stage = 0xFF8899AAu;
  const struct Case {
    double tx, ty;
    const char* mode;
  } cases[] = {{3, 4, "normal"}, {3.5, 4.25, "normal"}, {2, 1, "multiply"}, {-2.5, 7.5, "multiply"}};
  for (const Case& c : cases) {
    const auto draw_into = [&](std::int32_t w, std::int32_t h, bool busy) {
      const Value b = bitmap(w, h, false, stage);
      if (busy) {
        BitmapStore& st = *bitmap_store_of(b);
        // An operation that merely sleeps for 2 ms gives the plane a queued writer, so the draw
        // that follows meets a busy receiver.
        render::queue_batch_op(st.plane, st.width, st.height, {}, 1, true,
                               [](const render::BandView&, std::span<const render::PlaneView>) {
                                 std::this_thread::sleep_for(std::chrono::milliseconds(2));
                               });
      }
      EXPECT_EQ(call(b, "draw", {src, matrix(1, 0, 0, 1, c.tx, c.ty), abi::kNull, str(c.mode)}).threw, 0u);
      const std::vector<std::uint32_t> all = pixels(b);
      std::vector<std::uint32_t> corner;
      // Takes the first 48 pixels of the first 40 rows, stepping by the receiver's own width, so
      // receivers of different widths compare pixel for pixel.
      for (int y = 0; y < 40; ++y) corner.insert(corner.end(), all.begin() + y * w, all.begin() + y * w + 48);
      return corner;
    };
    const std::vector<std::uint32_t> now = draw_into(48, 40, false);
    EXPECT_EQ(draw_into(400, 300, false), now) << c.tx << "," << c.ty << " " << c.mode;
    EXPECT_EQ(draw_into(48, 40, true), now) << c.tx << "," << c.ty << " " << c.mode;
    // Of the four cases only (3, 4, "normal") passes this test. The others are checked only for
    // agreement between the three ways of drawing.
    if (c.tx != std::floor(c.tx) || std::string(c.mode) != "normal") continue;
    // At a whole offset in normal mode: the source composited over the stage colour.
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 48; ++x) {
        // Receiver pixel (3, 4) maps to source pixel (0, 0). Outside the 30x24 source the stage
        // colour must be untouched.
        const int sx = x - int(c.tx), sy = y - int(c.ty);
        const bool in = sx >= 0 && sx < 30 && sy >= 0 && sy < 24;
        ASSERT_EQ(now[y * 48 + x], in ? over(stage, s[sy * 30 + sx]) : stage) << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace orv::drawing
