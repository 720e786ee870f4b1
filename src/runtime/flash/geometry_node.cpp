/*
 * Keeps a node's matrix in step with its stored scales and angles, and measures display objects. A
 * write either stores a matrix and derives the scales and angles, or rebuilds the matrix from
 * them; both note a display change. Measuring starts from a node's own content, gathers its
 * descendants in that node's space, then maps the box through one matrix or a joined chain.
 * Content sizes come from the asset library or from probes, and content without an answer adds
 * nothing.
 */
#include "runtime/flash/geometry_node.h"

#include <vector>

#include "runtime/flash/asset_library.h"
#include "runtime/flash/display_content.h"

namespace orv::flash {

void set_display_matrix(DisplayNode& node, const DisplayMatrix& m) {
  node.matrix = m;
  // Needed with each matrix write: the hit-test plan keeps inverted matrices and is reused as long
  // as the display revision has not moved.
  note_display_change();
  const DerivedTransform d = derive_transform(m);
  node.scale_x = d.scale_x;
  node.scale_y = d.scale_y;
  node.x_axis_angle = d.x_axis_angle;
  node.y_axis_angle = d.y_axis_angle;
}

void set_matrix_of(AsObject* display_object, const DisplayMatrix& m) {
  DisplayNode& node = display_node_of(display_object);
  set_display_matrix(node, m);
  node.matrix_by_script = true;
}

DerivedTransform derived_form(const DisplayNode& node) {
  return {node.scale_x, node.scale_y, node.x_axis_angle, node.y_axis_angle};
}

void rebuild_matrix(DisplayNode& node) {
  // The stored angles are used, not ones derived again: at scale_x 0 both a and b are 0 and the
  // matrix no longer tells the direction, but the node does, so a later scale restores it.
  rebuild_linear_part(derived_form(node), node.matrix);
  note_display_change();
}

DisplayMatrix concatenated_matrix(const AsObject* display_object) {
  DisplayMatrix m;
  for (const AsObject* o = display_object; o != nullptr;) {
    const DisplayNode& node = display_node_of(o);
    // Each ancestor goes outside what is gathered so far, which leaves the object's own matrix
    // innermost; swapping the arguments would apply the top ancestor first.
    m = matrix_concat(node.matrix, m);
    o = node.parent;
  }
  return m;
}

std::array<double, 2> stage_to_local(const AsObject* display_object, double x, double y) {
  return transform_point(matrix_invert(concatenated_matrix(display_object)), x, y);
}

namespace {

Bounds twips_box(const swf::Rect& r) { return {r.x_min / 20.0, r.y_min / 20.0, r.x_max / 20.0, r.y_max / 20.0}; }

// The box of a library character as a shape, morph shape or static text node shows it.
Bounds character_bounds(std::uint16_t id, std::uint16_t ratio) {
  if (!asset_library_loaded()) return {};
  const AssetLibrary& lib = asset_library();
  const LibraryEntry* e = lib.entry(id);
  if (e == nullptr) return {};
  if (const auto* shape = std::get_if<swf::ShapeDefinition>(&e->record)) return twips_box(shape->bounds);
  if (const auto* text = std::get_if<swf::EditTextDefinition>(&e->record)) return twips_box(text->bounds);
  if (const auto* text = std::get_if<swf::StaticTextDefinition>(&e->record)) return twips_box(text->bounds);
  if (const auto* morph = std::get_if<swf::MorphShapeDefinition>(&e->record)) {
    const Bounds s = twips_box(morph->start_bounds);
    const Bounds f = twips_box(morph->end_bounds);
    // Ratio 0 is the start box and 65535 the end box: at 13107, t is 0.2, so an edge going from 0
    // to 50 stands at 10.
    const double t = ratio / 65535.0;
    return {s.min_x + (f.min_x - s.min_x) * t, s.min_y + (f.min_y - s.min_y) * t, s.max_x + (f.max_x - s.max_x) * t,
            s.max_y + (f.max_y - s.max_y) * t};
  }
  if (const auto* bitmap = std::get_if<LibraryBitmap>(&e->record)) {
    return {0, 0, static_cast<double>(bitmap->width), static_cast<double>(bitmap->height)};
  }
  return {};
}

}  // namespace

Bounds own_bounds(const AsObject* display_object) {
  const DisplayNode& node = display_node_of(display_object);
  const DisplayContentProbes& probes = display_content_probes();
  Bounds box;
  switch (node.kind) {
    case kKindShape:
    case kKindMorphShape:
    case kKindStaticText:
      if (node.character_id) box = character_bounds(*node.character_id, node.ratio);
      break;
    case kKindBitmap:
      if (probes.bitmap_size != nullptr) {
        if (const std::optional<BitmapSize> size = probes.bitmap_size(node.bitmap.bitmap_data)) {
          box = {0, 0, size->width, size->height};
        }
      }
      break;
    case kKindTextField:
      if (probes.text_field_box != nullptr) {
        if (const std::optional<TextFieldBox> r = probes.text_field_box(node)) {
          box = {r->x, r->y, r->x + r->width, r->y + r->height};
        }
      }
      break;
    default:
      break;
  }
  if (!abi::is_null(node.graphics) && probes.graphics_bounds != nullptr) {
    const Bounds drawn = probes.graphics_bounds(node.graphics);
    // unite checks only its receiver for emptiness, so an empty box passed in, say (5, 0, 3, 100),
    // could still stretch the height to 100.
    if (!drawn.empty()) box.unite(drawn);
  }
  return box;
}

namespace {

Bounds scroll_box(const ScrollRect& r) { return {0, 0, r.width, r.height}; }

}  // namespace

Bounds bounds_with_children(const AsObject* display_object) {
  const DisplayNode& top = display_node_of(display_object);
  if (top.scroll_rect) return scroll_box(*top.scroll_rect);

  if (top.children.empty()) return own_bounds(display_object);

  struct Frame {
    const DisplayNode* node;
    std::size_t next_child;
    Bounds box;
  };
  // Reused across calls: no script runs inside, so the walk never re-enters.
  thread_local std::vector<Frame> stack;
  stack.clear();
  stack.push_back({&top, 0, own_bounds(display_object)});
  for (;;) {
    // f must not be used after a push, which may move the frames; each push is followed by
    // continue, which fetches it anew.
    Frame& f = stack.back();
    if (f.next_child < f.node->children.size()) {
      const AsObject* child = f.node->children[f.next_child++];
      const DisplayNode& cn = display_node_of(child);
      if (cn.clip_depth != 0) continue;
      if (cn.scroll_rect) {
        const Bounds moved = transform_rect_bounds(cn.matrix, scroll_box(*cn.scroll_rect));
        if (!moved.empty()) f.box.unite(moved);
        continue;
      }
      stack.push_back({&cn, 0, own_bounds(child)});
      continue;
    }
    // Box and node are copied out because the pop destroys the frame. The starting object returns
    // before its own matrix is applied, so the result is in its own space; a descendant's box is
    // mapped into its parent's.
    const Bounds done = f.box;
    const DisplayNode* node = f.node;
    stack.pop_back();
    if (stack.empty()) return done;
    if (done.empty()) continue;
    const Bounds moved = transform_rect_bounds(node->matrix, done);
    if (!moved.empty()) stack.back().box.unite(moved);
  }
}

Bounds bounds_in_parent(const AsObject* display_object) {
  return transform_rect_bounds(display_node_of(display_object).matrix, bounds_with_children(display_object));
}

Bounds bounds_in_space(const AsObject* display_object, abi::Value target) {
  DisplayMatrix m = concatenated_matrix(display_object);
  if (display_node_of_value(target) != nullptr) {
    // The matrices are joined before the box is mapped, since boxing twice could inflate it: when
    // object and target are both turned by 45 degrees, the turns cancel and the box keeps its
    // size.
    m = matrix_concat(matrix_invert(concatenated_matrix(object::as_object(target))), m);
  }
  return transform_rect_bounds(m, bounds_with_children(display_object));
}

}  // namespace orv::flash
