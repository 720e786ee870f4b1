// The per-draw boxes of display objects that let a band pass by what cannot reach it: the table
// itself, boxes of hand-placed rectangles, every object's drawn pixels inside its box, and the
// banded stage at several thread counts equal to one unbanded draw that measures nothing.
#include "runtime/render/node_boxes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/builtins/harness.h"
#include "runtime/flash/player.h"
#include "runtime/render/filter_install.h"
#include "scene_fixture.h"

namespace orv::render::testing {
namespace {

using builtins::testing::construct;
using builtins::testing::num;

TEST(NodeBoxTable, FindsWhatWasInsertedAndNothingElse) {
  std::vector<std::uint64_t> keys(3000);
  const auto key = [&](std::size_t i) { return reinterpret_cast<const object::AsObject*>(&keys[i]); };
  NodeBoxes boxes;
  EXPECT_EQ(boxes.find(key(0)), nullptr);
  for (std::size_t i = 0; i < 2000; ++i) {
    const auto v = static_cast<std::int32_t>(i);
    boxes.insert(key(i), {v, -v, v + 1, 7});
  }
  boxes.insert(key(5), {1, 2, 3, 4});  // a second box is joined to the first
  boxes.insert(key(6), {0, 0, 0, 0});
  boxes.insert(key(7), {});
  EXPECT_EQ(boxes.size(), 2000u);
  for (std::size_t i = 0; i < 2000; ++i) {
    const PixelBounds* b = boxes.find(key(i));
    ASSERT_NE(b, nullptr) << i;
    const auto v = static_cast<std::int32_t>(i);
    const PixelBounds want = i == 5 ? PixelBounds{1, -5, 6, 7} : PixelBounds{v, -v, v + 1, 7};
    EXPECT_EQ(*b, want) << i;
  }
  for (std::size_t i = 2000; i < 3000; ++i) EXPECT_EQ(boxes.find(key(i)), nullptr) << i;
  boxes.clear();
  EXPECT_EQ(boxes.size(), 0u);
  EXPECT_EQ(boxes.find(key(1)), nullptr);
}

TEST(NodeBoxClip, ABoxMissesAClipItDoesNotOverlap) {
  TargetView t;
  t.clip_x0 = 10, t.clip_y0 = 20, t.clip_x1 = 30, t.clip_y1 = 40;
  struct Row {
    PixelBounds box;
    std::int32_t ox, oy;
    bool misses;
  } rows[] = {
      {{0, 0, 10, 100}, 0, 0, true},    // ends where the clip starts
      {{0, 0, 11, 100}, 0, 0, false},
      {{30, 20, 40, 40}, 0, 0, true},   // starts where it ends
      {{0, 40, 100, 50}, 0, 0, true},
      {{0, 39, 100, 50}, 0, 0, false},
      {{40, 40, 50, 50}, 20, 10, false},  // moved into it by the origin
      {{15, 25, 15, 30}, 0, 0, true},    // empty
  };
  for (const Row& r : rows) {
    EXPECT_EQ(box_misses_clip(r.box, r.ox, r.oy, t), r.misses) << r.box.x0 << "," << r.box.y0;
  }
}

class NodeBoxTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    install_filters();
  }

  static abi::Value filter(const char* cls, std::vector<abi::Value> args) {
    const abi::NativeResult r = construct(std::string("flash.filters::") + cls, args);
    EXPECT_EQ(r.threw, 0u) << cls;
    return r.value;
  }

  static NodeBoxes measured(double scale = 1.0, std::uint64_t threads = 1) {
    NodeBoxes boxes;
    const RenderContext settings = make_stage_context(scale, scale);
    measure_node_boxes(boxes, settings, stage(), settings.base_matrix, threads);
    return boxes;
  }

  // Whether an ancestor's filters spread the object's pixels: its box bounds what it draws into
  // that ancestor's layer, not the filtered result.
  static bool under_filters(AsObject* o) {
    for (AsObject* p = node(o).parent; p != nullptr; p = node(p).parent)
      if (!node(p).filters.empty()) return true;
    return false;
  }

  // Every object of the scene, the stage left out, in walk order.
  static void gather(AsObject* o, std::vector<AsObject*>& out) {
    for (AsObject* c : node(o).children) {
      out.push_back(c);
      gather(c, out);
    }
  }

  // A scene that reaches past every band edge: rotated, scaled and far-off rectangles, filtered
  // and blended layers (alpha and erase write where the layer is empty), a scroll rectangle,
  // a mask, a clip layer and a half-transparent group.
  static void build_busy_scene() {
    AsObject* turned = rect(stage(), 1001, 12, -4);
    node(turned).matrix.a = 0.8, node(turned).matrix.b = 0.6, node(turned).matrix.c = -0.6, node(turned).matrix.d = 0.8;
    AsObject* wide = rect(stage(), 1002, -10, 3);
    node(wide).matrix.a = 1.7;
    node(wide).matrix.d = 0.4;
    rect(stage(), 1006, -190, -170);
    rect(stage(), 1006);
    AsObject* glow = container(stage(), 2, 6);
    rect(glow, 1001);
    node(glow).filters.push_back(filter("GlowFilter", {num(0x00FF00), num(1), num(6), num(6), num(2), num(2)}));
    AsObject* shadow = container(stage(), 20, 0);
    rect(shadow, 1004);
    node(shadow).filters.push_back(filter("DropShadowFilter", {num(9), num(60), num(0), num(1), num(2), num(2)}));
    AsObject* alpha = container(stage(), 0, 14);
    rect(alpha, 1001);
    node(alpha).blend_mode = 10;
    AsObject* erase = container(stage(), 30, 12);
    rect(erase, 1001);
    node(erase).blend_mode = 11;
    AsObject* view = container(stage(), 5, 25);
    rect(view, 1003);
    node(view).scroll_rect = flash::ScrollRect{10, 4, 20, 12};
    AsObject* masked = container(stage());
    rect(masked, 1002, 4, 0);
    set_mask(masked, rect(stage(), 1005));
    AsObject* clip = rect(stage(), 1001, 25, 10);
    node(clip).clip_depth = static_cast<std::uint16_t>(node(clip).depth + 1);
    rect(stage(), 1003, 0, 0);
    AsObject* half = container(stage(), 8, 20);
    rect(half, 1002);
    rect(half, 1001, 10, 0);
    node(half).blend_mode = 1;
    node(half).color_transform.v[3] = 0.5;
    // Enough children at the root for its measure to be split in blocks.
    for (int i = 0; i < 40; ++i) rect(stage(), 1004, -24 + 2.5 * i, 30 - i);
  }
};

TEST_F(NodeBoxTest, RectangleBoxesAreTheirCullBoxesGrownBy2) {
  // A library rectangle's cull box is its pixels widened by 2; the stored box adds 2 more.
  AsObject* plain = rect(stage(), 1001);
  AsObject* moved = rect(container(stage(), 5, 5), 1001);
  AsObject* hidden = rect(stage(), 1002);
  node(hidden).visible = false;
  AsObject* view = container(stage(), 5, 5);
  rect(view, 1003);
  node(view).scroll_rect = flash::ScrollRect{10, 4, 20, 12};
  AsObject* multiply = container(stage());
  rect(multiply, 1001);
  rect(multiply, 1002);
  node(multiply).blend_mode = 2;
  const NodeBoxes boxes = measured();
  struct Row {
    AsObject* object;
    PixelBounds want;
  } rows[] = {
      {plain, {6, 6, 34, 34}},
      {moved, {11, 11, 39, 39}},
      {node(moved).parent, {11, 11, 39, 39}},
      {hidden, {}},
      {view, {3, 3, 27, 19}},         // the scroll rectangle's pixels (5, 5)..(25, 17)
      {multiply, {8, 8, 42, 42}},     // the layer's area (10, 10)..(40, 40)
  };
  for (const Row& r : rows) {
    const PixelBounds* b = boxes.find(r.object);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(*b, r.want) << b->x0 << " " << b->y0 << " " << b->x1 << " " << b->y1;
  }
  // At twice the size the boxes double, margins aside.
  const NodeBoxes twice = measured(2.0);
  EXPECT_EQ(*twice.find(plain), (PixelBounds{16, 16, 64, 64}));
}

// The root's children by index: each with the box the table finds for it, a clip layer never
// passed by on its box, and the list answered only for the measured root at its measured length.
TEST_F(NodeBoxTest, RootChildrenByIndexCarryTheirTableBoxes) {
  build_busy_scene();
  const NodeBoxes boxes = measured(1.0, 8);
  const flash::ChildList& children = node(stage()).children;
  const NodeBoxes::RootChild* list = boxes.root_children(stage(), children.size());
  ASSERT_NE(list, nullptr);
  std::size_t clip_layers = 0;
  for (std::size_t i = 0; i < children.size(); ++i) {
    SCOPED_TRACE(i);
    const PixelBounds* b = boxes.find(children[i]);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(list[i].box, *b);
    EXPECT_EQ(list[i].passable, node(children[i]).clip_depth == 0);
    clip_layers += node(children[i]).clip_depth != 0 ? 1 : 0;
  }
  EXPECT_EQ(clip_layers, 1u);
  EXPECT_EQ(boxes.root_children(stage(), children.size() + 1), nullptr);
  EXPECT_EQ(boxes.root_children(children[0], children.size()), nullptr);
  EXPECT_EQ(NodeBoxes{}.root_children(nullptr, 0), nullptr);
}

// Band edges by box area, worked out by hand: one red rectangle whose box covers the rows 6 to
// 34 and the columns 6 to 34, 28 pixels a row, over 48 rows of 64 columns, each row also costing
// 64 / 8 + 1 = 9. The whole is 28 x 37 + 20 x 9 = 1216. Four bands whose shares fall from 1.4 to
// 0.6 times the mean end where the rows so far hold 1.4 u - 0.4 u^2 of it at u = 1/4, 1/2 and
// 3/4: 0.325, 0.6 and 0.825 of 1216, that is 395.2, 729.6 and 1003.2, reached after the rows 15,
// 24 and 31 (6 x 9 + 10 x 37 = 424 against 387 a row before, 6 x 9 + 19 x 37 = 757 against
// 720, 6 x 9 + 26 x 37 = 1016 against 979).
TEST_F(NodeBoxTest, BandEdgesShareTheBoxArea) {
  rect(stage(), 1001);
  NodeBoxes boxes = measured(1.0, 1);
  std::int64_t edges[5] = {0, 12, 24, 36, 48};
  boxes.split_rows(0, 48, 0, 64, edges, 4);
  EXPECT_EQ(std::vector<std::int64_t>(edges, edges + 5), (std::vector<std::int64_t>{0, 16, 25, 32, 48}));
  // Nothing but empty rows, each of the same cost, gives 0.325, 0.6 and 0.825 of the 48 rows,
  // rounded up (15.6, 28.8, 39.6); more bands than the box's rows keep a row each.
  std::int64_t far[5] = {0, 12, 24, 36, 48};
  boxes.split_rows(0, 48, 40, 64, far, 4);
  EXPECT_EQ(std::vector<std::int64_t>(far, far + 5), (std::vector<std::int64_t>{0, 16, 29, 40, 48}));
  std::vector<std::int64_t> many(49);
  for (std::int64_t b = 0; b <= 48; ++b) many[static_cast<std::size_t>(b)] = b;
  boxes.split_rows(0, 48, 0, 64, many.data(), 48);
  for (std::int64_t b = 0; b <= 48; ++b) EXPECT_EQ(many[static_cast<std::size_t>(b)], b);
  // An unmeasured table leaves the edges alone.
  std::int64_t untouched[3] = {0, 5, 48};
  NodeBoxes{}.split_rows(0, 48, 0, 64, untouched, 2);
  EXPECT_EQ(untouched[1], 5);
}

TEST_F(NodeBoxTest, EveryObjectDrawsOnlyInsideItsBox) {
  build_busy_scene();
  std::vector<AsObject*> all;
  gather(stage(), all);
  // A checker start, so that layers which erase or keep alpha change what they touch.
  const auto start = [] {
    std::vector<std::uint32_t> p(static_cast<std::size_t>(kWidth) * kHeight);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = ((i % kWidth / 3 + i / kWidth / 3) % 2) != 0 ? 0xFF3060A0u : 0xFFE0C040u;
    return p;
  };
  const auto draw_plain = [&] {
    std::vector<std::uint32_t> pixels = start();
    TargetView target{pixels.data(), pixels.size(), 0, 0, kWidth, kHeight, kWidth, 0, 0};
    RenderContext ctx = make_stage_context(1, 1);
    render_display_object(ctx, stage(), ctx.base_matrix, flash::DisplayColorTransform{}, target, true);
    return pixels;
  };
  const NodeBoxes boxes = measured();
  // Measured in blocks on 8 threads, the table is the same.
  const NodeBoxes on_threads = measured(1.0, 8);
  EXPECT_EQ(on_threads.size(), boxes.size());
  for (AsObject* o : all) {
    ASSERT_NE(on_threads.find(o), nullptr);
    EXPECT_EQ(*on_threads.find(o), *boxes.find(o));
  }
  const std::vector<std::uint32_t> whole = draw_plain();
  int changed_objects = 0;
  for (std::size_t k = 0; k < all.size(); ++k) {
    AsObject* o = all[k];
    ASSERT_NE(boxes.find(o), nullptr);
    if (!node(o).visible || node(o).is_mask || under_filters(o)) continue;
    node(o).visible = false;
    const std::vector<std::uint32_t> without = draw_plain();
    node(o).visible = true;
    const PixelBounds* b = boxes.find(o);
    ASSERT_NE(b, nullptr);
    bool changed = false;
    for (std::int32_t y = 0; y < kHeight; ++y) {
      for (std::int32_t x = 0; x < kWidth; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * kWidth + x;
        if (whole[i] == without[i]) continue;
        changed = true;
        EXPECT_TRUE(x >= b->x0 && x < b->x1 && y >= b->y0 && y < b->y1)
            << "object " << k << " draws (" << x << ", " << y << ") outside " << b->x0 << "," << b->y0
            << ".." << b->x1 << "," << b->y1;
      }
    }
    changed_objects += changed ? 1 : 0;
  }
  EXPECT_GT(changed_objects, 10);  // the scene is drawn, not hidden
}

TEST_F(NodeBoxTest, BandedStagesEqualOneDrawThatMeasuresNothing) {
  build_busy_scene();
  flash::player().background_color = 0x405060;
  for (const double scale : {1.0, 2.0}) {
    const std::vector<std::uint32_t> want = draw(0xFF405060u, nullptr, scale);
    const auto w = static_cast<std::int32_t>(kWidth * scale), h = static_cast<std::int32_t>(kHeight * scale);
    for (const std::uint64_t threads : {1u, 2u, 3u, 8u}) {
      const Picture got = render_stage_to_size(w, h, threads);
      ASSERT_EQ(got.size(), want.size());
      std::size_t differing = 0;
      for (std::size_t i = 0; i < got.size(); ++i) differing += got[i] != want[i] ? 1 : 0;
      EXPECT_EQ(differing, 0u) << "scale " << scale << ", " << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace orv::render::testing
