/*
 * Checks how display state is blended between the last tick's snapshot and the current values, for
 * matrices, color transforms, scroll rectangles and whole parent chains. The usual path is to take
 * a snapshot under a known tick number, change the node, set the render fraction and compare the
 * blended read with a value worked out by hand or by a separate angle formula. The tick state and
 * the loaded library outlive a single test, so the fixture resets both afterwards. The environment
 * switch is tested in child processes.
 */
#include "runtime/flash/tick_interpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>

#include "player_fixture.h"
#include "runtime/flash/bounds_in_matrix.h"
#include "runtime/flash/geometry_node.h"
#include "swf_tags.h"

namespace orv::flash {
namespace {

using testing::PlayerTest;

// Must not be 0, since the tests expect a stamp of 0 on nodes that no snapshot has reached.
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
  // Sets both ends of the link by hand. The snapshot walks down the child list and records the
  // parent pointer, so the two have to agree.
  static void add(AsObject* parent, AsObject* child) {
    display_node_of(parent).children.push_back(child);
    display_node_of(child).parent = parent;
  }
  static void load_stage(double width, double height) {
    test::SwfWriter w;
    // The SWF frame size is in twips, 20 to a pixel: a width of 1088 is written as 21760.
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
    // The order matters: the snapshot copies whatever matrix the node has at that moment, so prev
    // must be set before it and cur only after it.
    set_display_matrix(n, prev);
    snapshot_tick_state(o, kTick, 0);
    set_display_matrix(n, cur);
    return n;
  }
};

DisplayMatrix move_by(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
// The x axis (a, b) becomes (cos, sin) and the y axis (c, d) becomes (-sin, cos), so both keep
// length 1.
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
  // The distance limit depends on the loaded stage. With this one a move of 272, a quarter of
  // 1088, still blends and one of 300 does not.
  load_stage(1088, 612);
  // Half of 45 degrees. A turn must blend by its angle: at f = 0.5 entry a is cos 22.5, about
  // 0.924, where the mean of the entries would give about 0.854 and shrink the object.
  const double c = std::cos(std::numbers::pi / 8), s = std::sin(std::numbers::pi / 8);
  struct Row {
    const char* what;
    DisplayMatrix prev, cur;
    double f;
    DisplayMatrix want;
    bool blended;
  };
  // A refused pair gives the current matrix, not the previous one. The flag is separate from the
  // values: the turn at f = 1 returns the current matrix and still counts as blended, while an
  // equal pair does not. The pure move at f = 0.25 goes to 25 and -10 and keeps its scales of 2
  // and 3.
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
  // Without a library there is no stage size to go by and the limit is 200. The limit itself still
  // blends; 201 does not.
  reset_asset_library();
  EXPECT_EQ(blend_distance_limit(), 200);
  EXPECT_FALSE(interpolate_matrix({}, move_by(201, 0), 0.5).blended);
  EXPECT_TRUE(interpolate_matrix({}, move_by(200, 0), 0.5).blended);
  // Script's NaN gives a NaN blend, never a crash.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(interpolate_matrix({}, {nan, 0, 0, 1, 0, 0}, 0.5).matrix.a));
}

// The polar blend through the four axis angles, each difference brought into [-pi, pi] by one
// full turn, in double and in long double.
template <typename F>
DisplayMatrix blend_through_angles(const DisplayMatrix& p, const DisplayMatrix& c, double f) {
  const auto fold = [](F t) {
    const F pi = std::numbers::pi_v<F>;
    return t > pi ? t - 2 * pi : t < -pi ? t + 2 * pi : t;
  };
  const F theta_p = std::atan2(F(p.b), F(p.a)), theta_c = std::atan2(F(c.b), F(c.a));
  const F phi_p = std::atan2(F(p.d), F(p.c)), phi_c = std::atan2(F(c.d), F(c.c));
  // From 179 to -179 degrees the raw difference is -358, and folding makes it 2, so the blend
  // takes the short way round.
  const F turn = fold(theta_c - theta_p);
  // The change in the angle between the axes, not the y axis's own turn. A rigid rotation
  // therefore has a skew of 0.
  const F skew = fold((phi_c - theta_c) - (phi_p - theta_p));
  const F sx = std::hypot(F(p.a), F(p.b)) + (std::hypot(F(c.a), F(c.b)) - std::hypot(F(p.a), F(p.b))) * f;
  const F sy = std::hypot(F(p.c), F(p.d)) + (std::hypot(F(c.c), F(c.d)) - std::hypot(F(p.c), F(p.d))) * f;
  const F theta = theta_p + turn * f;
  // The y axis is placed from the blended x axis: the starting angle between them plus f of the
  // skew.
  const F phi = theta + (phi_p - theta_p) + skew * f;
  // The translation is computed in double whatever F is, which lets the caller compare it exactly.
  return {double(sx * std::cos(theta)), double(sx * std::sin(theta)), double(sy * std::cos(phi)),
          double(sy * std::sin(phi)),   p.tx + (c.tx - p.tx) * f,      p.ty + (c.ty - p.ty) * f};
}

DisplayMatrix from_axes(double sx, double theta, double sy, double phi) {
  return {sx * std::cos(theta), sx * std::sin(theta), sy * std::cos(phi), sy * std::sin(phi), 10, -20};
}

// Random blends that pass the limits: any direction (also at the wrap of the angles at +-pi),
// turns up to 59 degrees, skews from none to large, mirrored axes, and axis lengths from 2^-300
// to 2^300 (both sides of the range the rotations take). The blend must match the angle formula
// to within a few units in the last place of the axis lengths, and the long double one closer.
TEST_F(TickInterpolationTest, BlendsMatchTheAngleFormula) {
  // A fixed seed, so a failing case number can be reached again by running the same build.
  std::mt19937_64 rng(20261227);
  std::uniform_real_distribution<double> unit(0, 1);
  const double pi = std::numbers::pi;
  // One draw in ten covers the extreme exponents; the others lie between exp(-6) and exp(6), about
  // 0.0025 to 403.
  const auto length = [&] {
    const double u = unit(rng);
    if (u < 0.1) return std::ldexp(1 + unit(rng), static_cast<int>(unit(rng) * 600) - 300);
    return std::exp((unit(rng) - 0.5) * 12);
  };
  // A fifth of the cases have no skew, two fifths are spread evenly over the powers of ten from
  // 1e-14 to 0.1, and the rest reach 0.9 pi either way.
  const auto pick_skew = [&] {
    const double u = unit(rng);
    const double sign = unit(rng) < 0.5 ? -1 : 1;
    if (u < 0.2) return 0.0;
    if (u < 0.6) return sign * std::pow(10.0, -14 + unit(rng) * 13);  // both sides of the small-skew form
    return sign * unit(rng) * 0.9 * pi;
  };
  constexpr double kEps = std::numeric_limits<double>::epsilon();
  double worst_old = 0, worst_long = 0;
  for (int i = 0; i < 100000; ++i) {
    double theta_p = (unit(rng) * 2 - 1) * pi;
    // Every fourth case starts within 0.0005 radians of the wrap, so that even small turns can
    // cross it.
    if (i % 4 == 0) theta_p = (unit(rng) < 0.5 ? -pi : pi) + (unit(rng) - 0.5) * 1e-3;
    const double turn = (unit(rng) * 2 - 1) * 59 * pi / 180;
    // The y axis on one side of the x axis in both ticks: the same sign of the determinant.
    const double side = unit(rng) < 0.3 ? -1 : 1;
    const double between_p = side * (0.3 + unit(rng) * (pi - 0.6));
    double between_c = between_p + pick_skew();
    // The skew may carry the y axis across the line of the x axis, which would flip the
    // determinant and make the pair a mirrored one that is not blended. With side -1 and between_c
    // at 0.2, the clamp gives -0.001 and the sign holds.
    between_c = side * std::clamp(side * between_c, 1e-3, pi - 1e-3);
    // x axes above 1e-9: shorter ones blend each entry linearly.
    const DisplayMatrix p = from_axes(std::max(length(), 1e-8), theta_p, length(), theta_p + between_p);
    DisplayMatrix c = from_axes(std::max(length(), 1e-8), theta_p + turn, length(), theta_p + turn + between_c);
    c.tx += 7;
    const double f = unit(rng);
    const BlendedMatrix got = interpolate_matrix(p, c, f);
    ASSERT_TRUE(got.blended) << i;
    const DisplayMatrix old = blend_through_angles<double>(p, c, f);
    const DisplayMatrix exact = blend_through_angles<long double>(p, c, f);
    // The longer of an axis's two lengths sets the size of its rounding error, since the blended
    // length lies between them.
    const double sx = std::max(std::hypot(p.a, p.b), std::hypot(c.a, c.b));
    const double sy = std::max(std::hypot(p.c, p.d), std::hypot(c.c, c.d));
    const double g[4] = {got.matrix.a, got.matrix.b, got.matrix.c, got.matrix.d};
    const double o[4] = {old.a, old.b, old.c, old.d};
    const double e[4] = {exact.a, exact.b, exact.c, exact.d};
    for (int k = 0; k < 4; ++k) {
      // Entries 0 and 1 belong to the x axis, 2 and 3 to the y axis, and the two can differ by
      // hundreds of powers of two.
      const double scale = (k < 2 ? sx : sy) * kEps;
      worst_old = std::max(worst_old, std::fabs(g[k] - o[k]) / scale);
      worst_long = std::max(worst_long, std::fabs(g[k] - e[k]) / scale);
      // The double formula has rounding of its own, so it is allowed 12 units where the long
      // double one is allowed 6.
      ASSERT_LE(std::fabs(g[k] - o[k]), 12 * scale) << "case " << i << " entry " << k << " f " << f;
      ASSERT_LE(std::fabs(g[k] - e[k]), 6 * scale) << "case " << i << " entry " << k;
    }
    // Exact on purpose: the translation has to be computed as p + (c - p) * f, and a form that
    // rounds differently fails here.
    EXPECT_EQ(got.matrix.tx, old.tx);
    EXPECT_EQ(got.matrix.ty, old.ty);
  }
  std::printf("worst differences in units of the last place: %.2f from the double angles, %.2f from long double\n",
              worst_old, worst_long);
}

// Axes the rotations do not take (no length, a subnormal one, unbounded, NaN) blend through the
// angles as before.
TEST_F(TickInterpolationTest, DegenerateAxesBlendThroughTheAngles) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The sign of a zero counts in the second pair. Its previous y axis is (-0.0, 0), and atan2(0,
  // -0.0) is pi rather than 0, so even an axis without length has a direction to start from.
  const DisplayMatrix rows[][2] = {
      {{1, 0, 0, 0, 0, 0}, {0.9, 0.1, 0, 0, 0, 0}},          // no y axis in either tick
      {{1, 0, -0.0, 0, 0, 0}, {0.9, 0.1, 0, 2, 0, 0}},       // a y axis appears
      {{1, 0, 0, 1e-310, 0, 0}, {0.9, 0.1, 0, 1, 0, 0}},     // a subnormal one
      {{1e250, 0, 0, 1, 0, 0}, {1e250, 1e249, 0, 1, 0, 0}},  // beyond the rotated range
      {{1, 0, 0, 1, 0, 0}, {1, 0.1, -inf, 1, 0, 0}},
      {{1, 0, 0, 1, 0, 0}, {1, 0.1, nan, 1, 0, 0}},
  };
  for (const auto& r : rows) {
    const BlendedMatrix got = interpolate_matrix(r[0], r[1], 0.25);
    const DisplayMatrix want = blend_through_angles<double>(r[0], r[1], 0.25);
    EXPECT_TRUE(got.blended) << &r - rows;
    const double g[6] = {got.matrix.a, got.matrix.b, got.matrix.c, got.matrix.d, got.matrix.tx, got.matrix.ty};
    const double w[6] = {want.a, want.b, want.c, want.d, want.tx, want.ty};
    for (int k = 0; k < 6; ++k) {
      // NaN equals nothing and the difference of two infinities is NaN, so EXPECT_NEAR would fail
      // on matching values of either kind.
      if (std::isnan(w[k])) {
        EXPECT_TRUE(std::isnan(g[k])) << &r - rows << " entry " << k;
      } else if (std::isinf(w[k])) {
        EXPECT_EQ(g[k], w[k]) << &r - rows << " entry " << k;
      } else {
        // Relative for large entries and absolute below 1: an entry of 1e250 may be off by 1e235.
        EXPECT_NEAR(g[k], w[k], 1e-15 * std::max(1.0, std::fabs(w[k]))) << &r - rows << " entry " << k;
      }
    }
  }
}

TEST_F(TickInterpolationTest, TheGateDrawsCurrentStateWhenItCannotBlend) {
  set_render_fraction(0.5);
  DisplayNode& n = moved({}, move_by(40, 0));
  // The flag is cleared first to show that a read without blending leaves it alone and that the
  // blended read sets it.
  clear_frame_interpolated();
  expect_matrix(interpolated_matrix(n, false), move_by(40, 0), "not enabled");
  EXPECT_FALSE(frame_interpolated());
  expect_matrix(interpolated_matrix(n, true), move_by(20, 0), "blended");
  EXPECT_TRUE(frame_interpolated());

  set_render_fraction(1);
  expect_matrix(interpolated_matrix(n, true), move_by(40, 0), "f = 1");
  set_render_fraction(0.5);
  AsObject* other = sprite();
  // The parent now differs from the one in the snapshot. The old matrix was relative to another
  // parent, so there is nothing to blend it with.
  n.parent = other;
  expect_matrix(interpolated_matrix(n, true), move_by(40, 0), "reparented");
  // No snapshot has stamped this node, so its previous matrix means nothing; blending from it
  // would show the sprite on its way from a place it never had.
  DisplayNode& fresh = display_node_of(sprite());
  fresh.matrix = move_by(40, 0);
  expect_matrix(interpolated_matrix(fresh, true), move_by(40, 0), "made after the snapshot");

  DisplayNode& faded = moved({}, {});
  // Entry 3 goes from 1 to 0 and reads 0.5 halfway, while the untouched entry 0 stays at 1.
  faded.color_transform.v[3] = 0;
  EXPECT_EQ(interpolated_color_transform(faded, true).v[3], 0.5);
  EXPECT_EQ(interpolated_color_transform(faded, true).v[0], 1);

  DisplayNode& scrolled = moved({}, {});
  // moved() sets no scroll rectangle before its snapshot, so the previous one is written by hand.
  // Only x differs, and 0 to 10 gives 5.
  scrolled.prev_scroll_rect = ScrollRect{0, 0, 100, 50};
  scrolled.scroll_rect = ScrollRect{10, 0, 100, 50};
  EXPECT_EQ(interpolated_scroll_rect(scrolled, true), (ScrollRect{5, 0, 100, 50}));
  // A change of size is not blended: with the width going from 100 to 120, the current rectangle
  // is used whole.
  scrolled.scroll_rect = ScrollRect{10, 0, 120, 50};
  EXPECT_EQ(interpolated_scroll_rect(scrolled, true), scrolled.scroll_rect);

  // Two levels that both move: the blended chain.
  AsObject* outer = sprite();
  AsObject* inner = sprite();
  add(outer, inner);
  // One snapshot from the outer sprite covers both levels. Each then blends by itself, 10 to 5 and
  // 20 to 10, before the chain is multiplied.
  snapshot_tick_state(outer, kTick, 0);
  display_node_of(outer).matrix = move_by(10, 0);
  display_node_of(inner).matrix = move_by(0, 20);
  expect_matrix(interpolated_concatenated_matrix(inner, true), move_by(5, 10), "chain");
  expect_matrix(interpolated_concatenated_matrix(inner, false), move_by(10, 20), "chain not enabled");
}

TEST_F(TickInterpolationTest, RenderFractionIsClamped) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN becomes 1, which means drawing the current state.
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
  // At this point top is its own mask, child_and_mask is reached through the child list, and
  // loose_mask only as the mask of child_and_mask, so its stamp shows that masks below the top are
  // followed.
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
  // The walk starts at depth 0 with chain[0], so chain[256] is the last one copied and chain[257]
  // keeps its stamp of 0.
  snapshot_tick_state(chain[0], kTick, 0);
  EXPECT_EQ(display_node_of(chain[256]).tick_stamp, kTick);
  EXPECT_EQ(display_node_of(chain[257]).tick_stamp, 0u);
  EXPECT_EQ(display_node_of(chain.back()).tick_stamp, 0u);
  // The other walks answer on such a tree without recursing.
  EXPECT_EQ(interpolated_concatenated_matrix(chain.back(), true), DisplayMatrix{});
  EXPECT_TRUE(bounds_in_matrix(chain[0], {}, 1, true).empty());
}

// The switch is read once per process: each case runs in a fresh one.
// The walk follows the nodes the child list keeps beside its children: after the natives
// reorder, remove and insert children, each listed child is copied from its own state, the
// removed one is left alone, and an entry that is no display object is passed over.
TEST_F(TickInterpolationTest, SnapshotFollowsTheEditedChildList) {
  using builtins::testing::call;
  using builtins::testing::int_value;
  AsObject* top = sprite();
  std::vector<AsObject*> kids;
  for (int i = 0; i < 5; ++i) {
    kids.push_back(sprite());
    ASSERT_FALSE(call(value(top), "addChild", {value(kids.back())}).threw);
    // Each sprite gets its own offset, 1 to 5, so state copied from the wrong node would show.
    set_display_matrix(display_node_of(kids.back()), move_by(i + 1, 0));
  }
  // Starting from k0 k1 k2 k3 k4, this gives k4 k0 k1 k2 k3, the swap by index k4 k2 k1 k0 k3, and
  // the swap by child k4 k1 k2 k0 k3. Index 2 is then k2.
  ASSERT_FALSE(call(value(top), "setChildIndex", {value(kids[4]), int_value(0)}).threw);
  ASSERT_FALSE(call(value(top), "swapChildrenAt", {int_value(1), int_value(3)}).threw);
  ASSERT_FALSE(call(value(top), "swapChildren", {value(kids[1]), value(kids[2])}).threw);
  ASSERT_FALSE(call(value(top), "removeChildAt", {int_value(2)}).threw);
  AsObject* removed = kids[2];  // from k4 k1 k2 k0 k3
  // k3 is already a child, so this moves it to the front and does not list it twice.
  ASSERT_FALSE(call(value(top), "addChildAt", {value(kids[3]), int_value(0)}).threw);
  const ChildList& list = display_node_of(top).children;
  ASSERT_EQ(std::vector<AsObject*>(list.begin(), list.end()),
            (std::vector<AsObject*>{kids[3], kids[4], kids[1], kids[0]}));
  const Value plain = builtins::testing::construct("flash.geom::Point").value;
  // Pushed straight into the list, past the natives, to get an entry whose node is null.
  display_node_of(top).children.push_back(object::as_object(plain));
  ASSERT_EQ(display_node_of(top).children.back().node(), nullptr);
  snapshot_tick_state(top, kTick, 0);
  for (int i = 0; i < 5; ++i) {
    const DisplayNode& n = display_node_of(kids[i]);
    if (kids[i] == removed) {
      EXPECT_EQ(n.tick_stamp, 0u) << i;
      continue;
    }
    EXPECT_EQ(n.tick_stamp, kTick) << i;
    EXPECT_EQ(n.prev_matrix, move_by(i + 1, 0)) << i;
    EXPECT_EQ(n.prev_parent, top) << i;
  }
  // Takes the plain object out again so that nothing after the test meets an entry without a node.
  display_node_of(top).children.pop_back();
}

TEST_F(TickInterpolationTest, TakingSnapshots) {
  // In this style the child process runs the test binary anew instead of carrying on from a fork,
  // so a switch value already read by this process is not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The counter starts at its largest value. One step would wrap it to 0, the stamp of a node no
  // snapshot has reached, so the next tick must be 1. The child reports through its exit code.
  EXPECT_EXIT(
      {
        setenv("SWDM_INTERP", "1", 1);
        reset_tick_state(0xFFFFFFFFu);
        take_tick_snapshot();
        std::_Exit(current_tick() == 1 && display_node_of(stage()).tick_stamp == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // With the switch off a snapshot changes neither the tick nor the stage's stamp, and even an
  // enabled read at 0.5 leaves the frame flag unset.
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
