// Headless screenshots of the filter_scenes fixture: eight opaque squares whose filters the
// game's script sets. The expected picture is built here: each square's layer (its box grown by
// the summed filter margins, worked out by hand) is filtered by the scalar models of
// filter_reference.h and composited over the white stage by the reference composer. The
// picture is the same without AVX2 and without the memo.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/render/filter_reference.h"
#include "support/fixture_swf.h"
#include "support/game_output.h"
#include "support/headless_shot.h"
#include "support/paths.h"
#include "support/picture_compare.h"
#include "support/program_install.h"
#include "support/reference_composer.h"
#include "swf/tag.h"

namespace orv::test {
namespace {

namespace ref = reference;
namespace fref = render::testing::fref;
using drawing::RenderFilter;

constexpr std::int32_t kW = 280, kH = 140;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

struct Square {
  int x, y;
  std::uint32_t rgb;
  std::vector<RenderFilter> filters;
  int before_x, before_y, after_x, after_y;  // the margins, rounded up
};

RenderFilter glow(std::uint32_t rgb, double b, double strength, std::uint32_t q, bool inner = false,
                  bool knockout = false) {
  return drawing::RenderShadow{0xFF000000u | rgb, b, b, strength, q, inner, knockout, true, 0, 0};
}

RenderFilter drop(double distance, double degrees, std::uint32_t rgb, double b, double strength, std::uint32_t q,
                  bool hide) {
  const double a = degrees * 0.017453292519943295;
  return drawing::RenderShadow{0xFF000000u | rgb, b, b, strength, q, false, false, !hide,
                               distance * std::cos(a), distance * std::sin(a)};
}

std::vector<Square> squares() {
  const double d45 = 4 * std::cos(45 * 0.017453292519943295);  // 2.83
  drawing::RenderBevel bevel{0xFFFFFFFFu, 0xFF000000u, 4, 4, 1, 2, 2, false, d45, 4 * std::sin(45 * 0.017453292519943295)};
  drawing::RenderMatrix matrix{{0.3f, 0.6f, 0.1f, 0, 10, 0.2f, 0.5f, 0.3f, 0, -5, 0.1f, 0.1f, 0.8f, 0, 0, 0, 0, 0,
                                0.6f, 0}};
  // Margins: factor 1.0, 2.1, 2.7 for quality 1, 2, 3 times the blur, plus the offsets.
  return {
      {20, 20, 0xFF0000, {drawing::RenderBlur{4, 4, 2}}, 9, 9, 9, 9},
      {90, 20, 0x0000FF, {glow(0x00FF00, 6, 2, 2, true, true)}, 0, 0, 0, 0},
      {160, 20, 0x00FF00, {drop(4, 45, 0, 4, 1, 1, true)}, 4, 4, 7, 7},
      {230, 20, 0xFFFF00, {bevel}, 12, 12, 12, 12},
      {20, 90, 0xFF0000, {matrix}, 0, 0, 0, 0},
      {90, 90, 0x0000FF, {drawing::RenderBlur{3, 3, 1}, glow(0xFFFF00, 4, 2, 1)}, 7, 7, 7, 7},
      {160, 90, 0xFF00FF, {glow(0xFF0000, 6, 2, 3)}, 17, 17, 17, 17},
      {230, 90, 0x808080, {drop(5, -135, 0x102030, 3, 1.5, 2, false)}, 10, 10, 7, 7},
  };
}

ref::Picture expected() {
  ref::Picture want(kW, kH, kWhite);
  for (const Square& s : squares()) {
    const int x0 = s.x - s.before_x, y0 = s.y - s.before_y, x1 = s.x + 20 + s.after_x, y1 = s.y + 20 + s.after_y;
    const auto w = static_cast<std::uint32_t>(x1 - x0), h = static_cast<std::uint32_t>(y1 - y0);
    fref::Plane layer(std::size_t{w} * h, 0);
    for (int y = s.y; y < s.y + 20; ++y)
      for (int x = s.x; x < s.x + 20; ++x)
        layer[static_cast<std::size_t>(y - y0) * w + static_cast<std::size_t>(x - x0)] = 0xFF000000u | s.rgb;
    for (const RenderFilter& f : s.filters) fref::apply(f, layer, w, h);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        want.at(x, y) =
            ref::composite(want.at(x, y), layer[static_cast<std::size_t>(y - y0) * w + static_cast<std::size_t>(x - x0)],
                           1.0f, 0);
  }
  return want;
}

class FilterScenesRun : public ::testing::Test {
 protected:
  std::vector<std::uint32_t> shoot(std::map<std::string, std::optional<std::string>> env) {
    FixtureSwf f("filter_scenes");
    f.x_max = kW * 20;
    f.y_max = kH * 20;
    const std::uint8_t white[3] = {255, 255, 255};
    f.define(swf::tag_code::set_background_color, white);
    const std::vector<std::uint8_t> bytes = f.bytes();
    const auto swf = in.cwd.write("Scene.swf", std::string(bytes.begin(), bytes.end()));
    Shot shot = headless_shot(in, swf, 2, std::move(env));
    EXPECT_TRUE(shot.ok()) << shot.error;
    return std::move(shot.pixels);
  }

  Install in{orvantis_binary()};
  TempDir diffs;
};

TEST_F(FilterScenesRun, ScriptSetFiltersEqualTheModels) {
  const ref::Picture want = expected();
  const std::vector<std::uint32_t> first = shoot({{"SWDM_RENDER_THREADS", "1"}});
  ASSERT_EQ(first.size(), want.pixels.size());
  EXPECT_TRUE(pictures_match(first, want.pixels, kW, kH, diffs.path()));
  // Drawn in bands, each band's layer keeps what its filters read beyond the band's edge (an inner
  // glow has no margin but reads as far as an outer one), so every thread count gives the picture.
  const std::map<std::string, std::optional<std::string>> variants[] = {
      {{"SWDM_RENDER_THREADS", "1"}, {"SWDM_NO_AVX2", "1"}},
      {{"SWDM_RENDER_THREADS", "1"}, {"SWDM_NO_FILTER_CACHE", "1"}},
      {{"SWDM_RENDER_THREADS", "2"}},
      {{"SWDM_RENDER_THREADS", "8"}},
  };
  for (const auto& env : variants) {
    SCOPED_TRACE(env.rbegin()->first);
    EXPECT_TRUE(pictures_match(shoot(env), want.pixels, kW, kH, diffs.path()));
  }
}

}  // namespace
}  // namespace orv::test
