/*
 * Runs a bitmap's applyFilter and generateFilterRect as a script would and compares the resulting
 * pixels exactly with buffers the tests filter themselves. Those reference buffers go through
 * render::apply_filter as well, so what is under test is the placement, margins, clipping,
 * shortcuts, threading and errors around a filter, not its arithmetic. A bitmap may also carry a
 * scaled copy in hi, which has to receive the same filter at its own resolution. Planes may still
 * have writers when a call returns, so results are read after wait_plane_writers. Where a call
 * should do nothing, the store's version number shows whether it did.
 */
#include "runtime/drawing/apply_filter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/bitmap_test_base.h"
#include "runtime/drawing/hi_backing.h"
#include "runtime/drawing/pixel_thread_state.h"
#include "runtime/flash/geom.h"
#include "runtime/flash/swf_tags.h"
#include "runtime/render/filter_install.h"
#include "runtime/render/filters.h"
#include "runtime/render/output_scale.h"
#include "runtime/render/work_queue.h"
#include "runtime/startup/switches.h"
#include "support/swf_writer.h"

namespace orv::drawing {
namespace {

using abi::NativeResult;
using builtins::testing::call;
using builtins::testing::construct;
using builtins::testing::num;
using builtins::testing::throws_error;
using object::ErrorKind;
using testing::bitmap;
using testing::i;
using testing::rect;

Value point(double x, double y) { return construct("flash.geom::Point", {num(x), num(y)}).value; }
// The same amount goes to both axes, and q is the number of passes. The margin on each side grows
// with both: 4 with one pass gives 4 pixels, 6 with two passes gives 12.
Value blur(double b, std::int32_t q) { return construct("flash.filters::BlurFilter", {num(b), num(b), i(q)}).value; }

// Swaps red and blue, halves green and sets alpha to 0.5 alpha + 40.
constexpr float kMatrix[20] = {0, 0, 1, 0, 0, 0, 0.5f, 0, 0, 10, 1, 0, 0, 0, 0, 0, 0, 0, 0.5f, 40};
// Adds 255 to alpha and 200 to red: transparent black turns opaque red.
constexpr float kLift[20] = {1, 0, 0, 0, 200, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 255};

// Taking the array by reference to exactly 20 floats makes a matrix of another length a compile
// error. The floats widen to Number without loss, so the script filter starts from the same
// coefficients as render_matrix.
Value color_matrix(const float (&m)[20]) {
  std::vector<Value> items;
  for (const float v : m) items.push_back(num(v));
  const Value array = construct("Array", items).value;
  return construct("flash.filters::ColorMatrixFilter", {array}).value;
}
// The renderer's form of the same coefficients, for the reference runs that bypass the script
// object.
RenderFilter render_matrix(const float (&m)[20]) {
  RenderMatrix r;
  for (int k = 0; k < 20; ++k) r.m[k] = m[k];
  return r;
}

// Fixture whose helpers reach behind the script object to the BitmapStore, so that stored
// premultiplied pixels are compared without the rounding of a getPixel32 read.
class ApplyFilterTest : public testing::BitmapTestBase {
 protected:
  void SetUp() override {
    BitmapTestBase::SetUp();
    render::install_filters();
  }
  // The pointer is dereferenced unchecked, so b has to be a value that owns a store.
  static BitmapStore& store(Value b) { return *bitmap_store_of(b); }
  // Returns the live plane, not a snapshot: a later applyFilter shows through the reference. A
  // test that needs the old pixels copies them into a vector before the call.
  static std::vector<std::uint32_t>& pixels(Value b) {
    render::wait_plane_writers(store(b).plane);
    return store(b).plane.v;
  }
  // Premultiplied random pixels; opaque ones on an opaque bitmap.
  static void randomize(Value b, unsigned seed) {
    std::mt19937 gen(seed);
    const bool opaque = store(b).transparent == 0;
    for (std::uint32_t& p : pixels(b)) {
      const std::uint32_t a = opaque ? 255 : gen() & 0xFF;
      // Taking each channel modulo a + 1 keeps it no larger than alpha, as premultiplied pixels
      // require: a = 3 gives channels 0 to 3, and a = 0 gives a zero pixel. The order of the gen()
      // calls within this expression is unspecified in C++, so no test should expect particular
      // colours from a seed.
      p = a << 24 | (gen() % (a + 1)) << 16 | (gen() % (a + 1)) << 8 | gen() % (a + 1);
    }
  }
  // A failed ASSERT leaves only this helper. The calling test carries on and will usually fail
  // again at its pixel comparison.
  static void apply(Value receiver, Value source, Value r, Value p, Value filter) {
    ASSERT_EQ(call(receiver, "applyFilter", {source, r, p, filter}).threw, 0u);
  }
};

// The test's own padded buffer: source pixels of (sx, sy, sw, sh) placed at (pad, pad) of a
// (sw + 2 pad) square-ish buffer of transparent black, then filtered.
std::vector<std::uint32_t> padded_reference(const std::vector<std::uint32_t>& src, std::uint32_t src_w,
                                            std::uint32_t src_h, int sx, int sy, int sw, int sh, int pad,
                                            const RenderFilter& f) {
  // A 10 x 10 source with pad 4 gives an 18 x 18 buffer.
  const int bw = sw + 2 * pad, bh = sh + 2 * pad;
  std::vector<std::uint32_t> buf(std::size_t(bw) * bh, 0);
  for (int y = 0; y < sh; ++y) {
    for (int x = 0; x < sw; ++x) {
      const int ux = sx + x, uy = sy + y;
      // Pixels beyond the source stay transparent black, so the filter sees the same empty
      // surroundings there as in the padding.
      if (ux < 0 || uy < 0 || ux >= int(src_w) || uy >= int(src_h)) continue;
      buf[std::size_t(y + pad) * bw + x + pad] = src[std::size_t(uy) * src_w + ux];
    }
  }
  // The filter runs in place over the whole buffer, margins included, so the part that bleeds out
  // of the source rectangle is in the result too.
  render::apply_filter(f, buf.data(), bw, bh);
  return buf;
}

TEST_F(ApplyFilterTest, BlurReplacesTheSourceRectangleGrownByItsMargins) {
  // Destination points and source rectangles; the receiver is 30 x 30.
  struct Case {
    // The cases put the margin over the top left corner, over the top edge by one row, over the
    // bottom right corner, and start the source rectangle three columns left of its bitmap.
    int sx, sy, dx, dy;
  } cases[] = {{0, 0, 0, 0}, {5, 7, 12, 3}, {0, 0, 25, 26}, {-3, 2, 1, 1}};
  for (const Case& c : cases) {
    const Value src = bitmap(30, 30), dst = bitmap(30, 30);
    randomize(src, 1);
    randomize(dst, 2);
    // This must be a copy taken before the call, since pixels() refers to the plane the filter is
    // about to change.
    const std::vector<std::uint32_t> before = pixels(dst);
    apply(dst, src, rect(c.sx, c.sy, 10, 10), point(c.dx, c.dy), blur(4, 1));
    const std::vector<std::uint32_t> want =
        padded_reference(pixels(src), 30, 30, c.sx, c.sy, 10, 10, 4, RenderBlur{4, 4, 1});
    const std::vector<std::uint32_t>& got = pixels(dst);
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 30; ++x) {
        // Maps a receiver pixel to its place in the 18 x 18 reference. With dx = 25 the work
        // rectangle starts at column 21, so x = 21 gives bx = 0 and x = 29 gives bx = 8; the
        // remaining nine columns are clipped away.
        const int bx = x - (c.dx - 4), by = y - (c.dy - 4);
        const bool replaced = bx >= 0 && by >= 0 && bx < 18 && by < 18;
        // Inside the work rectangle the old pixel is replaced, not blended over, even where the
        // filter leaves a partly transparent result.
        const std::uint32_t expect = replaced ? want[std::size_t(by) * 18 + bx] : before[std::size_t(y) * 30 + x];
        ASSERT_EQ(got[std::size_t(y) * 30 + x], expect) << x << "," << y << " case " << c.dx << "," << c.dy;
      }
    }
  }
}

TEST_F(ApplyFilterTest, ColourMatrixRowsInPlaceMatchTheGeneralPath) {
  const Value b = bitmap(20, 10, false);
  randomize(b, 3);
  const std::vector<std::uint32_t> before = pixels(b);
  apply(b, b, rect(0, 3, 20, 4), point(0, 3), color_matrix(kMatrix));
  // Rows 3 to 6 of a bitmap 20 wide are the indices 60 to 139.
  std::vector<std::uint32_t> rows(before.begin() + 60, before.begin() + 140);
  render::apply_filter(render_matrix(kMatrix), rows.data(), 20, 4);
  for (std::size_t k = 0; k < before.size(); ++k) {
    const bool in_rows = k >= 60 && k < 140;
    // The matrix alone would turn alpha 255 into about 167 (0.5 * 255 + 40). An opaque receiver
    // keeps alpha at 255 while the colour channels stay as the filter left them.
    ASSERT_EQ(pixels(b)[k], in_rows ? (rows[k - 60] | 0xFF000000u) : before[k]) << k;
  }
  // The same rows through the general path (another source, so not in place).
  const Value other = bitmap(20, 10, false);
  const Value copy = call(b, "clone").value;
  // b has been filtered by now and so has its clone. Putting the old pixels back gives the second
  // run the input the first one had.
  pixels(copy) = before;
  apply(other, copy, rect(0, 3, 20, 4), point(0, 3), color_matrix(kMatrix));
  for (std::size_t k = 60; k < 140; ++k) ASSERT_EQ(pixels(other)[k], pixels(b)[k]) << k;
}

// The whole-plane shortcut and, with SWDM_FILTER_LAYERS in a fresh child, the general path give
// the reference pixels.
class ApplyFilterSwitchTest : public ApplyFilterTest {
 protected:
  void SetUp() override {
    // In this style the child runs the test binary afresh instead of continuing from a fork, so no
    // switch value cached by the parent is carried over. SetUp also runs in that child, before the
    // setenv in the test body, so it must not read any of the switches.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ApplyFilterTest::SetUp();
  }
  // Reports a bool instead of asserting, because a child process can only pass its verdict on as
  // an exit code. Equal sizes, a full source rectangle and a zero point are what qualify the call
  // for the shortcut.
  bool whole_plane_matches() {
    const Value src = bitmap(40, 30), dst = bitmap(40, 30);
    randomize(src, 4);
    randomize(dst, 5);
    apply(dst, src, rect(0, 0, 40, 30), point(0, 0), color_matrix(kMatrix));
    std::vector<std::uint32_t> want = pixels(src);
    render::apply_filter(render_matrix(kMatrix), want.data(), 40, 30);
    return pixels(dst) == want;
  }
  // A blur large enough for the pixel threads (when they run) against the test's reference.
  bool large_blur_matches() {
    const Value src = bitmap(400, 300), dst = bitmap(400, 300);
    randomize(src, 6);
    randomize(dst, 7);
    apply(dst, src, rect(100, 50, 200, 150), point(90, 60), blur(6, 2));
    // Blur 6 with two passes needs a margin of 12, so the reference is 224 x 174.
    const std::vector<std::uint32_t> want =
        padded_reference(pixels(src), 400, 300, 100, 50, 200, 150, 12, RenderBlur{6, 6, 2});
    const std::vector<std::uint32_t>& got = pixels(dst);
    for (int y = 0; y < 174; ++y) {
      for (int x = 0; x < 224; ++x) {
        // The work rectangle starts at (90 - 12, 60 - 12) = (78, 48) and lies wholly inside the
        // bitmap, so no clipping is needed. Pixels around it are not compared here.
        if (got[std::size_t(y + 48) * 400 + x + 78] != want[std::size_t(y) * 224 + x]) return false;
      }
    }
    return true;
  }
};

TEST_F(ApplyFilterSwitchTest, ShortcutsAndThreadsGiveTheReferencePixels) {
  EXPECT_TRUE(whole_plane_matches());
  EXPECT_TRUE(large_blur_matches());
}

// Each switch is read once per process: the child sets it before anything reads it.
TEST_F(ApplyFilterSwitchTest, FilterLayersTakeTheGeneralPath) {
  // The child exits with 0 only if the switch is really seen as present and the pixels match.
  // Without the first condition the test could pass while still taking the shortcut.
  EXPECT_EXIT(
      {
        ::setenv("SWDM_FILTER_LAYERS", "1", 1);
        std::exit(startup::switches::present(startup::Switch::FilterLayers) && whole_plane_matches() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ApplyFilterSwitchTest, WithoutPixelThreadsThePixelsAreTheSame) {
  // async_pixels_enabled() is checked first for the same reason: matching pixels prove nothing
  // about the unthreaded path if the threads are still on.
  EXPECT_EXIT(
      {
        ::setenv("SWDM_NO_ASYNC", "1", 1);
        std::exit(!render::async_pixels_enabled() && large_blur_matches() && whole_plane_matches() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ApplyFilterSwitchTest, TraceLinesNameTheFilterAndTheTime) {
  // The last argument is matched against the child's stderr, so the trace has to go there. The
  // point appears as given, 2.5 and not a truncated 2, same=true follows from the bitmap being its
  // own source, and the time has two decimals. Any text is accepted in the filter's place.
  EXPECT_EXIT(
      {
        ::setenv("SWDM_TRACE_FILTERS", "1", 1);
        const Value b = bitmap(20, 20);
        apply(b, b, rect(0, 0, 10, 10), point(2.5, 3), blur(4, 1));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "\\[filter\\] [^\n]+ rect \\(0,0,10,10\\) to \\(2\\.5,3\\) same=true\n\\[filter\\]   took [0-9]+\\.[0-9][0-9] ms\n");
}

TEST_F(ApplyFilterTest, EmptyAndOutsideRectangles) {
  const Value src = bitmap(30, 30), dst = bitmap(30, 30);
  randomize(src, 8);
  randomize(dst, 9);
  const std::uint64_t version = store(dst).version;
  const std::vector<std::uint32_t> before = pixels(dst);
  // A zero width or a negative height ends the call before it takes a version, so an empty call
  // does not mark the bitmap as changed.
  apply(dst, src, rect(0, 0, 0, 10), point(0, 0), blur(4, 1));
  apply(dst, src, rect(0, 0, 10, -3), point(0, 0), blur(4, 1));
  EXPECT_EQ(store(dst).version, version);
  // Saturated destinations place the work rectangle outside the bitmap without overflowing.
  apply(dst, src, rect(0, 0, 10, 10), point(2147483647.0, 0), blur(4, 1));
  apply(dst, src, rect(0, 0, 10, 10), point(-2147483648.0, -1e300), blur(4, 1));
  EXPECT_EQ(pixels(dst), before);
  // A shadow thrown 1e300 pixels away needs a work rectangle far over the limit: nothing runs.
  const std::uint64_t v1 = store(dst).version;
  for (const double distance : {1e300, -1e300}) {
    apply(dst, src, rect(0, 0, 10, 10), point(0, 0),
          construct("flash.filters::DropShadowFilter", {num(distance), num(30)}).value);
  }
  EXPECT_EQ(store(dst).version, v1);
  EXPECT_EQ(pixels(dst), before);
  // Outside the source: the filter of transparent black over the work rectangle.
  apply(dst, src, rect(100, 100, 5, 5), point(3, 4), color_matrix(kLift));
  std::vector<std::uint32_t> zero(25, 0);
  render::apply_filter(render_matrix(kLift), zero.data(), 5, 5);
  ASSERT_EQ(zero[0], 0xFFC80000u);  // the filter's own result for transparent black
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 30; ++x) {
      const bool inside = x >= 3 && x < 8 && y >= 4 && y < 9;
      EXPECT_EQ(pixels(dst)[std::size_t(y) * 30 + x], inside ? zero[0] : before[std::size_t(y) * 30 + x]);
    }
  }
  EXPECT_NE(store(dst).version, version);
  // A blur onto itself that cannot change anything costs nothing.
  const std::uint64_t v2 = store(dst).version;
  // A blur of 1 averages each pixel with itself alone, and the next call has no passes to run.
  // With the same bitmap, rectangle and position, neither has a reason to take a new version.
  apply(dst, dst, rect(0, 0, 30, 30), point(0, 0), blur(1, 3));
  apply(dst, dst, rect(0, 0, 30, 30), point(0, 0), blur(8, 0));
  EXPECT_EQ(store(dst).version, v2);
}

TEST_F(ApplyFilterTest, CopyAtScaleTwoRunsTheScaledBlur) {
  const Value src = bitmap(20, 20), dst = bitmap(20, 20);
  randomize(src, 10);
  BitmapStore& d = store(dst);
  auto hi = std::make_unique<HiBacking>();
  hi->width = hi->height = 40;
  hi->scale_x = hi->scale_y = 2;
  // One flat colour over the copy makes any pixel written outside the work rectangle show up.
  hi->plane = render::PlaneBuffer{render::PixelVector(1600, 0x11223344u)};
  // The store takes over ownership, so from here the copy is reached through d.hi.
  adopt_hi_backing(d, std::move(hi));
  // The source has no copy of its own, so the receiver's copy has to be fed from the plain source
  // pixels.
  apply(dst, src, rect(2, 3, 10, 10), point(5, 6), blur(4, 1));
  // The work rectangle (1, 2, 18, 18) on the copy is columns 2 .. 37 and rows 4 .. 39; copy
  // column i reads source column 2 - 5 + (i + 0.5) / 2 inside the source rectangle.
  std::vector<std::uint32_t> buf(36 * 36, 0);
  const std::vector<std::uint32_t>& sp = pixels(src);
  for (int y = 4; y < 40; ++y) {
    for (int x = 2; x < 38; ++x) {
      const double u = -3 + (x + 0.5) / 2, v = -3 + (y + 0.5) / 2;
      // Copy columns 10 to 29 pass this test: x = 10 gives u = 2.25 and x = 29 gives u = 11.75, so
      // each of the ten source columns is read twice. The test also keeps u and v positive for the
      // unsigned casts below.
      if (u < 2 || u >= 12 || v < 3 || v >= 13) continue;
      buf[std::size_t(y - 4) * 36 + (x - 2)] = sp[std::size_t(v) * 20 + std::size_t(u)];
    }
  }
  render::apply_filter(RenderBlur{7, 7, 1}, buf.data(), 36, 36);  // max(4 - 1, 0) * 2 + 1
  // The copy has a plane of its own with its own writers, so waiting on the store's plane would
  // not cover it.
  render::wait_plane_writers(d.hi->plane);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      const bool replaced = x >= 2 && x < 38 && y >= 4;
      const std::uint32_t want = replaced ? buf[std::size_t(y - 4) * 36 + (x - 2)] : 0x11223344u;
      ASSERT_EQ(d.hi->plane.v[std::size_t(y) * 40 + x], want) << x << "," << y;
    }
  }
}

// A copy made by hand: w x h at scale 2, random pixels (opaque ones when asked).
void give_random_copy(BitmapStore& s, unsigned seed, bool opaque) {
  auto hi = std::make_unique<HiBacking>();
  hi->width = 2 * s.width;
  hi->height = 2 * s.height;
  hi->scale_x = hi->scale_y = 2;
  // Widening before the multiplication keeps the pixel count from wrapping in 32 bits.
  hi->plane = render::PlaneBuffer{render::PixelVector(std::uint64_t{hi->width} * hi->height)};
  std::mt19937 gen(seed);
  for (std::uint32_t& p : hi->plane.v) {
    const std::uint32_t a = opaque ? 255 : gen() & 0xFF;
    p = a << 24 | (gen() % (a + 1)) << 16 | (gen() % (a + 1)) << 8 | gen() % (a + 1);
  }
  adopt_hi_backing(s, std::move(hi));
}

// The blur of 4 over (2, 3, 10, 10) placed at (5, 6), run on a 40 x 40 copy at scale 2 as a
// blur of 7 over copy columns 2 .. 37 and rows 4 .. 39, gathered from a source copy at scale 2
// (source index trunc(u * 2)) by the test itself.
std::vector<std::uint32_t> copy_blur_reference(const std::vector<std::uint32_t>& source_copy) {
  std::vector<std::uint32_t> buf(36 * 36, 0);
  for (int y = 4; y < 40; ++y) {
    for (int x = 2; x < 38; ++x) {
      const double u = -3 + (x + 0.5) / 2, v = -3 + (y + 0.5) / 2;
      if (u < 2 || u >= 12 || v < 3 || v >= 13) continue;
      // Reading from a copy keeps the full detail instead of doubling pixels: x = 10 has u = 2.25
      // and reads column 4, x = 11 has u = 2.75 and reads column 5. The stride 40 fixes the source
      // copy at 40 pixels wide.
      buf[std::size_t(y - 4) * 36 + (x - 2)] = source_copy[std::size_t(v * 2) * 40 + std::size_t(u * 2)];
    }
  }
  render::apply_filter(RenderBlur{7, 7, 1}, buf.data(), 36, 36);
  return buf;
}

TEST_F(ApplyFilterTest, CopiesFollowFromTheirOwnOrTheSourcesCopy) {
  // Onto itself: the copy is its own source.
  const Value self = bitmap(20, 20);
  randomize(self, 11);
  give_random_copy(store(self), 12, false);
  // Saved before the call, since the copy is both the input and the output of this run.
  const std::vector<std::uint32_t> own = store(self).hi->plane.v;
  apply(self, self, rect(2, 3, 10, 10), point(5, 6), blur(4, 1));
  // From a bitmap with a copy into one that has its own.
  const Value src = bitmap(20, 20), dst = bitmap(20, 20);
  randomize(src, 13);
  give_random_copy(store(src), 14, false);
  give_random_copy(store(dst), 15, false);
  apply(dst, src, rect(2, 3, 10, 10), point(5, 6), blur(4, 1));
  // The source's copy can be read after the call because filtering into dst leaves it unchanged;
  // for self the saved pixels are needed.
  const struct Case {
    Value target;
    std::vector<std::uint32_t> want;
  } cases[] = {{self, copy_blur_reference(own)}, {dst, copy_blur_reference(store(src).hi->plane.v)}};
  for (const Case& c : cases) {
    BitmapStore& t = store(c.target);
    render::wait_plane_writers(t.hi->plane);
    for (int y = 4; y < 40; ++y) {
      for (int x = 2; x < 38; ++x) {
        ASSERT_EQ(t.hi->plane.v[std::size_t(y) * 40 + x], c.want[std::size_t(y - 4) * 36 + (x - 2)]) << x << "," << y;
      }
    }
  }
  // The colour matrix over rows 3 .. 6 in place reaches copy rows ceil(3 * 2 - 0.5) = 6 to
  // ceil(7 * 2 - 0.5) = 14 (end excluded).
  const Value rows = bitmap(20, 10, false);
  randomize(rows, 16);
  give_random_copy(store(rows), 17, true);
  std::vector<std::uint32_t> copy = store(rows).hi->plane.v;
  apply(rows, rows, rect(0, 3, 20, 4), point(0, 3), color_matrix(kMatrix));
  // Copy rows 6 to 13 make eight rows of 40 pixels, starting at index 240.
  render::apply_filter(render_matrix(kMatrix), copy.data() + 6 * 40, 40, 8);
  for (std::size_t k = 6 * 40; k < 14 * 40; ++k) copy[k] |= 0xFF000000u;
  render::wait_plane_writers(store(rows).hi->plane);
  // The whole copy is compared, so rows 0 to 5 and 14 to 19 must have kept their old pixels.
  EXPECT_EQ(store(rows).hi->plane.v, copy);
  // The whole-plane shortcut between equal bitmaps with equal copies runs copy to copy too.
  const Value from = bitmap(20, 10), into = bitmap(20, 10, false);
  randomize(from, 20);
  give_random_copy(store(from), 21, false);
  give_random_copy(store(into), 22, true);
  apply(into, from, rect(0, 0, 20, 10), point(0, 0), color_matrix(kMatrix));
  // The expectation is built from the source's copy alone, so nothing of the receiver's earlier
  // copy may survive.
  std::vector<std::uint32_t> whole = store(from).hi->plane.v;
  render::apply_filter(render_matrix(kMatrix), whole.data(), 40, 20);
  for (std::uint32_t& p : whole) p |= 0xFF000000u;  // the receiver is opaque
  render::wait_plane_writers(store(into).hi->plane);
  EXPECT_EQ(store(into).hi->plane.v, whole);
}

TEST_F(ApplyFilterTest, AReceiverWithoutACopyGetsOneWhenTheSourceHasOne) {
  test::SwfWriter w;  // an 800 x 600 stage, which the copy rules consult
  w.tag(1, {});
  (void)flash::testing::load_library(w);
  // The receiver's copy is created during applyFilter under this output scale. The scale is put
  // back straight after the call, before any ASSERT can leave the test and pass it on to later
  // ones.
  render::set_output_scale(false, 2.0);
  const Value src = bitmap(20, 20), dst = bitmap(20, 20);
  randomize(src, 18);
  give_random_copy(store(src), 19, false);
  apply(dst, src, rect(2, 3, 10, 10), point(5, 6), blur(4, 1));
  render::set_output_scale(false, 1.0);
  BitmapStore& t = store(dst);
  // The pointer has to be tested before its width is read. A width of 40 is the bitmap's 20 at
  // scale 2.
  ASSERT_TRUE(t.hi);
  ASSERT_EQ(t.hi->width, 40u);
  const std::vector<std::uint32_t> want = copy_blur_reference(store(src).hi->plane.v);
  render::wait_plane_writers(t.hi->plane);
  for (int y = 4; y < 40; ++y) {
    for (int x = 2; x < 38; ++x) {
      ASSERT_EQ(t.hi->plane.v[std::size_t(y) * 40 + x], want[std::size_t(y - 4) * 36 + (x - 2)]) << x << "," << y;
    }
  }
}

TEST_F(ApplyFilterTest, FilterReaderErrorsAndTheCount) {
  constexpr const char* kUnsupported = "Error #1034: Type Coercion failed: not a supported BitmapFilter.";
  const Value b = bitmap(4, 4);
  const Value plain = construct("Object").value;
  // Remembered as a starting value because the counter may already hold calls from other tests.
  const std::uint32_t calls = pixel_work_state().apply_filter_calls;
  // Each row spoils one argument and keeps the others valid, so the message shows which check
  // fired. A missing filter is reported just like a null one.
  struct Case {
    std::vector<Value> args;
    const char* message;
  } cases[] = {
      {{b, rect(0, 0, 1, 1), point(0, 0), abi::kNull}, "Error #2007: Parameter filter must be non-null."},
      {{b, rect(0, 0, 1, 1), point(0, 0)}, "Error #2007: Parameter filter must be non-null."},
      {{b, rect(0, 0, 1, 1), point(0, 0), plain}, kUnsupported},
      {{abi::kNull, rect(0, 0, 1, 1), point(0, 0), blur(2, 1)}, "Error #2007: Parameter sourceBitmapData must be non-null."},
      {{b, abi::kNull, point(0, 0), blur(2, 1)}, "Error #2007: Parameter sourceRect must be non-null."},
      {{b, rect(0, 0, 1, 1), abi::kNull, blur(2, 1)}, "Error #2007: Parameter destPoint must be non-null."},
  };
  for (const Case& c : cases) EXPECT_TRUE(throws_error(call(b, "applyFilter", c.args), ErrorKind::kType, c.message));
  // A call that throws is counted too. The 6 is the number of rows above and has to change with
  // the table.
  EXPECT_EQ(pixel_work_state().apply_filter_calls, calls + 6);
  EXPECT_TRUE(throws_error(call(b, "generateFilterRect", {rect(0, 0, 1, 1), plain}), ErrorKind::kType, kUnsupported));
  EXPECT_TRUE(throws_error(call(b, "generateFilterRect", {abi::kNull, blur(2, 1)}), ErrorKind::kType,
                           "Error #2007: Parameter sourceRect must be non-null."));
}

// A blur of 4 moves the corner from 10 to 6 and widens 20 to 28. The second round disposes the
// same bitmap first, which must not matter because the answer depends on the rectangle and the
// filter alone.
TEST_F(ApplyFilterTest, GenerateFilterRectGrowsByTheMarginsEvenWhenDisposed) {
  const Value b = bitmap(4, 4);
  for (const bool disposed : {false, true}) {
    if (disposed) {
      ASSERT_EQ(call(b, "dispose").threw, 0u);
    }
    const NativeResult r = call(b, "generateFilterRect", {rect(10, 10, 20, 20), blur(4, 1)});
    ASSERT_EQ(r.threw, 0u);
    const flash::GeomNumbers<4> g = flash::arg_rectangle(r.value);
    EXPECT_EQ(g.v, (std::array<double, 4>{6, 6, 28, 28}));
  }
}

// Lengths follow the target scale, 2 across and 3 down, while the source scale of 1.5 is merely
// passed along. For blur sizes just the part above 1 is scaled, so a size that does nothing stays
// at 1 instead of starting to blur.
TEST(ScaleFilterForHi, SizesAndOffsets) {
  FilterSetup s;
  s.filter = RenderShadow{0xFF000000u, 4, 0.5, 1, 1, false, false, true, 3, -2};
  const FilterSetup h = scale_filter_for_hi(s, 2, 3, 1.5, 1);
  const RenderShadow& f = std::get<RenderShadow>(h.filter);
  EXPECT_EQ(f.bx, 7);  // (4 - 1) * 2 + 1
  EXPECT_EQ(f.by, 1);  // max(0.5 - 1, 0) * 3 + 1
  EXPECT_EQ(f.dx, 6);
  EXPECT_EQ(f.dy, -6);
  EXPECT_EQ(h.source_scale_x, 1.5);
  EXPECT_EQ(h.target_scale_y, 3);
  // A colour matrix holds no lengths, so its coefficients must come through unchanged.
  s.filter = render_matrix(kMatrix);
  EXPECT_EQ(std::get<RenderMatrix>(scale_filter_for_hi(s, 2, 2, 1, 1).filter).m,
            std::get<RenderMatrix>(s.filter).m);
}

}  // namespace
}  // namespace orv::drawing
