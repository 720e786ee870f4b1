/*
 * Measures the box of a display subtree under a matrix with an explicit stack instead of
 * recursion. Each frame starts with its node's own box, takes in its children one at a time, and
 * on being popped is widened by its filters and united into the frame below. The last frame popped
 * holds the result.
 */
#include "runtime/flash/bounds_in_matrix.h"

#include <vector>

#include "runtime/flash/display_content.h"
#include "runtime/flash/geometry_node.h"
#include "runtime/flash/tick_interpolation.h"

namespace orv::flash {

namespace {

constexpr std::uint32_t kFullDepthLimit = 64;

}  // namespace

// Margins add up over the list: filters with left margins 4 and 3 move min_x out by 7. A filter
// that yields no margins is skipped, and without a margin probe the box stays as it was.
void widen_by_filters(const DisplayNode& node, double s, Bounds& box) {
  const auto margins = display_content_probes().filter_margins;
  if (margins == nullptr) return;
  for (const Value f : node.filters) {
    const std::optional<FilterMargins> m = margins(f, s);
    if (!m) continue;
    box.min_x -= m->left;
    box.min_y -= m->top;
    box.max_x += m->right;
    box.max_y += m->bottom;
  }
}

Bounds bounds_in_matrix(const AsObject* display_object, const DisplayMatrix& m, double filter_scale, bool interpolate,
                        std::uint32_t depth) {
  struct Frame {
    const DisplayNode* self;
    const DisplayNode* node;  // null when the subtree was measured whole
    DisplayMatrix matrix;
    std::uint32_t depth;
    std::size_t next_child;
    Bounds box;
  };
  // Reused across calls: no script runs inside, so the walk never re-enters on this thread.
  thread_local std::vector<Frame> stack;
  stack.clear();

  const auto enter = [&](const AsObject* o, const DisplayNode& node, const DisplayMatrix& mm, std::uint32_t d) {
    // A null node makes the loop finish this frame at once, since its box already covers the
    // children. Depth 64 is still walked child by child; 65 is not.
    if (d > kFullDepthLimit || node.scroll_rect) {
      stack.push_back({&node, nullptr, mm, d, 0, transform_rect_bounds(mm, bounds_with_children(o))});
    } else {
      stack.push_back({&node, &node, mm, d, 0, transform_rect_bounds(mm, own_bounds(o))});
    }
  };
  enter(display_object, display_node_of(display_object), m, depth);
  for (;;) {
    Frame& f = stack.back();
    if (f.node != nullptr && f.next_child < f.node->children.size()) {
      const AsObject* child = f.node->children[f.next_child++];
      const DisplayNode& cn = display_node_of(child);
      if (cn.clip_depth != 0) continue;
      // The push may reallocate the stack, so f must not be used after this call.
      enter(child, cn, matrix_concat(f.matrix, interpolated_matrix(cn, interpolate)), f.depth + 1);
      continue;
    }
    Bounds done = f.box;
    const DisplayNode* self = f.self;
    stack.pop_back();
    // The outermost frame returns before the widening step, which leaves its own filters out.
    if (stack.empty()) return done;
    // An empty box is dropped before widening, so filters cannot give area to a subtree that
    // covers nothing.
    if (done.empty()) continue;
    widen_by_filters(*self, filter_scale, done);
    if (!done.empty()) stack.back().box.unite(done);
  }
}

}  // namespace orv::flash
