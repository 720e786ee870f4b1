// Filtered sprites drawn by the walk against pictures built without it: the reference composer
// draws the opaque rectangle's layer (its box grown by the filter margins worked out by hand),
// the scalar models of filter_reference.h filter it, and the result is composited over the
// stage. Each scene is drawn with and without the memo and at 1 and 4 render threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "filter_reference.h"
#include "runtime/builtins/array_alloc.h"
#include "runtime/builtins/harness.h"
#include "runtime/drawing/filter_objects.h"
#include "runtime/render/filter_cache.h"
#include "runtime/render/filter_install.h"
#include "runtime/render/frame.h"
#include "scene_fixture.h"

namespace orv::render::testing {
namespace {

using builtins::testing::construct;
using builtins::testing::num;
using builtins::testing::str;

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

abi::Value made(const char* cls, std::vector<abi::Value> args) {
  const abi::NativeResult r = construct(std::string("flash.filters::") + cls, args);
  EXPECT_EQ(r.threw, 0u) << cls;
  return r.value;
}

abi::Value matrix_filter(const std::vector<double>& m) {
  std::vector<abi::Value> values;
  for (const double d : m) values.push_back(num(d));
  return made("ColorMatrixFilter", {object::object_value(builtins::new_array(values.data(), values.size()))});
}

struct SceneCase {
  const char* name;
  std::vector<abi::Value> (*filters)();
  // The summed margins, rounded up: before x, before y, after x, after y.
  int before_x, before_y, after_x, after_y;
};

// GlowFilter(color, alpha, blurX, blurY, strength, quality, inner, knockout);
// DropShadowFilter(distance, angle, color, alpha, blurX, blurY, strength, quality, inner, knockout, hideObject);
// BevelFilter(distance, angle, highlight, highlightAlpha, shadow, shadowAlpha, blurX, blurY, strength, quality,
// type, knockout). Margins: factor(q) x size, 1.0 / 2.1 / 2.7 for q 1 / 2 / 3, plus the offsets.
const SceneCase kCases[] = {
    {"blur q1 s2", [] { return std::vector{made("BlurFilter", {num(2), num(2), num(1)})}; }, 2, 2, 2, 2},
    {"blur q2 s4", [] { return std::vector{made("BlurFilter", {num(4), num(4), num(2)})}; }, 9, 9, 9, 9},
    {"blur q3 s10", [] { return std::vector{made("BlurFilter", {num(10), num(10), num(3)})}; }, 27, 27, 27, 27},
    {"glow outer",
     [] { return std::vector{made("GlowFilter", {num(0x00FF00), num(0.75), num(6), num(6), num(2), num(2)})}; }, 13, 13,
     13, 13},
    {"glow inner",
     [] {
       return std::vector{made("GlowFilter", {num(0x0000FF), num(1), num(6), num(6), num(2), num(1), num(1)})};
     },
     0, 0, 0, 0},
    {"glow inner knockout",
     [] {
       return std::vector{
           made("GlowFilter", {num(0xFF00FF), num(1), num(5), num(5), num(3), num(2), num(1), num(1)})};
     },
     0, 0, 0, 0},
    {"drop shadow 45",
     [] { return std::vector{made("DropShadowFilter", {num(4), num(45), num(0), num(0.5), num(4), num(4)})}; }, 4, 4,
     7, 7},
    {"drop shadow -135",
     [] {
       return std::vector{made("DropShadowFilter", {num(5), num(-135), num(0x102030), num(1), num(3), num(3), num(1.5),
                                                     num(2)})};
     },
     10, 10, 7, 7},
    {"drop shadow hidden",
     [] {
       return std::vector{made("DropShadowFilter", {num(3), num(0), num(0), num(1), num(4), num(4), num(1), num(1),
                                                     num(0), num(0), num(1)})};
     },
     4, 4, 7, 4},
    {"bevel inner",
     [] {
       return std::vector{made("BevelFilter", {num(4), num(45), num(0xFFFFFF), num(1), num(0), num(1), num(4), num(4),
                                                num(1), num(1), str("inner")})};
     },
     7, 7, 7, 7},
    {"bevel inner knockout",
     [] {
       return std::vector{made("BevelFilter", {num(4), num(45), num(0xFFFFFF), num(1), num(0), num(1), num(4), num(4),
                                                num(1), num(1), str("inner"), num(1)})};
     },
     7, 7, 7, 7},
    {"bevel outer",
     [] {
       return std::vector{made("BevelFilter", {num(3), num(30), num(0xFFFF00), num(0.8), num(0x000080), num(0.6),
                                                num(5), num(5), num(2), num(2), str("outer")})};
     },
     14, 13, 14, 13},
    {"bevel outer knockout",
     [] {
       return std::vector{made("BevelFilter", {num(3), num(30), num(0xFFFF00), num(0.8), num(0x000080), num(0.6),
                                                num(5), num(5), num(2), num(2), str("outer"), num(1)})};
     },
     14, 13, 14, 13},
    {"bevel full",
     [] {
       return std::vector{made("BevelFilter", {num(4), num(200), num(0xFFFFFF), num(1), num(0), num(1), num(3), num(3),
                                                num(1), num(3), str("full")})};
     },
     13, 10, 13, 10},
    {"bevel full knockout",
     [] {
       return std::vector{made("BevelFilter", {num(4), num(200), num(0xFFFFFF), num(1), num(0), num(1), num(3), num(3),
                                                num(1), num(3), str("full"), num(1)})};
     },
     13, 10, 13, 10},
    {"colour matrix",
     [] {
       return std::vector{matrix_filter({0.3, 0.6, 0.1, 0, 10, 0.2, 0.5, 0.3, 0, -5, 0.1, 0.1, 0.8, 0, 0, 0, 0, 0, 0.6,
                                         0})};
     },
     0, 0, 0, 0},
    {"blur then glow",
     [] {
       return std::vector{made("BlurFilter", {num(3), num(3), num(1)}),
                          made("GlowFilter", {num(0xFFFF00), num(1), num(4), num(4), num(2), num(1)})};
     },
     7, 7, 7, 7},
};

class FilterScenes : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    install_filters();
    reset_filter_cache();
  }
  void TearDown() override {
    reset_filter_cache();
    SceneTest::TearDown();
  }
};

// The red library rectangle 1001 (10..30 on both axes) in a sprite with the filters.
ref::Picture reference_scene(const SceneCase& c, const std::vector<abi::Value>& values) {
  const int x0 = 10 - c.before_x, y0 = 10 - c.before_y, x1 = 30 + c.after_x, y1 = 30 + c.after_y;
  const auto w = static_cast<std::uint32_t>(x1 - x0), h = static_cast<std::uint32_t>(y1 - y0);
  fref::Plane layer(std::size_t{w} * h, 0);
  for (int y = 10; y < 30; ++y)
    for (int x = 10; x < 30; ++x) layer[static_cast<std::size_t>(y - y0) * w + static_cast<std::size_t>(x - x0)] = 0xFFFF0000u;
  for (const abi::Value v : values) {
    const std::optional<drawing::RenderFilter> f = drawing::to_render_filter(v);
    EXPECT_TRUE(f.has_value());
    if (f) fref::apply(*f, layer, w, h);
  }
  ref::Picture want(64, 48, kWhite);
  for (int y = std::max(y0, 0); y < std::min(y1, 48); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, 64); ++x)
      want.at(x, y) = ref::composite(want.at(x, y), layer[static_cast<std::size_t>(y - y0) * w + static_cast<std::size_t>(x - x0)],
                                     1.0f, 0);
  return want;
}

TEST_F(FilterScenes, EachFilteredSpriteEqualsTheModel) {
  std::uint64_t memo_bytes = 0;
  for (const SceneCase& c : kCases) {
    SCOPED_TRACE(c.name);
    AsObject* group = container(stage());
    rect(group, 1001);
    const std::vector<abi::Value> values = c.filters();
    for (const abi::Value v : values) node(group).filters.push_back(v);
    const ref::Picture want = reference_scene(c, values);
    ref::Picture plain = expected(kWhite);
    paint_rect(plain, 1001);
    EXPECT_NE(want.pixels, plain.pixels) << "every case changes the picture";
    EXPECT_TRUE(same_pixels(draw(kWhite), want));
    // Again: the layer (at least 4096 pixels for most cases) now comes from the memo.
    EXPECT_TRUE(same_pixels(draw(kWhite), want));
    memo_bytes = std::max(memo_bytes, filter_cache_bytes());
    node(stage()).children.clear();
  }
  if (std::getenv("SWDM_NO_FILTER_CACHE") != nullptr) {
    EXPECT_EQ(memo_bytes, 0u);
  } else {
    EXPECT_GT(memo_bytes, 0u);
  }
}

// A remembered layer is composited straight from the memo, with its colour transform and blend
// mode, and through its mask, which must change the picture and not the stored result. The
// layer: the green rectangle 1003 (the whole scene) blurred by 4 at quality 2, 82 x 66 pixels
// with its margins of 9, over the dark band 1005; the mask is the blue rectangle's box
// (20..40 on both axes). Each case is drawn twice, the second time from the memo, and a case
// drawn after a masked one finds the entry that the mask left as the blur made it.
TEST_F(FilterScenes, RememberedLayersKeepTheirCompositing) {
  struct Case {
    const char* name;
    double alpha;
    std::int32_t alpha_fixed;  // the alpha multiplier in 8.8
    std::uint8_t mode;
    bool masked;
  };
  const Case cases[] = {
      {"half alpha", 0.5, 128, 0, false},
      {"masked", 1.0, 256, 0, true},
      {"multiply", 1.0, 256, 2, false},
      {"masked screen at three quarters", 0.75, 192, 3, true},
      {"difference", 1.0, 256, 6, false},
  };
  constexpr std::uint32_t kLayerW = 82, kLayerH = 66, kMargin = 9;
  const bool memo = std::getenv("SWDM_NO_FILTER_CACHE") == nullptr;
  const abi::Value blur = made("BlurFilter", {num(4), num(4), num(2)});
  fref::Plane layer(std::size_t{kLayerW} * kLayerH, 0);
  for (std::uint32_t y = 0; y < static_cast<std::uint32_t>(kHeight); ++y)
    for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(kWidth); ++x)
      layer[std::size_t{y + kMargin} * kLayerW + x + kMargin] = 0xFF00FF00u;
  const std::optional<drawing::RenderFilter> f = drawing::to_render_filter(blur);
  ASSERT_TRUE(f.has_value());
  fref::apply(*f, layer, kLayerW, kLayerH);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node(stage()).children.clear();
    rect(stage(), 1005);
    AsObject* group = container(stage());
    rect(group, 1003);
    node(group).filters.push_back(blur);
    node(group).color_transform.v[3] = c.alpha;
    node(group).blend_mode = c.mode;
    if (c.masked) set_mask(group, rect(stage(), 1002));
    ref::Picture want = expected(kWhite);
    paint_rect(want, 1005);
    ref::ColorTransform ct;
    ct.mul[3] = c.alpha_fixed;
    for (std::int64_t y = 0; y < kHeight; ++y) {
      for (std::int64_t x = 0; x < kWidth; ++x) {
        if (c.masked && (x < 20 || x >= 40 || y < 20 || y >= 40)) continue;
        const std::uint32_t src = layer[static_cast<std::size_t>(y + kMargin) * kLayerW + static_cast<std::size_t>(x + kMargin)];
        want.at(x, y) = ref::composite(want.at(x, y), ref::transform(src, ct), 1.0f, c.mode);
      }
    }
    EXPECT_TRUE(same_pixels(draw(kWhite), want)) << "drawn";
    EXPECT_EQ(filter_cache_entries().size(), memo ? 1u : 0u) << "one stored layer, shared by every case";
    EXPECT_TRUE(same_pixels(draw(kWhite), want)) << "from the memo";
  }
}

// A banded stage draw keeps its filtered layer in the memo whatever the thread count, though a
// band's piece of the layer is smaller than the size at which a plane is kept: the whole
// layer's size decides, as it does on one thread. The layer: rectangle 1003 (64 x 48) grown by
// the blur's margin of 9 on each side, 82 x 66 = 5412 pixels; on 8 threads a 540-row stage has
// bands of 17 rows, whose pieces of it are at most 82 x 35 = 2870 pixels. With a scroll
// rectangle the layer is the rectangle's box, 56 x 44 grown to 74 x 62 = 4588 pixels, though a
// band's clip holds at most 17 of its rows.
TEST_F(FilterScenes, BandedLayersUseTheMemoOnEveryThreadCount) {
  struct Case {
    const char* name;
    std::optional<flash::ScrollRect> scroll_rect;
  };
  const Case cases[] = {{"no scroll rect", std::nullopt}, {"scroll rect", flash::ScrollRect{4, 2, 56, 44}}};
  constexpr std::int32_t kSide = 540;
  const bool memo = std::getenv("SWDM_NO_FILTER_CACHE") == nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node(stage()).children.clear();
    AsObject* group = container(stage(), 200, 200);
    rect(group, 1003);
    node(group).filters.push_back(made("BlurFilter", {num(4), num(4), num(2)}));
    node(group).scroll_rect = c.scroll_rect;
    Picture one;
    for (const std::uint64_t threads : {1u, 2u, 4u, 8u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      reset_filter_cache();
      Picture first, second;
      render_stage_still(first, 1, 1, kSide, kSide, threads, false);
      const std::size_t stored = filter_cache_entries().size();
      EXPECT_EQ(filter_cache_bytes() > 0, memo);
      render_stage_still(second, 1, 1, kSide, kSide, threads, false);
      EXPECT_EQ(filter_cache_entries().size(), stored) << "the second frame finds every piece";
      EXPECT_EQ(second, first);
      if (threads == 1) one = first;
      EXPECT_EQ(first, one) << "the same pixels as one thread";
    }
  }
}

// Every band passes by a layer whose box misses its rows, whichever thread draws it. On 8
// threads a 540-row stage has bands of 17 rows. A group at y = 17 (b + 1) + 11 has the blurred
// layer [y - 9, y + 57) and the box [y - 11, y + 59); band b ends at y - 11, so the box misses it,
// but without the box band b would draw the layer's rows [y - 9, y - 2) that its own rows read:
// a 7-row piece of margin only. The other bands' pieces are 24, 35, 35, 26 and 9 rows high.
TEST_F(FilterScenes, BandsPassByLayersTheirBoxesMissOnEveryThread) {
  // Groups low enough to reach the short last band are left out.
  for (std::int32_t b = 0; b < 27; ++b) {
    AsObject* group = container(stage(), 0, 17.0 * (b + 1) + 11);
    rect(group, 1003);
    node(group).filters.push_back(made("BlurFilter", {num(4), num(4), num(2)}));
  }
  if (std::getenv("SWDM_NO_FILTER_CACHE") != nullptr) GTEST_SKIP() << "the memo shows the pieces drawn";
  reset_filter_cache();
  Picture picture;
  render_stage_still(picture, 1, 1, 540, 540, 8, false);
  const std::vector<FilterCacheEntryInfo> entries = filter_cache_entries();
  ASSERT_FALSE(entries.empty());
  for (const FilterCacheEntryInfo& e : entries) {
    EXPECT_TRUE(e.len == 82 * 24 || e.len == 82 * 35 || e.len == 82 * 26 || e.len == 82 * 9)
        << "a piece of " << e.len / 82 << " rows";
  }
}

// The same pictures in fresh processes under each switch (without the memo it stays empty).
TEST(FilterScenesDeathTest, SameUnderEverySwitch) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Env {
    const char* name;
    const char* value;
  } envs[] = {{"SWDM_NO_FILTER_CACHE", ""}, {"SWDM_RENDER_THREADS", "1"}, {"SWDM_RENDER_THREADS", "2"},
              {"SWDM_RENDER_THREADS", "8"}, {"SWDM_NO_AVX2", ""}};
  for (const Env& e : envs) {
    SCOPED_TRACE(std::string(e.name) + "=" + e.value);
    EXPECT_EXIT(
        {
          setenv(e.name, e.value, 1);
          ::testing::GTEST_FLAG(filter) = "FilterScenes.*";
          const bool ok = RUN_ALL_TESTS() == 0;
          std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace orv::render::testing
