/*
 * Runs the colour transform, fill and filter operations on small planes through band views and
 * compares the pixels with a per-pixel reference or a worked-out expectation. A band view carries
 * a pointer to its own first row, its pixel count, the size of the whole plane and its row range,
 * while operations name rows and columns of the plane. The tests therefore look mostly at the
 * clipping between the two. The filter test records its calls in a global list and puts its bodies
 * in a shared table that it empties at the end.
 */
#include "runtime/render/plane_batch_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <span>
#include <tuple>
#include <vector>

#include "support/color_transform_reference.h"

namespace orv::render {
namespace {

// Each colour channel is drawn from 0 to alpha, which keeps the pixel validly premultiplied. Alpha
// 255 is drawn on purpose in a quarter of the calls, because opaque pixels would otherwise be
// rare.
std::uint32_t random_premultiplied(std::mt19937& rng) {
  const std::uint32_t a = rng() % 4 == 0 ? 255 : rng() % 256;
  auto ch = [&] { return a == 0 ? 0 : rng() % (a + 1); };
  return a << 24 | ch() << 16 | ch() << 8 | ch();
}

// One draw in sixteen each gives NaN, infinity and exactly 1; the others are uniform between lo
// and hi. The special values reach conversions to integer that ordinary factors would miss.
double random_factor(std::mt19937& rng, double lo, double hi) {
  switch (rng() % 16) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return std::numeric_limits<double>::infinity();
    case 2: return 1.0;
    default: return lo + (hi - lo) * std::uniform_real_distribution<double>(0, 1)(rng);
  }
}

TEST(ColorTransformRows, MatchesTheFormulaBitForBit) {
  std::mt19937 rng(7);
  constexpr std::uint32_t w = 97, h = 61;
  for (int round = 0; round < 200; ++round) {
    std::vector<std::uint32_t> plane(w * h);
    // The first pixel has no left neighbour to copy, so it is drawn afresh even when a repeat is
    // chosen.
    for (auto& p : plane) {
      // Runs of repeats exercise the reuse of the previous result.
      p = rng() % 3 == 0 && &p != plane.data() ? *(&p - 1) : random_premultiplied(rng);
    }
    ColorTransformOp op;
    op.red_mul = random_factor(rng, -2, 3), op.green_mul = random_factor(rng, -2, 3);
    op.blue_mul = random_factor(rng, -2, 3), op.alpha_mul = random_factor(rng, -2, 3);
    op.red_off = random_factor(rng, -300, 300), op.green_off = random_factor(rng, -300, 300);
    op.blue_off = random_factor(rng, -300, 300), op.alpha_off = random_factor(rng, -300, 300);
    op.transparent = rng() % 2 == 0;
    // Small and large rectangles, so both the direct and the tabulated roads are taken.
    op.x0 = static_cast<std::int32_t>(rng() % w), op.x1 = op.x0 + 1 + static_cast<std::int32_t>(rng() % (w - op.x0));
    op.y0 = static_cast<std::int32_t>(rng() % h), op.y1 = op.y0 + 1 + static_cast<std::int32_t>(rng() % (h - op.y0));
    // Even rounds cover the whole plane; odd rounds keep the random rectangle, whose ends satisfy
    // x0 < x1 <= w and y0 < y1 <= h.
    if (round % 2 == 0) op.x0 = 0, op.x1 = w, op.y0 = 0, op.y1 = h;
    std::vector<std::uint32_t> want = plane;
    for (std::int32_t y = op.y0; y < op.y1; ++y) {
      for (std::int32_t x = op.x0; x < op.x1; ++x) want[y * w + x] = test::reference_transform_pixel(want[y * w + x], op);
    }
    // Two bands that split the rows.
    const std::int32_t split = static_cast<std::int32_t>(rng() % (h + 1));
    // Both calls get the same operation in plane coordinates, so each must clip it to its own
    // rows. The split may be 0 or h, which makes one of the bands empty.
    color_transform_rows({plane.data(), std::uint64_t{w} * split, w, h, 0, split}, op);
    color_transform_rows({plane.data() + w * split, std::uint64_t{w} * (h - split), w, h, split, h}, op);
    ASSERT_EQ(plane, want) << "round " << round;
  }
}

TEST(ColorTransformRows, OpaquePlanesGetAlpha255AndTheIdentityKeepsOpaquePixels) {
  std::mt19937 rng(3);
  std::vector<std::uint32_t> plane(256);
  for (auto& p : plane) p = random_premultiplied(rng);
  ColorTransformOp op;
  // With these values even an alpha of 255 would come to 0.2 * 255 - 50 = 1, so the 255 checked
  // below shows that transparent = false overrides the computed alpha.
  op.alpha_mul = 0.2, op.alpha_off = -50, op.red_mul = 0.5;
  op.transparent = false;
  op.x1 = 16, op.y1 = 16;
  color_transform_rows({plane.data(), 256, 16, 16, 0, 16}, op);
  for (std::uint32_t p : plane) ASSERT_EQ(p >> 24, 255u);

  ColorTransformOp identity;
  identity.x1 = 16, identity.y1 = 16;
  for (auto& p : plane) p = 0xFF000000u | (rng() & 0xFFFFFF);
  const std::vector<std::uint32_t> before = plane;
  color_transform_rows({plane.data(), 256, 16, 16, 0, 16}, identity);
  EXPECT_EQ(plane, before);
}

TEST(FillRectRows, FillsOnlyTheRectangleRowsOfTheBand) {
  std::vector<std::uint32_t> plane(8 * 6, 0);
  // The band holds rows 2 .. 4; the rectangle rows 1 .. 3, columns 2 .. 4.
  fill_rect_rows({plane.data() + 16, 24, 8, 6, 2, 5}, FillOp{1, 4, 2, 5, 0xFF112233});
  for (std::uint32_t y = 0; y < 6; ++y) {
    for (std::uint32_t x = 0; x < 8; ++x) {
      // Row 1 is in the rectangle but above the band, and row 4 is in the band but below the
      // rectangle, which leaves rows 2 and 3.
      const bool in = y >= 2 && y < 4 && x >= 2 && x < 5;
      ASSERT_EQ(plane[y * 8 + x], in ? 0xFF112233u : 0u) << x << "," << y;
    }
  }
  fill_rect_rows({plane.data(), 48, 8, 6, 0, 6}, FillOp{0, 6, 0, 8, 7});
  EXPECT_EQ(plane, std::vector<std::uint32_t>(48, 7));

  // Long runs, whole rows end to end and single wide rows, beside untouched guard pixels.
  constexpr std::uint32_t w = 1000;
  // The extra last pixel lies past the plane and shows a write that runs over. The starting value
  // 1 differs from both fill colours.
  std::vector<std::uint32_t> wide(w * 4 + 1, 1);
  fill_rect_rows({wide.data(), w * 4, w, 4, 0, 4}, FillOp{0, 3, 0, w, 9});
  fill_rect_rows({wide.data(), w * 4, w, 4, 0, 4}, FillOp{3, 4, 1, w - 1, 8});
  EXPECT_EQ(std::count(wide.begin(), wide.begin() + 3 * w, 9u), 3 * w);
  EXPECT_EQ(wide[3 * w], 1u);
  EXPECT_EQ(std::count(wide.begin() + 3 * w + 1, wide.begin() + 4 * w - 1, 8u), w - 2);
  EXPECT_EQ(wide[4 * w - 1], 1u);
  EXPECT_EQ(wide[4 * w], 1u);
}

TEST(PlaneOpsDeathTest, RectanglesOutsideThePlaneAndMissingFilterBodiesStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<std::uint32_t> plane(16);
  // The rectangle ends at column 5 of a plane 4 wide.
  EXPECT_DEATH(fill_rect_rows({plane.data(), 16, 4, 4, 0, 4}, FillOp{0, 4, 0, 5, 1}), "fill rectangle outside the plane");
  PlaneBuffer buffer(PixelVector(16));
  EXPECT_DEATH(apply_filter_rows_now(buffer, 4, 4, FilterRowsOp{nullptr, 0, 4, false}), "apply_filter is not installed");
}

// The synchronous forms reach the installed filter bodies with the rows they name.
std::vector<std::tuple<std::uint32_t*, std::uint32_t, std::uint32_t>> g_filter_calls;

TEST(PlaneOps, SynchronousFilterFormsPassTheirRows) {
  FilterBodies& bodies = filter_bodies();
  bodies.apply_filter = [](const RenderFilter&, std::uint32_t* p, std::uint32_t w, std::uint32_t h) {
    g_filter_calls.emplace_back(p, w, h);
  };
  bodies.filter_plane_job = [](const FilterPairOp& op, const BandView& dest, std::span<const PlaneView> s) {
    for (std::uint64_t i = 0; i < dest.len; ++i) dest.pixels[i] = s[0].pixels[i] | (op.opaque ? 0xFF000000u : 0);
  };
  PlaneBuffer plane(PixelVector(4 * 5, 1));
  // The address only serves as a tag: the bodies installed above never read through it.
  const auto* filter = reinterpret_cast<const RenderFilter*>(&plane);
  // Rows are clipped to the plane's 5: -2 .. 2 becomes two rows at the start, 3 .. 9 becomes two
  // rows from pixel 3 * 4 = 12, and the empty 4 .. 4 makes no call.
  apply_filter_rows_now(plane, 4, 5, FilterRowsOp{filter, -2, 2, true});
  apply_filter_rows_now(plane, 4, 5, FilterRowsOp{filter, 3, 9, false});
  apply_filter_rows_now(plane, 4, 5, FilterRowsOp{filter, 4, 4, false});
  using Call = std::tuple<std::uint32_t*, std::uint32_t, std::uint32_t>;
  EXPECT_EQ(g_filter_calls, (std::vector<Call>{{plane.v.data(), 4, 2}, {plane.v.data() + 12, 4, 2}}));
  // Pixel 7 ends row 1, the last row of the opaque call; pixel 8 begins row 2, which no call
  // touched.
  EXPECT_EQ(plane.v[7], 0xFF000001u);
  EXPECT_EQ(plane.v[8], 1u);

  PlaneBuffer dest(PixelVector(20));
  run_plane_pair_op_now(dest, 4, 5, PlaneRef{&plane, 4, 5}, FilterPairOp{filter, true});
  EXPECT_EQ(dest.v[19], 0xFF000001u);
  // The table is shared, so it is emptied again to keep these lambdas out of later tests.
  bodies = {};
}

}  // namespace
}  // namespace orv::render
