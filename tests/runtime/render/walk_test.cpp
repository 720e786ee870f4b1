// The display-list walk over trees of library rectangles: skipping, layers, scroll rectangles,
// masks, clip layers, blend modes and recording, each picture against the reference composer;
// then the checkpoint protocol with walk states made by hand.
#include "runtime/render/walk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/builtins/harness.h"
#include "runtime/render/prepare.h"
#include "runtime/render/profile.h"
#include "scene_fixture.h"

namespace orv::render::testing {
namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

using WalkRules = SceneTest;

abi::Value blur_filter(double b, double q) {
  const abi::NativeResult r = builtins::testing::construct(
      "flash.filters::BlurFilter", {builtins::testing::num(b), builtins::testing::num(b), builtins::testing::num(q)});
  EXPECT_EQ(r.threw, 0u);
  return r.value;
}

TEST_F(WalkRules, TransparentObjectsAreSkippedUnlessFiltered) {
  AsObject* group = container(stage());
  rect(group, 1001);
  node(rect(group, 1002)).color_transform.v[3] = 1.0;  // a child's own alpha does not bring it back
  node(group).color_transform.v[3] = 0;
  ref::Picture want = expected(kWhite);
  EXPECT_TRUE(same_pixels(draw(kWhite), want));

  // Recording tells a layer from none: a layer cannot be recorded.
  RenderContext ctx = make_stage_context(1, 1);
  ctx.recording.emplace();
  draw(kWhite, &ctx);
  EXPECT_EQ(ctx.recording->recording_incomplete, 0u);
  EXPECT_TRUE(ctx.recording->draw_items.empty());
  node(group).filters.push_back(blur_filter(4, 1));
  RenderContext filtered = make_stage_context(1, 1);
  filtered.recording.emplace();
  draw(kWhite, &filtered);
  EXPECT_EQ(filtered.recording->recording_incomplete, 1u);
  EXPECT_TRUE(filtered.recording->draw_items.empty());
}

TEST_F(WalkRules, GroupAlphaCompositesTheGroupOnce) {
  AsObject* group = container(stage());
  rect(group, 1001);
  rect(group, 1002);
  node(group).blend_mode = 1;
  // At alpha 1 "layer" makes no layer: both rectangles are recorded.
  RenderContext ctx = make_stage_context(1, 1);
  ctx.recording.emplace();
  draw(kWhite, &ctx);
  EXPECT_EQ(ctx.recording->draw_items.size(), 2u);
  EXPECT_EQ(ctx.recording->recording_incomplete, 0u);

  node(group).color_transform.v[3] = 0.5;
  ref::Picture layer(kWidth, kHeight, 0);
  paint_rect(layer, 1001);
  paint_rect(layer, 1002);
  ref::Picture want = expected(kWhite);
  ref::ColorTransform half;
  half.mul[3] = 128;
  for (std::int64_t y = 0; y < kHeight; ++y) {
    for (std::int64_t x = 0; x < kWidth; ++x) {
      want.at(x, y) = ref::composite(want.at(x, y), ref::transform(layer.at(x, y), half), 1.0f, 0);
    }
  }
  EXPECT_TRUE(same_pixels(draw(kWhite), want));
}

TEST_F(WalkRules, ScrollRectanglesClipAndMove) {
  AsObject* view = container(stage(), 5, 5);
  rect(view, 1003);
  struct Row {
    flash::ScrollRect rect;
    bool shows;
  } rows[] = {{{0, 0, -1, 20}, false}, {{0, 0, 0, 20}, false}, {{0, 0, 20, -3}, false}, {{10, 4, 20, 12}, true}};
  for (const Row& r : rows) {
    node(view).scroll_rect = r.rect;
    ref::Picture want = expected(kWhite);
    // The view shows its content from (10, 4) on at its own origin (5, 5), within 20 x 12.
    if (r.shows) paint(want, 5, 5, 25, 17, 0xFF00FF00u);
    EXPECT_TRUE(same_pixels(draw(kWhite), want)) << r.rect.width << " x " << r.rect.height;
  }
}

TEST_F(WalkRules, InvisibleAndMaskObjectsAreNotDrawnInPlace) {
  AsObject* hidden = rect(stage(), 1001);
  node(hidden).visible = false;
  AsObject* content = rect(stage(), 1003);
  AsObject* mask = rect(stage(), 1005);
  set_mask(content, mask);
  // The mask is invisible and still masks.
  node(mask).visible = false;
  ref::Picture want = expected(kWhite);
  const LibraryRect& m = rect_of(1005);
  paint(want, m.x0, m.y0, m.x1, m.y1, 0xFF00FF00u);
  EXPECT_TRUE(same_pixels(draw(kWhite), want));

  // A mask outside the layer shows nothing.
  AsObject* far = rect(stage(), 1006);
  set_mask(content, far);
  node(mask).is_mask = false;
  node(mask).visible = false;
  EXPECT_TRUE(same_pixels(draw(kWhite), expected(kWhite)));
}

TEST_F(WalkRules, ChildEntriesFollowTheListThroughSwapsAndAdds) {
  AsObject* red = rect(stage(), 1001);
  AsObject* blue = rect(stage(), 1002);
  node(rect(stage(), 1003)).visible = false;
  prepare_for_render(stage());
  const flash::ChildList& list = node(stage()).children;
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].node(), &node(red));
  EXPECT_EQ(list[1].node(), &node(blue));
  ref::Picture want = expected(kWhite);
  paint_rect(want, 1001);
  paint_rect(want, 1002);
  EXPECT_TRUE(same_pixels(draw(kWhite), want));

  // Blue under red now, written as the list's writers write it: each entry moves with its node.
  flash::ChildList& children = node(stage()).children;
  std::swap(children[0], children[1]);
  flash::note_display_change();
  EXPECT_EQ(list[0].node(), &node(blue));
  ref::Picture swapped = expected(kWhite);
  paint_rect(swapped, 1002);
  paint_rect(swapped, 1001);
  EXPECT_TRUE(same_pixels(draw(kWhite), swapped));
  // A child added after the pass is drawn too.
  prepare_for_render(stage());
  rect(stage(), 1005);
  paint_rect(swapped, 1005);
  EXPECT_TRUE(same_pixels(draw(kWhite), swapped));
}

TEST_F(WalkRules, TheObjectsTimingCountsEveryObjectPassedOrDrawn) {
  struct Ticks {
    static std::uint64_t now() { return 0; }
    static double per_us() { return 1; }
  };
  rect(stage(), 1001);
  node(rect(stage(), 1002)).visible = false;
  node(rect(stage(), 1003)).is_mask = true;
  AsObject* group = container(stage());
  node(rect(group, 1004)).visible = false;
  const ProfileSource saved = profile_source();
  set_profile_source({true, Ticks::now, Ticks::per_us});
  // The stage, its four children and the group's child: with the nodes the pass kept, without
  // them, and with a snapshot pending (each object then noted as it is passed by).
  for (int way = 0; way < 3; ++way) {
    if (way == 0) prepare_for_render(stage());
    if (way == 1) flash::note_display_change();
    RenderContext ctx = make_stage_context(1, 1);
    if (way == 2) {
      ctx.walk.snapshot_path = {9};
      ctx.walk.snapshot_taken = 0;
    }
    reset_render_profile();
    draw(kWhite, &ctx);
    EXPECT_EQ(thread_render_profile()[static_cast<std::size_t>(RenderPhase::objects)].count, 6u) << way;
  }
  set_profile_source(saved);
}

TEST_F(WalkRules, ClipLayersMaskSiblingsWithinTheirDepth) {
  // A clip at depth 1 with clip depth 3 over children at depths 2, 3 and 5.
  AsObject* clip = rect(stage(), 1005);
  node(clip).depth = 1;
  node(clip).clip_depth = 3;
  AsObject* a = rect(stage(), 1001);
  node(a).depth = 2;
  AsObject* b = rect(stage(), 1002);
  node(b).depth = 3;
  AsObject* c = rect(stage(), 1004);
  node(c).depth = 5;
  ref::Picture want = expected(kWhite);
  const LibraryRect& m = rect_of(1005);
  ref::Picture masked(kWidth, kHeight, 0);
  paint_rect(masked, 1001);
  paint_rect(masked, 1002);
  for (std::int64_t y = m.y0; y < m.y1; ++y) {
    for (std::int64_t x = m.x0; x < m.x1; ++x) want.at(x, y) = ref::composite(want.at(x, y), masked.at(x, y), 1.0f, 0);
  }
  paint_rect(want, 1004);
  EXPECT_TRUE(same_pixels(draw(kWhite), want));

  // In recording mode the clip layer is not recorded; the sibling after it is.
  RenderContext ctx = make_stage_context(1, 1);
  ctx.recording.emplace();
  draw(kWhite, &ctx);
  EXPECT_EQ(ctx.recording->recording_incomplete, 1u);
  EXPECT_EQ(ctx.recording->draw_items.size(), 1u);

  // Without a sibling within its depth the clip draws nothing.
  node(a).depth = 4;
  node(b).depth = 4;
  want = expected(kWhite);
  paint_rect(want, 1001);
  paint_rect(want, 1002);
  paint_rect(want, 1004);
  EXPECT_TRUE(same_pixels(draw(kWhite), want));
}

TEST_F(WalkRules, AllBlendModesOverAChecker) {
  const auto checker = [](std::int64_t x, std::int64_t y) {
    return ((x / 4 + y / 4) % 2) != 0 ? 0xFF3060A0u : 0xFFE0C040u;
  };
  AsObject* top = rect(stage(), 1004);
  for (std::uint8_t mode = 0; mode < 14; ++mode) {
    node(top).blend_mode = mode;
    ref::Picture want = expected(0);
    // The checker, drawn from 4 x 4 cells of two library-free colours, stands in the target.
    std::vector<std::uint32_t> start(static_cast<std::size_t>(kWidth) * kHeight);
    for (std::int64_t y = 0; y < kHeight; ++y) {
      for (std::int64_t x = 0; x < kWidth; ++x) {
        want.at(x, y) = checker(x, y);
        start[static_cast<std::size_t>(y * kWidth + x)] = checker(x, y);
      }
    }
    const LibraryRect& r = rect_of(1004);
    paint(want, r.x0, r.y0, r.x1, r.y1, premultiplied(r.argb), mode == 1 ? 0 : mode);
    TargetView target{start.data(), start.size(), 0, 0, kWidth, kHeight, kWidth, 0, 0};
    RenderContext ctx = make_stage_context(1, 1);
    render_display_object(ctx, stage(), ctx.base_matrix, flash::DisplayColorTransform{}, target, true);
    EXPECT_TRUE(same_pixels(start, want)) << "mode " << int(mode);
  }
}

TEST_F(WalkRules, AMaskInsideAnOffsetLayerLandsWhereItWouldWithout) {
  // Over white, a multiply layer shows its opaque content unchanged, so the scene with the
  // layer must equal the scene without it; the layer's origin is (10, 10), not (0, 0).
  AsObject* group = container(stage());
  AsObject* content = rect(group, 1001);
  rect(group, 1002);
  AsObject* mask = rect(stage(), 1005);
  set_mask(content, mask);
  const std::vector<std::uint32_t> plain = draw(kWhite);
  node(group).blend_mode = 2;
  EXPECT_TRUE(same_pixels(draw(kWhite), [&] {
    ref::Picture p = expected(kWhite);
    p.pixels = plain;
    return p;
  }()));
  ref::Picture want = expected(kWhite);
  paint(want, 10, 15, 30, 30, 0xFFFF0000u);  // red within the band
  paint_rect(want, 1002);
  EXPECT_TRUE(same_pixels(plain, want));
}

TEST_F(WalkRules, NothingDeeperThanTheDepthLimitIsDrawn) {
  for (const int depth : {200, 300}) {
    node(stage()).children.clear();
    AsObject* parent = stage();
    for (int i = 1; i < depth; ++i) parent = container(parent);
    rect(parent, 1001);  // `depth` levels below the stage
    ref::Picture want = expected(kWhite);
    if (depth <= static_cast<int>(kMaxWalkDepth)) paint_rect(want, 1001);
    EXPECT_TRUE(same_pixels(draw(kWhite), want)) << depth;
  }
}

TEST(LayerSize, TheCapIs8192Squared) {
  EXPECT_TRUE(layer_size_allowed(8192, 8192));
  EXPECT_FALSE(layer_size_allowed(8193, 8192));
  EXPECT_FALSE(layer_size_allowed(0, 5));
  EXPECT_TRUE(layer_size_allowed(67108864, 1));
}

// The checkpoint protocol over three stacked rectangles: red, blue, then the yellow one.
class Checkpoints : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    rect(stage(), 1001);
    middle = container(stage());
    rect(middle, 1002);
    rect(stage(), 1004);
  }
  // The picture of those of the three drawn, in order.
  static ref::Picture layers(bool red, bool blue, bool yellow) {
    ref::Picture p = expected(kWhite);
    if (red) paint_rect(p, 1001);
    if (blue) paint_rect(p, 1002);
    if (yellow) paint_rect(p, 1004);
    return p;
  }
  AsObject* middle = nullptr;
};

TEST_F(Checkpoints, ResumeAndSnapshotPositions) {
  const struct Row {
    const char* name;
    std::vector<std::int32_t> resume;  // empty: drawing from the start
    std::vector<std::int32_t> snapshot;
    bool middle_visible;
    ref::Picture picture;
    ref::Picture shot;  // when a snapshot is planned
    bool taken;
  } rows[] = {
      {"snapshot before the second child", {}, {1}, true, layers(1, 1, 1), layers(1, 0, 0), true},
      {"snapshot after the last child", {}, {3}, true, layers(1, 1, 1), layers(1, 1, 1), true},
      {"snapshot inside the second child", {}, {1, 0}, true, layers(1, 1, 1), layers(1, 0, 0), true},
      {"snapshot at a position never reached", {}, {7}, true, layers(1, 1, 1), expected(0), false},
      {"resume at the last child", {2}, {}, true, layers(0, 0, 1), {}, false},
      {"resume inside the second child", {1, 0}, {}, true, layers(0, 1, 1), {}, false},
      {"a vanished resume point inside a leaf", {0, 3}, {}, true, layers(0, 1, 1), {}, false},
      {"a vanished resume point past the end", {9}, {}, true, layers(0, 0, 0), {}, false},
      {"an invisible container holding the resume point", {1, 0}, {}, false, layers(0, 0, 1), {}, false},
      {"an invisible container holding the snapshot point", {}, {1, 0}, false, layers(1, 0, 1), layers(1, 0, 0),
       true},
  };
  for (const Row& r : rows) {
    node(middle).visible = r.middle_visible;
    std::vector<std::uint32_t> shot(static_cast<std::size_t>(kWidth) * kHeight, 0);
    RenderContext ctx = make_stage_context(1, 1);
    if (!r.resume.empty()) {
      ctx.walk.resume_path = r.resume;
      ctx.walk.drawing = 0;
    }
    if (!r.snapshot.empty()) {
      ctx.walk.snapshot_path = r.snapshot;
      ctx.walk.snapshot_taken = 0;
      ctx.walk.snapshot_pixels = shot.data();
      ctx.walk.snapshot_stride = kWidth;
    }
    EXPECT_TRUE(same_pixels(draw(kWhite, &ctx), r.picture)) << r.name;
    EXPECT_EQ(ctx.walk.drawing, 1) << r.name;
    EXPECT_TRUE(ctx.walk.draw_path.empty()) << r.name;
    if (!r.snapshot.empty()) {
      EXPECT_EQ(ctx.walk.snapshot_taken != 0, r.taken) << r.name;
      EXPECT_TRUE(same_pixels(shot, r.shot)) << r.name;
    }
  }
}

TEST_F(Checkpoints, TheDrawPathNamesEachObjectAndALayerLevel) {
  // A snapshot planned inside a layer is never taken: the layer level's -1 is on the path.
  node(middle).blend_mode = 2;
  std::vector<std::uint32_t> shot(static_cast<std::size_t>(kWidth) * kHeight, 0);
  RenderContext ctx = make_stage_context(1, 1);
  ctx.walk.snapshot_path = {1, 0};
  ctx.walk.snapshot_taken = 0;
  ctx.walk.snapshot_pixels = shot.data();
  ctx.walk.snapshot_stride = kWidth;
  draw(kWhite, &ctx);
  EXPECT_EQ(ctx.walk.snapshot_taken, 0);
  ctx.walk.snapshot_path = {1, -1, 0};
  draw(kWhite, &ctx);
  EXPECT_EQ(ctx.walk.snapshot_taken, 0);  // the layer's target is not the frame's band
}

}  // namespace
}  // namespace orv::render::testing
