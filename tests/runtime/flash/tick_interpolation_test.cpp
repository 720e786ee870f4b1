#include "runtime/flash/tick_interpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "player_fixture.h"
#include "runtime/flash/bounds_in_matrix.h"
#include "runtime/flash/geometry_node.h"
#include "swf_tags.h"

namespace orv::flash {
namespace {

using testing::PlayerTest;

constexpr std::uint32_t kTick = 7;

class TickInterpolationTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    reset_tick_state(kTick);
  }
  void TearDown() override {
    reset_tick_state();
    reset_asset_library();
    PlayerTest::TearDown();
  }
  static void add(AsObject* parent, AsObject* child) {
    display_node_of(parent).children.push_back(child);
    display_node_of(child).parent = parent;
  }
  static void load_stage(double width, double height) {
    test::SwfWriter w;
    w.x_max = static_cast<std::int32_t>(width * 20);
    w.y_max = static_cast<std::int32_t>(height * 20);
    testing::load_library(w);
  }
  // A child of a fresh sprite snapshot at the current tick with `prev`, now showing `cur`.
  static DisplayNode& moved(const DisplayMatrix& prev, const DisplayMatrix& cur) {
    AsObject* holder = sprite();
    AsObject* o = sprite();
    add(holder, o);
    DisplayNode& n = display_node_of(o);
    set_display_matrix(n, prev);
    snapshot_tick_state(o, kTick, 0);
    set_display_matrix(n, cur);
    return n;
  }
};

DisplayMatrix move_by(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
DisplayMatrix turned(double degrees) {
  const double r = degrees * std::numbers::pi / 180;
  return {std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0};
}

void expect_matrix(const DisplayMatrix& got, const DisplayMatrix& want, const char* what) {
  const double g[6] = {got.a, got.b, got.c, got.d, got.tx, got.ty};
  const double w[6] = {want.a, want.b, want.c, want.d, want.tx, want.ty};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(g[i], w[i], 1e-12) << what << " entry " << i;
}

TEST_F(TickInterpolationTest, MatrixBlendingAndItsLimits) {
  load_stage(1088, 612);
  const double c = std::cos(std::numbers::pi / 8), s = std::sin(std::numbers::pi / 8);
  struct Row {
    const char* what;
    DisplayMatrix prev, cur;
    double f;
    DisplayMatrix want;
    bool blended;
  };
  const Row rows[] = {
      {"equal", move_by(3, 4), move_by(3, 4), 0.5, move_by(3, 4), false},
      {"move of 300", {}, move_by(300, 0), 0.5, move_by(300, 0), false},
      {"move of 272", {}, move_by(0, 272), 0.5, move_by(0, 136), true},
      {"mirrored", {}, {-1, 0, 0, 1, 0, 0}, 0.5, {-1, 0, 0, 1, 0, 0}, false},
      {"45 degrees", {}, turned(45), 0.5, {c, s, -s, c, 0, 0}, true},
      {"75 degrees", {}, turned(75), 0.5, turned(75), false},
      {"pure move", {2, 0, 0, 3, 0, 0}, {2, 0, 0, 3, 100, -40}, 0.25, {2, 0, 0, 3, 25, -10}, true},
      {"turn at f = 1", {}, turned(45), 1, turned(45), true},
  };
  for (const Row& r : rows) {
    const BlendedMatrix m = interpolate_matrix(r.prev, r.cur, r.f);
    expect_matrix(m.matrix, r.want, r.what);
    EXPECT_EQ(m.blended, r.blended) << r.what;
  }
  reset_asset_library();
  EXPECT_EQ(blend_distance_limit(), 200);
  EXPECT_FALSE(interpolate_matrix({}, move_by(201, 0), 0.5).blended);
  EXPECT_TRUE(interpolate_matrix({}, move_by(200, 0), 0.5).blended);
  // Script's NaN gives a NaN blend, never a crash.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(interpolate_matrix({}, {nan, 0, 0, 1, 0, 0}, 0.5).matrix.a));
}

TEST_F(TickInterpolationTest, TheGateDrawsCurrentStateWhenItCannotBlend) {
  set_render_fraction(0.5);
  DisplayNode& n = moved({}, move_by(40, 0));
  clear_frame_interpolated();
  expect_matrix(interpolated_matrix(n, false), move_by(40, 0), "not enabled");
  EXPECT_FALSE(frame_interpolated());
  expect_matrix(interpolated_matrix(n, true), move_by(20, 0), "blended");
  EXPECT_TRUE(frame_interpolated());

  set_render_fraction(1);
  expect_matrix(interpolated_matrix(n, true), move_by(40, 0), "f = 1");
  set_render_fraction(0.5);
  AsObject* other = sprite();
  n.parent = other;
  expect_matrix(interpolated_matrix(n, true), move_by(40, 0), "reparented");
  DisplayNode& fresh = display_node_of(sprite());
  fresh.matrix = move_by(40, 0);
  expect_matrix(interpolated_matrix(fresh, true), move_by(40, 0), "made after the snapshot");

  DisplayNode& faded = moved({}, {});
  faded.color_transform.v[3] = 0;
  EXPECT_EQ(interpolated_color_transform(faded, true).v[3], 0.5);
  EXPECT_EQ(interpolated_color_transform(faded, true).v[0], 1);

  DisplayNode& scrolled = moved({}, {});
  scrolled.prev_scroll_rect = ScrollRect{0, 0, 100, 50};
  scrolled.scroll_rect = ScrollRect{10, 0, 100, 50};
  EXPECT_EQ(interpolated_scroll_rect(scrolled, true), (ScrollRect{5, 0, 100, 50}));
  scrolled.scroll_rect = ScrollRect{10, 0, 120, 50};
  EXPECT_EQ(interpolated_scroll_rect(scrolled, true), scrolled.scroll_rect);

  // Two levels that both move: the blended chain.
  AsObject* outer = sprite();
  AsObject* inner = sprite();
  add(outer, inner);
  snapshot_tick_state(outer, kTick, 0);
  display_node_of(outer).matrix = move_by(10, 0);
  display_node_of(inner).matrix = move_by(0, 20);
  expect_matrix(interpolated_concatenated_matrix(inner, true), move_by(5, 10), "chain");
  expect_matrix(interpolated_concatenated_matrix(inner, false), move_by(10, 20), "chain not enabled");
}

TEST_F(TickInterpolationTest, RenderFractionIsClamped) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double in[] = {-0.5, 1.5, nan, 0.25};
  const double want[] = {0, 1, 1, 0.25};
  for (int i = 0; i < 4; ++i) {
    set_render_fraction(in[i]);
    EXPECT_EQ(render_fraction(), want[i]) << in[i];
  }
}

TEST_F(TickInterpolationTest, SnapshotVisitsChildrenMasksAndStopsBelowDepth256) {
  AsObject* top = sprite();
  AsObject* child_and_mask = sprite();
  AsObject* loose_mask = sprite();
  add(top, child_and_mask);
  display_node_of(top).mask = child_and_mask;
  display_node_of(child_and_mask).mask = loose_mask;
  display_node_of(child_and_mask).matrix = move_by(3, 0);
  display_node_of(loose_mask).color_transform.v[3] = 0.5;
  display_node_of(loose_mask).scroll_rect = ScrollRect{1, 2, 3, 4};
  display_node_of(top).mask = top;  // a cycle through the mask is copied once too
  snapshot_tick_state(top, kTick, 0);
  EXPECT_EQ(display_node_of(child_and_mask).tick_stamp, kTick);
  EXPECT_EQ(display_node_of(child_and_mask).prev_matrix, move_by(3, 0));
  EXPECT_EQ(display_node_of(child_and_mask).prev_parent, top);
  EXPECT_EQ(display_node_of(loose_mask).tick_stamp, kTick);
  EXPECT_EQ(display_node_of(loose_mask).prev_color_transform.v[3], 0.5);
  EXPECT_EQ(display_node_of(loose_mask).prev_scroll_rect, (ScrollRect{1, 2, 3, 4}));

  // 100,000 nested containers, kept on the stage.
  std::vector<AsObject*> chain{sprite()};
  add(stage(), chain[0]);
  for (int i = 1; i < 100000; ++i) {
    chain.push_back(sprite());
    add(chain[i - 1], chain[i]);
  }
  snapshot_tick_state(chain[0], kTick, 0);
  EXPECT_EQ(display_node_of(chain[256]).tick_stamp, kTick);
  EXPECT_EQ(display_node_of(chain[257]).tick_stamp, 0u);
  EXPECT_EQ(display_node_of(chain.back()).tick_stamp, 0u);
  // The other walks answer on such a tree without recursing.
  EXPECT_EQ(interpolated_concatenated_matrix(chain.back(), true), DisplayMatrix{});
  EXPECT_TRUE(bounds_in_matrix(chain[0], {}, 1, true).empty());
}

// The switch is read once per process: each case runs in a fresh one.
TEST_F(TickInterpolationTest, TakingSnapshots) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("SWDM_INTERP", "1", 1);
        reset_tick_state(0xFFFFFFFFu);
        take_tick_snapshot();
        std::_Exit(current_tick() == 1 && display_node_of(stage()).tick_stamp == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        setenv("SWDM_INTERP", "0", 1);
        reset_tick_state(0);
        take_tick_snapshot();
        set_render_fraction(0.5);
        interpolated_matrix(display_node_of(stage()), true);
        std::_Exit(current_tick() == 0 && display_node_of(stage()).tick_stamp == 0 && !frame_interpolated() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orv::flash
