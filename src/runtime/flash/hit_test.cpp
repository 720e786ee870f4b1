/*
 * Answers pointer hits by descending from a display object with its concatenated matrix and
 * bringing the stage point into each object's own space. point_hit decides which object answers
 * for the point, applying visibility, masks, clip layers and mouse flags on the way down. Where
 * only drawn content matters, as for masks, hit areas and clip layers, it turns to content_hit,
 * which walks a subtree with an explicit stack. Both end in hit_test_shape, which asks bounds or
 * the content probes. hit_test_point uses the flattened plan when it is ready and this walk
 * otherwise.
 */
#include "runtime/flash/hit_test.h"

#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "runtime/flash/clip_layer_index.h"
#include "runtime/flash/display_content.h"
#include "runtime/flash/geometry.h"
#include "runtime/flash/geometry_node.h"
#include "runtime/flash/hit_plan.h"

namespace orv::flash {
namespace {

// The box is half open: one from 0 to 10 holds 0 but not 10, so of two boxes sharing an edge only
// one takes a point on it.
bool in_box(const Bounds& b, double x, double y) {
  return !b.empty() && b.min_x <= x && x < b.max_x && b.min_y <= y && y < b.max_y;
}

// A range check, so it depends on the numeric order of the kind constants.
bool is_leaf(std::uint8_t kind) { return kind >= kKindShape && kind <= kKindBitmap; }

std::array<double, 2> to_local(const DisplayMatrix& concatenated, double x, double y) {
  return transform_point(matrix_invert(concatenated), x, y);
}

// The content test with the object's concatenated matrix already known.
bool content_hit(const AsObject* top, const DisplayMatrix& top_matrix, double x, double y) {
  struct Item {
    const AsObject* object;
    DisplayMatrix matrix;
  };
  // Reused across calls so that a test allocates nothing once it has grown; a nested call (a
  // probe never makes one) would only share the spare capacity.
  thread_local std::vector<Item> t_stack;
  std::vector<Item> stack;
  stack.swap(t_stack);
  stack.clear();
  stack.push_back({top, top_matrix});
  bool hit = false;
  while (!stack.empty() && !hit) {
    const Item item = stack.back();
    stack.pop_back();
    const DisplayNode& node = display_node_of(item.object);
    // A hidden object drops its whole subtree, since its children are never pushed.
    if (!node.visible) continue;
    const auto [lx, ly] = to_local(item.matrix, x, y);
    if (hit_test_shape(item.object, lx, ly)) {
      hit = true;
      break;
    }
    // Pushed last to first so that children are tried first to last.
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) {
      const DisplayNode& child = display_node_of(*it);
      // Clip layers are skipped only as children. The top object is tested whatever its
      // clip_depth, which clip_allows needs when it passes a layer in as the top.
      if (child.clip_depth == 0) stack.push_back({*it, matrix_concat(item.matrix, child.matrix)});
    }
  }
  // Emptied before the swap, so the thread keeps the capacity and no stale object pointers.
  stack.clear();
  stack.swap(t_stack);
  return hit;
}

// The clip layers among a container's children, by index; kept inline for the usual few.
struct ClipLayers {
  static constexpr std::size_t kInline = 8;
  std::array<std::size_t, kInline> index{};
  std::size_t count = 0;
  bool overflow = false;  // more than kInline: found by scanning instead
};

// Whether the nearest clip layer below child `at` that covers its depth lets the point through.
bool clip_allows(const DisplayNode& parent, const ClipLayers& clips, const DisplayMatrix& parent_matrix, std::size_t at,
                 std::int32_t depth, double x, double y) {
  if (clips.count == 0) return true;
  // Gives no value when the layer does not cover the child, so the search goes on. A layer at
  // depth 2 with clip_depth 5 covers depths 3 to 5.
  const auto covering = [&](std::size_t i) -> std::optional<bool> {
    const AsObject* sibling = parent.children[i];
    const DisplayNode& s = display_node_of(sibling);
    if (s.clip_depth != 0 && s.clip_depth >= depth && s.depth < depth) {
      return content_hit(sibling, matrix_concat(parent_matrix, s.matrix), x, y);
    }
    return std::nullopt;
  };
  if (clips.overflow) {
    for (std::size_t i = at; i-- > 0;) {
      // The nearest covering layer decides alone, even when it rejects the point; layers further
      // down are not asked.
      if (const std::optional<bool> r = covering(i)) return *r;
    }
    return true;
  }
  // Going backwards finds the nearest layer only if the indices are stored in ascending order.
  for (std::size_t k = clips.count; k-- > 0;) {
    if (clips.index[k] >= at) continue;
    if (const std::optional<bool> r = covering(clips.index[k])) return *r;
  }
  return true;
}

// m is the object's concatenated matrix, while x and y stay in stage space through the whole
// recursion. A kHitContent result tells the parent that something was drawn here but the search
// for a mouse target may go on.
HitResult point_hit(AsObject* object, const DisplayMatrix& m, double x, double y, std::uint32_t level) {
  const DisplayNode& node = display_node_of(object);
  const HitResult miss{kHitMiss, object};
  if (!node.visible || level > kMaxHitLevel || node.is_mask) return miss;
  const auto [lx, ly] = to_local(m, x, y);
  if (node.scroll_rect) {
    // The window is tested in the object's own space, its x and y offset left out.
    const ScrollRect& r = *node.scroll_rect;
    if (!(0 <= lx && lx < r.width && 0 <= ly && ly < r.height)) return miss;
  }
  // The mask gets the stage point, because hit_test_content works from the mask's own concatenated
  // matrix.
  if (node.mask != nullptr && !hit_test_content(node.mask, x, y)) return miss;
  // A leaf reports content at most, never kHitMouse, so the container above it has to claim the
  // hit.
  if (is_leaf(node.kind)) return {hit_test_shape(object, lx, ly) ? kHitContent : kHitMiss, object};

  const HitResult own{node.mouse_enabled ? kHitMouse : kHitContent, object};
  // A hit area replaces both the children and the object's own drawing: neither is looked at.
  if (node.hit_area != nullptr) return hit_test_content(node.hit_area, x, y) ? own : miss;

  ClipLayers clips;
  note_clip_layers(node, clips);
  bool content_below = false;
  // Children that are not leaves go first, each pass from last to first. A mouse-enabled container
  // is therefore found even when a bitmap lies in front of it.
  for (const bool leaves : {false, true}) {
    for (std::size_t i = node.children.size(); i-- > 0;) {
      AsObject* child = node.children[i];
      const DisplayNode& c = display_node_of(child);
      if (c.clip_depth != 0 || is_leaf(c.kind) != leaves) continue;
      if (!clip_allows(node, clips, m, i, c.depth, x, y)) continue;
      const HitResult r = point_hit(child, matrix_concat(m, c.matrix), x, y, level + 1);
      // With mouse_children off the container answers in place of its descendant, and if it takes
      // no mouse events itself the result falls to kHitContent.
      if (r.code == kHitMouse) return node.mouse_children ? r : own;
      if (r.code == kHitContent) content_below = true;
    }
  }
  // Content found in a child counts as the container's own, so a shape inside a mouse-enabled
  // container yields the container with kHitMouse.
  if (content_below) return own;
  return hit_test_shape(object, lx, ly) ? own : miss;
}

bool finite_point(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

}  // namespace

HitResult hit_test_point(AsObject* display_object, double x, double y, std::uint32_t level) {
  if (!finite_point(x, y)) return {kHitMiss, display_object};
  if (hit_plan_ready(display_object, level)) return planned_hit_test_point(display_object, x, y);
  return point_hit(display_object, concatenated_matrix(display_object), x, y, level);
}

HitResult hit_test_point_walk(AsObject* display_object, double x, double y, std::uint32_t level) {
  if (!finite_point(x, y)) return {kHitMiss, display_object};
  return point_hit(display_object, concatenated_matrix(display_object), x, y, level);
}

bool hit_test_content_at(const AsObject* display_object, const DisplayMatrix& concatenated, double x, double y) {
  return content_hit(display_object, concatenated, x, y);
}

bool hit_test_content(const AsObject* display_object, double x, double y) {
  if (!finite_point(x, y)) return false;
  return content_hit(display_object, concatenated_matrix(display_object), x, y);
}

bool hit_test_shape(const AsObject* display_object, double x, double y) {
  const DisplayNode& node = display_node_of(display_object);
  const DisplayContentProbes& probes = display_content_probes();
  switch (node.kind) {
    case kKindStaticText:
    case kKindBitmap:
    case kKindTextField:
      return in_box(own_bounds(display_object), x, y);
    case kKindShape:
      // With a character id the probe's answer is final, and the object's drawing is not consulted
      // after a miss.
      if (node.character_id) return probes.shape_hit != nullptr && probes.shape_hit(*node.character_id, x, y);
      break;
    case kKindMorphShape:
      if (node.character_id) {
        return probes.morph_hit != nullptr && probes.morph_hit(*node.character_id, node.ratio, x, y);
      }
      break;
    default:
      break;
  }
  // Reached by other kinds and by shapes without a character id, whose only content can be a
  // drawing.
  if (abi::is_null(node.graphics) || probes.graphics_hit == nullptr || probes.graphics_bounds == nullptr) return false;
  // The bounds are checked first, so graphics_hit runs only for points inside them.
  return in_box(probes.graphics_bounds(node.graphics), x, y) && probes.graphics_hit(node.graphics, x, y);
}

}  // namespace orv::flash
