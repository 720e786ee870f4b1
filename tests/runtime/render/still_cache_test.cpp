// The still-frame cache on a test stage: the frame sequences seen through the stats line, the
// checkpoints of the walk, what invalidates a snapshot, the band steps on real plans and the
// verify line. Every picture is checked against the reference composer and against the same
// frame drawn without the cache.
#include "runtime/render/still_cache.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/builtins/harness.h"
#include "runtime/files/settings.h"
#include "runtime/render/filter_install.h"
#include "runtime/render/output_scale.h"
#include "runtime/render/prepare.h"
#include "scene_fixture.h"
#include "support/child_test.h"

namespace orv::render::testing {
namespace {

using builtins::testing::construct;
using builtins::testing::num;

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr StillSwitches kStats{false, false, true};
constexpr StillSwitches kVerify{false, true, false};
constexpr StillSwitches kOff{true, false, false};

class StillCacheTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    install_filters();
    flash::player().background_color = 0xFFFFFF;
    reset_still_cache();
  }
  void TearDown() override {
    reset_still_cache();
    set_render_interpolation(false);
    SceneTest::TearDown();
  }

  // One frame through the cache at scale s on `threads` threads, with what it printed.
  struct Frame {
    Picture picture;
    std::string printed;
  };
  static Frame frame(const StillSwitches& switches, double s = 1.0, std::uint64_t threads = 8) {
    Frame f;
    ::testing::internal::CaptureStderr();
    render_stage_checked_as(f.picture, s, s, static_cast<std::int32_t>(kWidth * s),
                            static_cast<std::int32_t>(kHeight * s), threads, switches);
    f.printed = ::testing::internal::GetCapturedStderr();
    return f;
  }
  static Picture full(double s = 1.0) { return frame(kOff, s).picture; }

  // Green ground, red above, blue on top: the stage's three children.
  struct Scene {
    AsObject* ground;
    AsObject* red;
    AsObject* top;
  };
  static Scene three_rects() { return {rect(stage(), 1003), rect(stage(), 1001), rect(stage(), 1002)}; }
  static ref::Picture three_rects_picture(std::int64_t top_dx = 0) {
    ref::Picture want = expected(kWhite);
    paint_rect(want, 1003);
    paint_rect(want, 1001);
    paint_rect(want, 1002, top_dx);
    return want;
  }
};

std::string stats(int points, int unchanged, const char* last, const char* snapshot) {
  return "[still] " + std::to_string(points) + " points, " + std::to_string(unchanged) + " unchanged (last " + last +
         "), snapshot at " + snapshot + "\n";
}

// Three leaf children make seven points: before each child, inside each after its (empty) list
// of children, and after the last child.
TEST_F(StillCacheTest, IdenticalFramesPlanThenReuseTheLastCheckpoint) {
  three_rects();
  const ref::Picture want = three_rects_picture();
  const struct {
    const char* step;
    std::string line;
  } frames[] = {
      {"the first frame has nothing to compare", stats(7, 0, "-", "-")},
      {"the second plans at its last point", stats(7, 7, "[3]", "-")},
      {"the third reuses it", stats(7, 7, "[3]", "6 [3]")},
      {"and so do the next ones, planning nothing new", stats(7, 7, "[3]", "6 [3]")},
  };
  for (const auto& f : frames) {
    SCOPED_TRACE(f.step);
    const Frame got = frame(kStats);
    EXPECT_EQ(got.printed, f.line);
    EXPECT_TRUE(same_pixels(got.picture, want));
    EXPECT_EQ(got.picture, full());
  }
}

TEST_F(StillCacheTest, OnlyTheTopChildMovingReusesTheSnapshotBeforeIt) {
  const Scene scene = three_rects();
  frame(kStats);
  frame(kStats);
  const struct {
    const char* step;
    std::string line;
  } frames[] = {
      // The points up to the one before the top child are unchanged; the stored snapshot (after
      // the last child) is gone, and one is planned at [2].
      {"first move", stats(7, 5, "[2]", "-")},
      {"second move finds it", stats(7, 5, "[2]", "4 [2]")},
      {"third move", stats(7, 5, "[2]", "4 [2]")},
  };
  std::int64_t dx = 0;
  for (const auto& f : frames) {
    SCOPED_TRACE(f.step);
    dx += 3;
    node(scene.top).matrix.tx = static_cast<double>(dx);
    const Frame got = frame(kStats);
    EXPECT_EQ(got.printed, f.line);
    EXPECT_TRUE(same_pixels(got.picture, three_rects_picture(dx)));
    EXPECT_EQ(got.picture, full());
  }
}

// After three frames a snapshot is stored; each change makes every point new, so the fourth
// frame finds nothing to reuse and draws the same picture as without the cache.
TEST_F(StillCacheTest, KeyChangesInvalidateTheSnapshotInThatFrame) {
  three_rects();
  const struct {
    const char* name;
    void (*change)();
    void (*undo)();
    double scale;
  } changes[] = {
      {"resized output", [] {}, [] {}, 0.5},
      {"filter generation raised", [] { files::settings().filter_generation.fetch_add(1); }, [] {}, 1.0},
      {"interpolation turned on", [] { set_render_interpolation(true); }, [] { set_render_interpolation(false); }, 1.0},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    reset_still_cache();
    frame(kStats);
    frame(kStats);
    ASSERT_EQ(frame(kStats).printed, stats(7, 7, "[3]", "6 [3]"));
    c.change();
    const Frame got = frame(kStats, c.scale);
    EXPECT_EQ(got.printed, stats(7, 0, "-", "-"));
    EXPECT_EQ(got.picture, full(c.scale));
    // Nothing was kept: the frame after plans anew.
    EXPECT_EQ(frame(kStats, c.scale).printed, stats(7, 7, "[3]", "-"));
    c.undo();
  }
}

// The RENDER_LOGICAL switch is read once per process, so its part of the key is seen in a child.
TEST_F(StillCacheTest, RenderLogicalIsPartOfTheKey) {
  if (!test::in_child_test()) {
    const test::RunResult r = test::run_in_child({{"SWDM_RENDER_LOGICAL", "1"}});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    return;
  }
  const flash::FingerprintHasher now = current_still_frame_key(64, 48, 1, 1, kWhite);
  const flash::FingerprintHasher logical = still_frame_key(64, 48, 1, 1, false, false, kWhite, 0);
  const flash::FingerprintHasher high = still_frame_key(64, 48, 1, 1, true, false, kWhite, 0);
  EXPECT_EQ(now.a, logical.a);
  EXPECT_EQ(now.b, logical.b);
  EXPECT_NE(high.a, logical.a);
  EXPECT_NE(high.b, logical.b);
}

// A picture of another size is written whole with the background before the bands draw; one
// of the right size keeps old pixels until each band fills its rows. Both give the same frame,
// on one thread and on several, with the cache off and on.
TEST_F(StillCacheTest, FreshAndReusedPicturesGiveTheSameFrame) {
  // Without the ground the background shows around the rectangles.
  rect(stage(), 1001);
  rect(stage(), 1002);
  ref::Picture want = expected(kWhite);
  paint_rect(want, 1001);
  paint_rect(want, 1002);
  const std::size_t n = static_cast<std::size_t>(kWidth) * kHeight;
  for (const StillSwitches& switches : {kOff, kStats}) {
    for (std::uint64_t threads : {std::uint64_t{1}, std::uint64_t{8}}) {
      // A larger picture shrinks within its storage, whose old pixels the bands must cover.
      for (const std::size_t start : {std::size_t{0}, std::size_t{7}, n, 2 * n}) {
        reset_still_cache();
        Picture picture(start, 0x12345678u);
        ::testing::internal::CaptureStderr();
        render_stage_checked_as(picture, 1.0, 1.0, kWidth, kHeight, threads, switches);
        (void)::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(same_pixels(picture, want)) << threads << " threads, from " << start << " pixels";
      }
    }
  }
}

TEST_F(StillCacheTest, AnEmptyStageMakesOnePoint) {
  CheckpointList list;
  stage_checkpoints(list, 1, 1, kWidth, kHeight);
  ASSERT_EQ(list.checkpoints.size(), 1u);
  EXPECT_EQ(list.path_of(0), std::vector<std::int32_t>{0});
}

// A child that is no display object stops the walk with the renderer's fatal message.
TEST_F(StillCacheTest, AChildThatIsNoDisplayObjectIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  rect(stage(), 1003);
  node(stage()).children.push_back(object::as_object(construct("Object", {}).value));
  CheckpointList list;
  EXPECT_DEATH(stage_checkpoints(list, 1, 1, kWidth, kHeight), "Object is not a display object");
  node(stage()).children.pop_back();
}

// A blurred sprite at index 1 with a nested child: no points inside it, and a change deep inside
// changes every later point's lanes but none before.
TEST_F(StillCacheTest, ABlurredSubtreeIsHashedWhole) {
  rect(stage(), 1003);
  AsObject* blurred = container(stage());
  AsObject* inner = container(blurred);
  AsObject* deep = rect(inner, 1001);
  rect(stage(), 1002);
  node(blurred).filters.push_back(construct("flash.filters::BlurFilter", {num(4), num(4), num(1)}).value);
  CheckpointList before;
  stage_checkpoints(before, 1, 1, kWidth, kHeight);
  // [0], [0, 0], [1], [2], [2, 0], [3].
  const std::vector<std::vector<std::int32_t>> paths = {{0}, {0, 0}, {1}, {2}, {2, 0}, {3}};
  ASSERT_EQ(before.checkpoints.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(before.path_of(i), paths[i]) << i;

  node(deep).matrix.tx = 1;
  CheckpointList after;
  stage_checkpoints(after, 1, 1, kWidth, kHeight);
  ASSERT_EQ(after.checkpoints.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const Checkpoint& x = before.checkpoints[i];
    const Checkpoint& y = after.checkpoints[i];
    if (i <= 2) {  // up to the point before the blurred sprite
      EXPECT_TRUE(x.a == y.a && x.b == y.b) << i;
    } else {
      EXPECT_TRUE(x.a != y.a && x.b != y.b) << i;
    }
  }
  // Without the filter the sprite's inside gets points of its own.
  node(blurred).filters.clear();
  stage_checkpoints(after, 1, 1, kWidth, kHeight);
  const std::vector<std::vector<std::int32_t>> open_paths = {{0},       {0, 0},    {1},    {1, 0}, {1, 0, 0}, {1, 0, 0, 0},
                                                             {1, 0, 1}, {1, 1},    {2},    {2, 0}, {3}};
  ASSERT_EQ(after.checkpoints.size(), open_paths.size());
  for (std::size_t i = 0; i < open_paths.size(); ++i) EXPECT_EQ(after.path_of(i), open_paths[i]) << i;
}

// The band steps on plans made by hand, on one band covering the whole picture.
TEST_F(StillCacheTest, BandStepsOnHandMadePlans) {
  three_rects();
  prepare_for_render(stage());
  const std::size_t n = static_cast<std::size_t>(kWidth) * kHeight;
  // A pattern the walk never draws, standing in for the snapshot.
  std::vector<std::uint32_t> pattern(n);
  for (std::size_t i = 0; i < n; ++i) pattern[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8);
  const std::vector<std::int32_t> before_top = {2}, after_all = {3}, empty = {}, missing = {7};
  struct Case {
    const char* name;
    const std::vector<std::int32_t>* reused;  // none: no reused snapshot
    const std::vector<std::int32_t>* planned;
    std::int32_t plan_width;                   // the frame width the band is told
    bool want_failed;
    bool from_pattern;  // the picture starts from the pattern, else from the background
  } cases[] = {
      {"rows copied from the snapshot, the top child drawn over", &before_top, nullptr, kWidth, false, true},
      {"a resume point never met draws in full", &empty, &after_all, kWidth, false, false},
      {"a planned point taken", nullptr, &after_all, kWidth, false, false},
      {"a planned point that does not exist fails", nullptr, &missing, kWidth, true, false},
      {"a band narrower than the frame fails", nullptr, &after_all, kWidth + 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint32_t> snapshot = pattern;
    std::vector<std::uint32_t> planned(n + kHeight, 0);
    StillPlan plan;
    if (c.reused) plan.reused = StillSnapshotRef{c.reused, snapshot.data()};
    if (c.planned) plan.planned = StillSnapshotRef{c.planned, planned.data()};
    std::vector<std::uint32_t> pixels(n, 0);
    TargetView band{pixels.data(), pixels.size(), 0, 0, kWidth, kHeight, kWidth, 0, 0};
    RenderContext context = make_stage_context(1, 1);
    render_stage_band(plan, c.plan_width, 0xFFFFFFFFu, context, band);

    ref::Picture want = expected(kWhite);
    if (c.from_pattern) {
      want.pixels = pattern;
      paint_rect(want, 1002);
    } else {
      want = three_rects_picture();
    }
    EXPECT_TRUE(same_pixels(pixels, want));
    EXPECT_EQ(plan.failed.load(), c.want_failed ? 1 : 0);
    if (c.planned && !c.want_failed) {
      EXPECT_TRUE(same_pixels(std::vector<std::uint32_t>(planned.begin(), planned.begin() + static_cast<std::ptrdiff_t>(n)),
                              three_rects_picture()));
    }
    // The context is left as a fresh one.
    const WalkState& w = context.walk;
    EXPECT_TRUE(w.draw_path.empty() && w.resume_path.empty() && w.snapshot_path.empty());
    EXPECT_EQ(w.drawing, 1);
    EXPECT_EQ(w.snapshot_taken, 1);
    EXPECT_EQ(w.snapshot_pixels, nullptr);
    EXPECT_EQ(w.snapshot_stride, 0);
  }
}

TEST_F(StillCacheTest, VerifyLineNamesTheFirstDifferingPixel) {
  three_rects();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(frame(kVerify).printed, "");  // frames 0 to 2 verified
  // The stored snapshot (after the last child) now shows a wrong pixel at (7, 5), and pixel (9, 5)
  // as well: the frame drawn from it differs in two pixels from a full drawing.
  ASSERT_TRUE(overwrite_stored_snapshot_pixel(5 * kWidth + 7, 0xDEADBEEFu));
  ASSERT_TRUE(overwrite_stored_snapshot_pixel(5 * kWidth + 9, 0x12345678u));
  const Frame got = frame(kVerify);
  // (7, 5) lies in the green ground only.
  EXPECT_EQ(got.printed, "[still] frame 3: 2 pixels differ from a full drawing, first at (7, 5): deadbeef vs ff00ff00\n");
  EXPECT_EQ(got.picture[5 * kWidth + 7], 0xDEADBEEFu);  // the result is the cached drawing
  EXPECT_FALSE(overwrite_stored_snapshot_pixel(static_cast<std::size_t>(kWidth) * kHeight, 0));
}

}  // namespace
}  // namespace orv::render::testing
