#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "runtime/render/color_transform.h"
#include "runtime/render/paint.h"
#include "runtime/render/pixel_bounds.h"
#include "runtime/render/raster_scratch.h"
#include "runtime/render/shape.h"

namespace orv::drawing {
struct BitmapStore;
}

// What a recording context keeps instead of drawing, and what a collecting context hands the
// GPU renderer.
namespace orv::render {

struct RectGeometry {
  double x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const RectGeometry&, const RectGeometry&) = default;
};

// A shape step. A shared shape is held by `hold` (one count, given back when the item is
// dropped); a long-lived cached shape only by `shape`.
struct ShapeDrawItem {
  std::uint64_t shared = 0;
  const RenderShape* shape = nullptr;
  std::shared_ptr<const RenderShape> hold;
  std::int32_t override_set = 0;
  std::uint32_t override_color = 0;
  PaintMatrix matrix;
  RenderColorTransform ct;
  PixelBounds bounds;  // the recording target's clip
};

// fill_rect's arguments; `has_inner` is also the kind word (0 or 1).
struct RectDrawItem {
  std::uint64_t has_inner = 0;
  RectGeometry inner;
  RectGeometry rect;
  PaintMatrix matrix;
  RenderColorTransform ct;
  PixelBounds bounds;
  std::uint32_t color = 0;  // straight
};

struct BitmapDrawItem {
  RenderColorTransform ct;
  PaintMatrix matrix;
  PixelBounds bounds;
  std::uint64_t source_index = 0;
  std::uint8_t blend = 0;
  std::uint8_t smooth = 0;
};

using DrawItem = std::variant<RectDrawItem, ShapeDrawItem, BitmapDrawItem>;

struct Recording {
  std::vector<DrawItem> draw_items;
  std::uint32_t recording_incomplete = 0;  // bit 0: content that cannot be replayed faithfully
  // The stores the bitmap items read, each once; an item's source index points here.
  std::vector<drawing::BitmapStore*> bitmap_sources;
};

struct VectorFill {
  std::vector<RasterEdge> edges;
  PreparedPaint paint;  // keeps its ramp
  PixelBounds clip;
  std::uint8_t fill_rule = 0;  // 0 even-odd, 1 non-zero
};

}  // namespace orv::render
