// A many-child sprite drawn at once into a plane on eight threads, where each band steps over the
// children whose boxes miss it and draws plain shape children from what the measure read: every
// picture must equal the one-thread draw, which measures nothing and walks every node. And the
// thread count's early-ending box against the whole box of bounds_in_matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "runtime/builtins/harness.h"
#include "runtime/flash/bounds_in_matrix.h"
#include "runtime/render/filter_install.h"
#include "runtime/render/into_bitmap.h"
#include "runtime/render/pixel_bounds.h"
#include "runtime/render/source_area.h"
#include "scene_fixture.h"

namespace orv::render::testing {
namespace {

using builtins::testing::construct;
using builtins::testing::num;

// 200 x 150 on eight threads is cut in 15 bands of 10 rows: band edges at y = 10, 20, ... 140.
constexpr std::int32_t kW = 200, kH = 150;
constexpr std::uint32_t kBackground = 0x80402010u;

class BandedChildren : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    install_filters();
  }
  void TearDown() override {
    override_draw_threads(0);
    SceneTest::TearDown();
  }

  static abi::Value filter(const char* cls, std::vector<abi::Value> args) {
    const abi::NativeResult r = construct(std::string("flash.filters::") + cls, args);
    EXPECT_EQ(r.threw, 0u) << cls;
    return r.value;
  }
  static AsObject* scaled(AsObject* o, double sx, double sy) {
    node(o).matrix.a = sx;
    node(o).matrix.d = sy;
    return o;
  }

  static std::vector<std::uint32_t> draw(const DrawRequest& r, std::uint64_t threads) {
    std::vector<std::uint32_t> plane(static_cast<std::size_t>(kW) * kH, kBackground);
    override_draw_threads(threads);
    draw_into_plane_banded(plane.data(), plane.size(), kW, kH, r);
    override_draw_threads(0);
    return plane;
  }

  // 66 half-transparent yellow rectangles (20 x 20) and red ones, their boxes (their rows grown
  // by 4) starting or ending exactly on band edges, each a plain shape; the odd ones under their
  // own colour transforms, one of them at alpha 0 (not drawn) and one at alpha 0 with a red
  // offset (drawn).
  static void plain_rows(AsObject* parent) {
    for (int i = 0; i < 66; ++i) {
      const double x = (i * 37) % 180 - 10;
      // Rows [y, y + 20): box [y - 4, y + 24); y = 10k + 4 starts a box on an edge, 10k + 6 ends one.
      const double y = 10 * (i % 14) + (i % 2 == 0 ? 4 : 6);
      AsObject* o = rect(parent, i % 3 == 0 ? 1001 : 1004, x - 25, y - 5);
      if (i % 2 == 1) node(o).color_transform.v = {0.5, 1, 0.75, 0.9, 30, 0, -20, 0};
      if (i == 9) node(o).color_transform.v = {1, 1, 1, 0, 0, 0, 0, 0};
      if (i == 11) node(o).color_transform.v = {1, 1, 1, 0, 0, 0, 0, 200};
    }
  }
};

TEST_F(BandedChildren, EightThreadsDrawWhatOneThreadDraws) {
  struct Scene {
    const char* name;
    std::function<AsObject*()> build;
    std::function<void(DrawRequest&)> change;
  };
  const auto none = [](DrawRequest&) {};
  const Scene scenes[] = {
      {"plain shapes on band edges, green over all bands first",
       [&] {
         AsObject* s = container(stage(), 7, 9);
         scaled(rect(s, 1003), 3, 3);
         plain_rows(s);
         return s;
       },
       none},
      {"plain shapes between a glow, a mask, a clip layer, a nested sprite and a scroll rectangle",
       [&] {
         AsObject* s = container(stage());
         plain_rows(s);
         // A glow reaching 8 pixels over the band edges, drawn between plain shapes.
         AsObject* glow = container(s, 60, 47);
         scaled(rect(glow, 1001), 2, 1);
         node(glow).filters.push_back(filter("GlowFilter", {num(0x00FF00), num(1), num(8), num(8), num(2), num(2)}));
         // A masked sprite whose mask spans three bands.
         AsObject* masked = container(s, 100, 30);
         scaled(rect(masked, 1003), 1.5, 1);
         set_mask(masked, scaled(rect(s, 1005, 100, 35), 1, 1.5));
         // A clip layer over plain siblings, its mask crossing the rows 60 to 100.
         AsObject* clip = scaled(rect(s, 1003, 0, 60), 2.5, 0.84);
         rect(s, 1002, 5, 55);
         rect(s, 1001, 60, 60);
         node(clip).clip_depth = static_cast<std::uint16_t>(node(clip).depth + 2);
         // A nested sprite of rectangles, then a sprite with a scroll rectangle.
         AsObject* nest = container(container(s, 120, 80), 5, 3);
         rect(nest, 1002);
         scaled(rect(nest, 1004, 10, 10), 1, 2);
         AsObject* view = container(s, 10, 100);
         scaled(rect(view, 1003), 2, 2);
         node(view).scroll_rect = flash::ScrollRect{10, 4, 60, 33};
         // A rectangle with a blur of its own, then an invisible and a multiplied one last.
         node(rect(s, 1001, 130, 15)).filters.push_back(filter("BlurFilter", {num(12), num(12), num(1)}));
         node(rect(s, 1003, 20, 20)).visible = false;
         node(rect(s, 1002, 140, 100)).blend_mode = 2;
         return s;
       },
       none},
      {"under the draw's colour transform and a turned matrix",
       [&] {
         AsObject* s = container(stage());
         plain_rows(s);
         return s;
       },
       [](DrawRequest& r) {
         r.color.v = {0.75, 0.5, 1, 0.8, 10, 40, 0, 0};
         r.matrix = Matrix{0.96, 0.28, -0.28, 0.96, 30, -12};
       }},
      {"into a multiply layer",
       [&] {
         AsObject* s = container(stage());
         scaled(rect(s, 1003), 3, 3);
         plain_rows(s);
         return s;
       },
       [](DrawRequest& r) { r.blend = kBlendMultiply; }},
  };
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    AsObject* source = scene.build();
    DrawRequest r;
    r.source = object::object_value(source);
    r.clip = {0, 0, kW, kH};
    scene.change(r);
    const std::vector<std::uint32_t> one = draw(r, 1);
    const std::vector<std::uint32_t> eight = draw(r, 8);
    EXPECT_EQ(last_banded_draw_threads(), 8u);
    std::size_t differing = 0, drawn = 0;
    for (std::size_t i = 0; i < one.size(); ++i) {
      differing += one[i] != eight[i] ? 1 : 0;
      drawn += one[i] != kBackground ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(drawn, 5000u);  // the scene is drawn, not hidden
    flash::display_node_of(stage()).children.clear();
  }
}

// The area the thread count reads, against the whole box of bounds_in_matrix met with the clip:
// the same box when asked for more pixels than any box has, and at least `enough` pixels exactly
// when the whole box has them.
TEST_F(BandedChildren, TheThreadCountsBoxEndsEarlyOnlyWhereTheWholeBoxAgrees) {
  struct Scene {
    const char* name;
    std::function<AsObject*()> build;
  };
  const Scene scenes[] = {
      {"small first, large last",
       [&] {
         AsObject* s = container(stage());
         for (int i = 0; i < 20; ++i) rect(s, 1001, i, 0);
         scaled(rect(s, 1003, 10, 10), 3, 3);
         return s;
       }},
      {"a large clip layer, which the box leaves out",
       [&] {
         AsObject* s = container(stage());
         AsObject* clip = scaled(rect(s, 1003), 4, 4);
         rect(s, 1001);
         node(clip).clip_depth = static_cast<std::uint16_t>(node(clip).depth + 1);
         return s;
       }},
      {"a glow widening a small child, nested children and a scroll rectangle",
       [&] {
         AsObject* s = container(stage());
         AsObject* glow = container(s, 30, 20);
         rect(glow, 1001);
         node(glow).filters.push_back(filter("GlowFilter", {num(0xFF), num(1), num(40), num(40), num(2), num(2)}));
         AsObject* view = container(container(s, 50, 50), 2, 2);
         scaled(rect(view, 1003), 2, 2);
         node(view).scroll_rect = flash::ScrollRect{0, 0, 30, 30};
         return s;
       }},
      {"a source under a scroll rectangle",
       [&] {
         AsObject* s = container(stage());
         scaled(rect(s, 1003), 4, 4);
         node(s).scroll_rect = flash::ScrollRect{5, 5, 120, 100};
         return s;
       }},
      {"nothing but empty sprites", [&] { AsObject* s = container(stage()); container(s); return s; }},
  };
  const PixelBounds clip{0, 0, kW, kH};
  const Matrix m{1.5, 0, 0, 1.5, -10, 3};
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    const AsObject* s = scene.build();
    const flash::Bounds k = flash::bounds_in_matrix(s, m, 1.0, false);
    PixelBounds whole;
    if (!k.empty()) {
      const PixelBounds p = rect_to_pixel_bounds(k.min_x, k.min_y, k.max_x, k.max_y);
      whole = {std::max(p.x0, clip.x0), std::max(p.y0, clip.y0), std::min(p.x1, clip.x1), std::min(p.y1, clip.y1)};
      if (whole.empty()) whole = {};
    }
    const auto pixels = [](const PixelBounds& r) {
      return r.empty() ? std::uint64_t{0} : std::uint64_t(r.x1 - r.x0) * std::uint64_t(r.y1 - r.y0);
    };
    EXPECT_EQ(source_area_reaching(s, m, 1.0, clip, std::numeric_limits<std::uint64_t>::max()), whole);
    for (const std::uint64_t enough : {std::uint64_t{1}, std::uint64_t{400}, kDrawSplitPixels, std::uint64_t{29000}}) {
      SCOPED_TRACE(enough);
      const PixelBounds part = source_area_reaching(s, m, 1.0, clip, enough);
      EXPECT_EQ(pixels(part) >= enough, pixels(whole) >= enough);
      // The part lies inside the whole.
      if (!part.empty()) {
        EXPECT_TRUE(part.x0 >= whole.x0 && part.y0 >= whole.y0 && part.x1 <= whole.x1 && part.y1 <= whole.y1);
      }
    }
    flash::display_node_of(stage()).children.clear();
  }
}

}  // namespace
}  // namespace orv::render::testing
