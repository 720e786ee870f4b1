/*
 * Runs a table of rectangles through rect_to_pixel_bounds and compares each result with the
 * expected whole-pixel bounds.
 */
#include "runtime/render/pixel_bounds.h"

#include <gtest/gtest.h>

#include <limits>

namespace orv::render {
namespace {

TEST(RectToPixelBounds, FloorsMinimaCeilsMaximaAndClamps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x0, y0, x1, y1;
    PixelBounds want;
  };
  // A reversed side, a NaN or an infinity gives all zeros, while a zero-size rectangle keeps its
  // position: {3, 3, 3, 3} stays. Finite coordinates are clamped to ten million either way.
  const Case cases[] = {
      {0.5, 0.5, 1.5, 2.0, {0, 0, 2, 2}},
      {5, 5, 4, 6, {0, 0, 0, 0}},
      {-1e12, 0, 1e12, 1, {-10000000, 0, 10000000, 1}},
      {-0.5, -1.0, -0.25, -1.0, {-1, -1, 0, -1}},
      {3, 3, 3, 3, {3, 3, 3, 3}},
      {nan, 0, 1, 1, {0, 0, 0, 0}},
      {0, 0, inf, 1, {0, 0, 0, 0}},
      {0, -inf, 1, 1, {0, 0, 0, 0}},
      {0, 2, 1, 1, {0, 0, 0, 0}},
      {1e7 + 0.5, 0, 1e8, 1, {10000000, 0, 10000000, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rect_to_pixel_bounds(c.x0, c.y0, c.x1, c.y1), c.want) << c.x0 << ' ' << c.y0 << ' ' << c.x1 << ' ' << c.y1;
  }
}

}  // namespace
}  // namespace orv::render
