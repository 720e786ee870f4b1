// Filter margins from the factor table, worked out by hand, directly and through the display
// list's probe with the drawing scale applied.
#include "runtime/render/filter_margins.h"

#include <gtest/gtest.h>

#include <limits>

#include "runtime/builtins/harness.h"
#include "scene_fixture.h"

namespace orv::render::testing {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

drawing::RenderShadow shadow(double dx, double dy, double b, std::uint32_t q, bool inner = false) {
  drawing::RenderShadow s;
  s.dx = dx;
  s.dy = dy;
  s.bx = s.by = b;
  s.q = q;
  s.inner = inner;
  return s;
}

TEST(FilterMargins, FactorTableCases) {
  drawing::RenderBevel bevel;
  bevel.dx = 3;
  bevel.dy = -2;
  bevel.bx = bevel.by = 2;
  bevel.q = 2;
  const struct {
    const char* name;
    drawing::RenderFilter filter;
    Margins want;
  } rows[] = {
      {"drop shadow to the left", shadow(-4, 0, 4, 1), {8, 4, 4, 4}},
      {"inner shadow", shadow(-4, 0, 4, 1, true), {0, 0, 0, 0}},
      {"quality 0", shadow(5, 5, 4, 0), {0, 0, 5, 5}},
      {"quality 20 takes 7.0", drawing::RenderBlur{2, 3, 20}, {14, 21, 14, 21}},
      {"quality 3 takes 2.7", drawing::RenderBlur{10, 1, 3}, {27, 2.7, 27, 2.7}},
      {"NaN sizes count as 255", drawing::RenderBlur{kNaN, 300, 1}, {255, 255, 255, 255}},
      {"bevel offsets both ways", bevel, {3 + 2 * 2.1, 2 + 2 * 2.1, 3 + 2 * 2.1, 2 + 2 * 2.1}},
      {"colour matrix", drawing::RenderMatrix{}, {0, 0, 0, 0}},
  };
  for (const auto& r : rows) EXPECT_EQ(filter_margins(r.filter), r.want) << r.name;
}

using FilterMarginProbe = SceneTest;

TEST_F(FilterMarginProbe, FilterObjectsAtADrawingScale) {
  using builtins::testing::construct;
  using builtins::testing::num;
  const auto probe = flash::display_content_probes().filter_margins;
  ASSERT_NE(probe, nullptr);
  // BlurFilter(4, 4, 1) at s = 2: sizes 2 * (4 - 1) + 1 = 7, factor 1.0.
  const abi::Value blur = construct("flash.filters::BlurFilter", {num(4), num(4), num(1)}).value;
  const auto b = probe(blur, 2);
  ASSERT_TRUE(b);
  EXPECT_EQ((Margins{b->left, b->top, b->right, b->bottom}), (Margins{7, 7, 7, 7}));
  // DropShadowFilter(distance 4, angle 0) with its default blur 4 and quality 1 at s = 2: the
  // offset doubles to 8, the sizes become 7.
  const abi::Value drop = construct("flash.filters::DropShadowFilter", {num(4), num(0)}).value;
  const auto d = probe(drop, 2);
  ASSERT_TRUE(d);
  EXPECT_EQ((Margins{d->left, d->top, d->right, d->bottom}), (Margins{7, 7, 15, 7}));
  EXPECT_FALSE(probe(num(3), 2));
}

}  // namespace
}  // namespace orv::render::testing
