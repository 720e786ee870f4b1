#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "runtime/object/object.h"
#include "runtime/render/pixel_bounds.h"
#include "runtime/render/render_context.h"
#include "runtime/render/shape.h"
#include "runtime/render/target_view.h"

namespace orv::flash {
struct DisplayNode;
}

// The pixel boxes of the display objects under a walk's root, measured once per draw (by the
// draw's own threads, before their bands), so that each band walks only the objects that can reach it.
//
// An object's box holds every pixel it and its descendants may write when drawn in place: the
// cull boxes of its shapes and glyphs, the rectangles of its fills and bitmaps, a layer's whole
// area with its filter margins, all met with its scroll rectangle and grown by 2 pixels against
// rounding. Boxes are in the coordinates of the walk's top-level target; inside a layer they
// are moved by the context's accumulated origin. An object the measure did not reach has no box
// and is always walked.
namespace orv::render {

// Whether a child is one library shape and nothing more: visible, with no mask or clip role,
// children, Graphics, background, filters, mask, blend mode or scroll rectangle (as placed with
// `interpolate`). A walk may take such a child straight to its shape.
bool plain_shape_node(const flash::DisplayNode& node, bool interpolate);

class NodeBoxes {
 public:
  // A child of the measured root, in the root's list order: its box, and whether a walk may pass
  // it by on the box alone (it was measured, and is no clip layer, which the walk draws from its
  // own bounds).
  struct RootChild {
    PixelBounds box;
    bool passable = false;
  };

  // A root child that is one library shape and nothing more (visible, no children, Graphics,
  // background, filters, mask, blend mode, scroll rectangle or clip role), read by the measure
  // so that a band drawing it reads nothing of its node: the shape, and the child's own matrix
  // and colour transform as the walk reads them. `shape` is null for every other child. What a
  // band reads of a child whose colour transform is the identity lies in the first cache line.
  struct alignas(64) PlainShape {
    const RenderShape* shape = nullptr;
    Matrix matrix;
    bool identity_color = true;  // `color` is the identity, left unread
    flash::DisplayColorTransform color;
  };

  // The object's box, or null when it has none.
  const PixelBounds* find(const object::AsObject* object) const noexcept;
  // find for an object that the walk meets below the measured root's own list: the root's
  // children are found there by index (root_children), and may be answered null here.
  const PixelBounds* find_below_root(const object::AsObject* object) const noexcept;
  std::size_t size() const noexcept { return count_ + root_only_; }

  // The measured root's children, found by index instead of one look-up each: null unless
  // `parent` is that root and its list still has `count` children.
  const RootChild* root_children(const object::AsObject* parent, std::size_t count) const noexcept {
    return parent != nullptr && parent == root_ && count == root_children_.size() ? root_children_.data() : nullptr;
  }
  // The root's children as plain shapes, by index, for a walk placing children with
  // `interpolate` as the measure did: null where root_children is, or for another setting.
  const PlainShape* root_shapes(std::uint8_t interpolate) const noexcept {
    return root_ != nullptr && interpolate == interpolate_ && root_shapes_.size() == root_children_.size()
               ? root_shapes_.data()
               : nullptr;
  }
  // Records the root's children from their boxes in the table (after every insert).
  void set_root(const object::AsObject* root, const flash::ChildList& children);

  // Moves the edges of `count` bands over the rows [top, bottom) (edges[0] = top, edges[count] =
  // bottom, count + 1 of them) by the root's children's box area within the columns [x0, x1),
  // every row also counted as a few pixels of its own: the first band meets 1.4 times the mean
  // share of it, and the shares fall evenly to 0.6 times the mean for the last; each band keeps
  // a row at least. Nothing moves before the root is set.
  void split_rows(std::int64_t top, std::int64_t bottom, std::int64_t x0, std::int64_t x1, std::int64_t* edges,
                  std::int64_t count);

  // Starts over, keeping the storage.
  void clear() noexcept;
  // Adds the object's box; a second box for the same object is joined to the first.
  void insert(const object::AsObject* object, const PixelBounds& box);

 private:
  struct Slot {
    const object::AsObject* key = nullptr;
    PixelBounds box;
  };
  friend class NodeMeasure;
  void grow();

  std::vector<Slot> slots_;  // open addressing, a power of two long
  std::size_t count_ = 0;
  // The root's children kept in root_children_ only, out of the table.
  std::size_t root_only_ = 0;
  const object::AsObject* root_ = nullptr;
  std::vector<const object::AsObject*> root_objects_;  // the root's children, compared only
  std::vector<RootChild> root_children_;
  std::vector<PlainShape> root_shapes_;
  std::uint8_t interpolate_ = 0;
  std::vector<double> row_costs_;  // split_rows' scratch
  // The measure's per-block lists, kept from draw to draw for their storage.
  std::vector<std::vector<std::pair<const object::AsObject*, PixelBounds>>> lists_;
};

// One draw's measure cut into blocks of the root's children, so that the draw's threads can
// share it: each block is measured into its own list by whichever thread claims it, and
// `finish`, on one thread once every block is done, puts the lists in the table. Making it
// empties the table, which stays empty (every object walked) until `finish`.
class NodeMeasure {
 public:
  NodeMeasure(NodeBoxes& boxes, const RenderContext& settings, object::AsObject* root, const Matrix& root_matrix);
  NodeMeasure(const NodeMeasure&) = delete;
  NodeMeasure& operator=(const NodeMeasure&) = delete;

  std::uint64_t block_count() const noexcept { return blocks_; }
  void measure_block(std::uint64_t block) noexcept;
  void finish();

 private:
  NodeBoxes& boxes_;
  RenderContext settings_;
  object::AsObject* root_;
  Matrix matrix_;
  std::size_t blocks_ = 0;
  // Set by a block that met a child whose parent is not the object listing it: an object may
  // then be listed twice, and the root's children go into the table to have their boxes joined.
  std::atomic<bool> irregular_{false};
};

// Measures the children of `root` (and everything under them) as the walk draws them from
// render_display_object(context-like, root, root_matrix, ..., as_root = true), on `threads`
// threads. `settings` gives the pixel scale, quality and interpolation of the bands' contexts.
void measure_node_boxes(NodeBoxes& boxes, const RenderContext& settings, object::AsObject* root,
                        const Matrix& root_matrix, std::uint64_t threads);

// Whether a box, moved by (-origin_x, -origin_y), misses the target's clip.
inline bool box_misses_clip(const PixelBounds& box, std::int32_t origin_x, std::int32_t origin_y,
                            const TargetView& target) noexcept {
  if (box.empty()) return true;
  const std::int64_t x0 = std::int64_t{box.x0} - origin_x, x1 = std::int64_t{box.x1} - origin_x;
  const std::int64_t y0 = std::int64_t{box.y0} - origin_y, y1 = std::int64_t{box.y1} - origin_y;
  return x0 >= target.clip_x1 || x1 <= target.clip_x0 || y0 >= target.clip_y1 || y1 <= target.clip_y0;
}

}  // namespace orv::render
