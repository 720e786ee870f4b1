#include "runtime/flash/tick_interpolation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "runtime/flash/asset_library.h"
#include "runtime/flash/geometry.h"
#include "runtime/flash/geometry_node.h"
#include "runtime/flash/player.h"
#include "runtime/flash/quick_angles.h"
#include "runtime/startup/switches.h"

namespace orv::flash {

namespace {

constexpr std::uint32_t kSnapshotDepthLimit = 256;
constexpr int kAncestorLimit = 256;  // the object and 255 ancestors
// Below this tangent a skew is its own tangent to within rounding (t^3 / 3 < t * 2^-54).
constexpr double kSmallSkew = 1e-8;

std::uint32_t g_current_tick = 0;
// Written between renders only, but read by the renderers' threads.
std::atomic<double> g_render_fraction{1.0};
std::atomic<std::uint8_t> g_frame_interpolated{0};

double lerp(double p, double c, double f) { return p + (c - p) * f; }

// An angle difference brought into [-pi, pi] by one full turn.
double fold_turn(double t) {
  if (t > std::numbers::pi) return t - 2 * std::numbers::pi;
  if (t < -std::numbers::pi) return t + 2 * std::numbers::pi;
  return t;
}

DisplayMatrix lerp_matrix(const DisplayMatrix& p, const DisplayMatrix& c, double f) {
  return {lerp(p.a, c.a, f), lerp(p.b, c.b, f), lerp(p.c, c.c, f), lerp(p.d, c.d, f), lerp(p.tx, c.tx, f),
          lerp(p.ty, c.ty, f)};
}

constexpr double kShortestRotatedAxis = 0x1p-200;
constexpr double kLongestRotatedAxis = 0x1p200;
bool rotatable(double axis_length) { return axis_length >= kShortestRotatedAxis && axis_length <= kLongestRotatedAxis; }

// The polar blend through the four axis angles: theta and phi are the angles of the x and y axes,
// the turn and the skew (the change of phi - theta) each brought into [-pi, pi] by one full turn.
// For the cases the rotations below cannot take.
[[gnu::noinline]] DisplayMatrix blend_by_angles(const DisplayMatrix& p, const DisplayMatrix& c, double f, double sx_p,
                                                double sx_c, double sy_p, double sy_c) {
  const double theta_p = std::atan2(p.b, p.a);
  const double theta_c = std::atan2(c.b, c.a);
  const double turn = fold_turn(theta_c - theta_p);
  const double phi_p = std::atan2(p.d, p.c);
  const double phi_c = std::atan2(c.d, c.c);
  const double skew = fold_turn((phi_c - theta_c) - (phi_p - theta_p));
  const double theta = theta_p + turn * f;
  const double phi = theta + (phi_p - theta_p) + skew * f;
  const double sx = lerp(sx_p, sx_c, f);
  const double sy = lerp(sy_p, sy_c, f);
  return {sx * std::cos(theta), sx * std::sin(theta), sy * std::cos(phi), sy * std::sin(phi), lerp(p.tx, c.tx, f),
          lerp(p.ty, c.ty, f)};
}

// A rotation as its cosine and sine, possibly both scaled by one positive factor.
struct Rotation {
  double cos, sin;
};

Rotation compose(Rotation r, Rotation s) { return {r.cos * s.cos - r.sin * s.sin, r.sin * s.cos + r.cos * s.sin}; }
// The rotation from the direction of (ux, uy) to that of (vx, vy), scaled by both lengths.
Rotation rotation_between(double ux, double uy, double vx, double vy) { return {ux * vx + uy * vy, ux * vy - uy * vx}; }
Rotation rotation_by(double angle) { return {std::cos(angle), std::sin(angle)}; }

// The same blend without the axis angles themselves: the previous x axis turns by f * turn and the
// previous y axis by f * (turn + skew), where the turn is the angle from the previous to the current
// x axis and the skew the change of the angle between the axes, each in [-pi, pi]; the lengths
// are blended apart. For axis lengths in [2^-200, 2^200], where the products below stay normal.
DisplayMatrix blend_by_rotations(const DisplayMatrix& p, const DisplayMatrix& c, double f, double sx_p, double sx_c,
                                 double sy_p, double sy_c) {
  const Rotation turn_r = rotation_between(p.a, p.b, c.a, c.b);
  const Rotation y_turn_r = rotation_between(p.c, p.d, c.c, c.d);
  // The y axis's turn less the x axis's.
  const Rotation skew_r = compose(y_turn_r, {turn_r.cos, -turn_r.sin});
  // The limits let through only turns with a positive cosine, within 60 degrees.
  const double turn_tangent = turn_r.sin / turn_r.cos;
  const CosSin x_turn = cos_sin_of_turn_part(turn_tangent, f);
  const Rotation x_step{x_turn.cos, x_turn.sin};
  Rotation y_step;
  if (skew_r.cos > 0 && std::fabs(skew_r.sin) <= kSmallSkew * skew_r.cos) {
    // The skew is its own tangent to within rounding, and the y axis's extra turn small enough
    // for its cosine and sine to second order.
    const double extra = f * (skew_r.sin / skew_r.cos);
    y_step = compose(x_step, {1 - extra * extra / 2, extra});
  } else {
    y_step = rotation_by(std::atan(turn_tangent) * f + std::atan2(skew_r.sin, skew_r.cos) * f);
  }
  // The previous axes turned, then brought from their previous lengths to the blended ones.
  const Rotation x_axis = compose({p.a, p.b}, x_step);
  const Rotation y_axis = compose({p.c, p.d}, y_step);
  const double kx = lerp(sx_p, sx_c, f) / sx_p;
  const double ky = lerp(sy_p, sy_c, f) / sy_p;
  return {kx * x_axis.cos, kx * x_axis.sin, ky * y_axis.cos, ky * y_axis.sin, lerp(p.tx, c.tx, f), lerp(p.ty, c.ty, f)};
}

// interpolate_matrix with the distance limit given.
BlendedMatrix blend_matrix(const DisplayMatrix& p, const DisplayMatrix& c, double f, double limit) {
  if (p == c) return {c, false};
  if (std::fabs(c.tx - p.tx) > limit || std::fabs(c.ty - p.ty) > limit) return {c, false};
  if ((p.a * p.d - p.b * p.c < 0) != (c.a * c.d - c.b * c.c < 0)) return {c, false};
  if (p.a == c.a && p.b == c.b && p.c == c.c && p.d == c.d) {
    if (f >= 1) return {c, true};
    return {lerp_matrix(p, c, f), true};
  }
  const double dot = p.a * c.a + p.b * c.b;
  const double cross = p.a * c.b - p.b * c.a;
  if (dot <= 0 || std::fabs(cross) > dot * std::numbers::sqrt3) return {c, false};
  if (f >= 1) return {c, true};

  const double sx_p = careful_hypot(p.a, p.b);
  const double sx_c = careful_hypot(c.a, c.b);
  if (!(sx_p > 1e-9) || !(sx_c > 1e-9)) return {lerp_matrix(p, c, f), true};
  const double sy_p = careful_hypot(p.c, p.d);
  const double sy_c = careful_hypot(c.c, c.d);
  // Zero, subnormal, huge and unbounded axes (and NaN) take the angles.
  if (!rotatable(sx_p) || !rotatable(sx_c) || !rotatable(sy_p) || !rotatable(sy_c)) {
    return {blend_by_angles(p, c, f, sx_p, sx_c, sy_p, sy_c), true};
  }
  return {blend_by_rotations(p, c, f, sx_p, sx_c, sy_p, sy_c), true};
}

// Kept out of line so that the walk over standing levels stays small.
[[gnu::noinline]] DisplayMatrix blended_level(const DisplayNode& node, double f, double limit) {
  const BlendedMatrix b = blend_matrix(node.prev_matrix, node.matrix, f, limit);
  if (b.blended) set_frame_interpolated();
  return b.matrix;
}

}  // namespace

std::uint32_t current_tick() { return g_current_tick; }

double render_fraction() { return g_render_fraction.load(std::memory_order_relaxed); }

void set_render_fraction(double f) {
  const double clamped = std::isnan(f) ? 1.0 : std::clamp(f, 0.0, 1.0);
  g_render_fraction.store(clamped, std::memory_order_relaxed);
}

bool frame_interpolated() { return g_frame_interpolated.load(std::memory_order_relaxed) != 0; }
void set_frame_interpolated() { g_frame_interpolated.store(1, std::memory_order_relaxed); }
void clear_frame_interpolated() { g_frame_interpolated.store(0, std::memory_order_relaxed); }

void reset_tick_state(std::uint32_t tick) {
  g_current_tick = tick;
  g_render_fraction.store(1.0, std::memory_order_relaxed);
  clear_frame_interpolated();
}

void take_tick_snapshot() {
  if (!startup::switches::on(startup::Switch::Interp)) return;
  ++g_current_tick;
  if (g_current_tick == 0) g_current_tick = 1;
  if (Player* p = player_if_present()) snapshot_tick_state(p->stage, g_current_tick, 0);
}

void snapshot_tick_state(AsObject* display_object, std::uint32_t tick, std::uint32_t depth) {
  struct Pending {
    DisplayNode* node;
    std::uint32_t depth;
  };
  if (depth > kSnapshotDepthLimit) return;  // only a caller's depth
  // Pre-order: a node, then its children in order (each with its subtree), then its mask. The
  // stack lives on the heap and is kept for the next snapshot, so no tree can exhaust the
  // thread's stack and a tree that stands allocates nothing. Children come with their nodes
  // from the child list; only the root and masks are looked up.
  static thread_local std::vector<Pending> pending;
  pending.clear();
  pending.push_back({display_node_of_object(display_object), depth});
  while (!pending.empty()) {
    const Pending v = pending.back();
    pending.pop_back();
    DisplayNode* node = v.node;
    if (node == nullptr || node->tick_stamp == tick) continue;
    node->tick_stamp = tick;
    node->prev_matrix = node->matrix;
    node->prev_color_transform = node->color_transform;
    node->prev_scroll_rect = node->scroll_rect;
    node->prev_parent = node->parent;
    // Below the deepest level nothing is visited, so nothing there is pushed.
    if (v.depth < kSnapshotDepthLimit) [[likely]] {
      if (node->mask != nullptr) pending.push_back({display_node_of_object(node->mask), v.depth + 1});
      const ChildList& kids = node->children;
      for (std::size_t i = kids.size(); i-- > 0;) pending.push_back({kids[i].node(), v.depth + 1});
    }
  }
}

double blend_distance_limit() {
  if (!asset_library_loaded()) return 200;
  const AssetLibrary& lib = asset_library();
  return std::max(lib.stage_width, lib.stage_height) / 4;
}

BlendedMatrix interpolate_matrix(const DisplayMatrix& p, const DisplayMatrix& c, double f) {
  return blend_matrix(p, c, f, blend_distance_limit());
}

bool interpolation_gate(const DisplayNode& node, bool enabled) {
  return enabled && node.tick_stamp != 0 && node.tick_stamp == g_current_tick && node.parent == node.prev_parent &&
         render_fraction() < 1;
}

DisplayMatrix interpolated_matrix(const DisplayNode& node, bool enabled) {
  if (node.matrix == node.prev_matrix || !interpolation_gate(node, enabled)) return node.matrix;
  const BlendedMatrix m = interpolate_matrix(node.prev_matrix, node.matrix, render_fraction());
  if (m.blended) set_frame_interpolated();
  return m.matrix;
}

DisplayColorTransform interpolated_color_transform(const DisplayNode& node, bool enabled) {
  if (node.color_transform == node.prev_color_transform || !interpolation_gate(node, enabled)) {
    return node.color_transform;
  }
  const double f = render_fraction();
  DisplayColorTransform out;
  for (std::size_t i = 0; i < out.v.size(); ++i) out.v[i] = lerp(node.prev_color_transform.v[i], node.color_transform.v[i], f);
  set_frame_interpolated();
  return out;
}

std::optional<ScrollRect> interpolated_scroll_rect(const DisplayNode& node, bool enabled) {
  const std::optional<ScrollRect>& c = node.scroll_rect;
  const std::optional<ScrollRect>& p = node.prev_scroll_rect;
  if (!c || !p || *c == *p || !interpolation_gate(node, enabled)) return c;
  if (c->width != p->width || c->height != p->height) return c;
  const double limit = blend_distance_limit();
  if (!(std::fabs(c->x - p->x) <= limit) || !(std::fabs(c->y - p->y) <= limit)) return c;
  const double f = render_fraction();
  set_frame_interpolated();
  return ScrollRect{lerp(p->x, c->x, f), lerp(p->y, c->y, f), c->width, c->height};
}

DisplayMatrix interpolated_concatenated_matrix(const AsObject* display_object, bool enabled) {
  if (!enabled) return concatenated_matrix(display_object);
  const std::uint32_t tick = g_current_tick;
  const double f = render_fraction();
  DisplayMatrix m;
  double limit = -1;  // looked up at the first blend
  int levels = 0;
  for (const AsObject* o = display_object; o != nullptr && levels < kAncestorLimit; ++levels) {
    const DisplayNode& node = display_node_of(o);
    // The gate inlined: most levels stand still and take their matrix as it is.
    if (f < 1 && node.tick_stamp == tick && tick != 0 && node.parent == node.prev_parent &&
        !(node.matrix == node.prev_matrix)) {
      if (limit < 0) limit = blend_distance_limit();
      m = matrix_concat(blended_level(node, f, limit), m);
    } else {
      m = matrix_concat(node.matrix, m);
    }
    o = node.parent;
  }
  return m;
}

}  // namespace orv::flash
