#include "runtime/render/prepare.h"

#include <cmath>
#include <memory>

#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/graphics.h"
#include "runtime/drawing/library_pixels.h"
#include "runtime/flash/frame_hooks.h"
#include "runtime/drawing/text_layout.h"
#include "runtime/drawing/textfield.h"
#include "runtime/flash/display_node.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/render/bitmap_leaf.h"
#include "runtime/render/morph.h"
#include "runtime/render/plane_batch.h"

namespace orv::render {
namespace {

// ToUint32: values in the signed 32-bit range directly, infinities and NaN 0, other finite
// values truncated and taken modulo 2^32.
std::uint32_t to_uint32(double d) {
  if (!std::isfinite(d)) return 0;
  const double t = std::trunc(d);
  if (t >= -2147483648.0 && t <= 2147483647.0) return static_cast<std::uint32_t>(static_cast<std::int32_t>(t));
  const double m = std::fmod(t, 4294967296.0);
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(m < 0 ? m + 4294967296.0 : m));
}

void prepare_graphics(abi::Value graphics) {
  const drawing::GraphicsData* view = drawing::graphics_data_of(graphics);
  if (view == nullptr || view->commands.empty()) return;
  if (view->cached_shape_current()) return;
  drawing::GraphicsData* data = *drawing::expect_graphics(graphics);  // known to be a Graphics object
  data->cached_shape = std::make_shared<const RenderShape>(shape_from_graphics(data->commands));
  data->cached_version = data->version();
  data->cached_bitmaps.clear();
  // Fills and line styles alike: a band may draw either, and finds its bitmap ready.
  for (const RenderPath& path : data->cached_shape->paths) {
    const auto* fill = std::get_if<FillPath>(&path);
    const Paint& paint = fill != nullptr ? fill->paint : std::get<StrokePath>(path).style.paint;
    if (const auto* b = std::get_if<BitmapPaint>(&paint)) {
      if (const auto* s = std::get_if<BitmapDataSource>(&b->source)) data->cached_bitmaps.push_back(s->object);
    }
  }
}

std::uint64_t g_bitmap_preparations = 0;

// Transparent bitmaps above this many pixels are drawn over their opaque bounds only.
constexpr std::uint64_t kBoundsPixels = 0xFFFF;

// A store a band may draw: library pixels given, realised, and its pending writers finished.
// A large transparent one gets its opaque bounds, computed again only when its version moved.
void prepare_bitmap(abi::Value v) {
  drawing::BitmapStore* s = drawing::bitmap_store_of(v);
  if (s == nullptr || s->disposed != 0) return;
  ++g_bitmap_preparations;
  drawing::ensure_library_pixels(*s);
  drawing::realize_bitmap(*s);
  if (s->content_bounds && s->bounds_version != s->version) s->content_bounds.reset();
  wait_plane_writers(s->plane);
  const std::uint64_t area = std::uint64_t{s->width} * s->height;
  if (s->transparent != 0 && area > kBoundsPixels && !s->content_bounds && s->plane.v.size() >= area) {
    s->content_bounds = plane_opaque_bounds(s->plane.v.data(), s->width, s->height);
    s->bounds_version = s->version;
  }
  if (s->hi) wait_plane_writers(s->hi->plane);
}

}  // namespace

std::uint64_t bitmap_preparations() { return g_bitmap_preparations; }

std::uint32_t opaque_background_color(abi::Value v) {
  if (abi::is_int(v)) return static_cast<std::uint32_t>(abi::as_int(v));
  const object::Result<double> n = object::to_number(v);
  if (!n) {
    object::take_exception();
    return 0;
  }
  return to_uint32(*n);
}

void prepare_for_render(object::AsObject* root, std::uint32_t depth) {
  if (depth > 256 || root == nullptr) return;
  flash::DisplayNode* node = flash::display_node_of_object(root);
  if (node == nullptr) return;
  if (depth == 0) {
    if (auto flush = flash::frame_hooks().flush_pixel_ops) flush();
  }
  if (node->kind == flash::kKindBitmap) prepare_bitmap(node->bitmap.bitmap_data);
  if (node->kind == flash::kKindTextField) {
    if (drawing::TextFieldData* field = drawing::text_field_data_of(*node)) drawing::layout_text(*field);
  }
  if (!abi::is_nullish(node->graphics)) {
    prepare_graphics(node->graphics);
    if (const drawing::GraphicsData* g = drawing::graphics_data_of(node->graphics)) {
      for (std::size_t i = 0; i < g->cached_bitmaps.size(); ++i) prepare_bitmap(g->cached_bitmaps[i]);
    }
  }
  if (abi::is_nullish(node->opaque_background)) {
    // Written only when it changes, so that a pass over an unchanged tree leaves its nodes'
    // cache lines clean for the drawing threads that read them next.
    if (node->prepared_background != abi::kUndefined) node->prepared_background = abi::kUndefined;
  } else if (node->prepared_background != node->opaque_background || abi::is_object(node->opaque_background)) {
    // An object is converted every pass: its valueOf may answer differently each time.
    node->prepared_background_color = opaque_background_color(node->opaque_background);
    node->prepared_background = node->opaque_background;
  }
  prepare_for_render(node->mask, depth + 1);
  // By index, the length read each time: a valueOf may change the tree.
  for (std::size_t i = 0; i < node->children.size(); ++i) prepare_for_render(node->children[i], depth + 1);
}

}  // namespace orv::render
