#include "runtime/render/recorded_box.h"

#include <algorithm>
#include <cmath>
#include <variant>

namespace orv::render {
namespace {

// A running box in destination coordinates. A corner that is not finite makes the box
// everything (`open`): the item is then priced by its recorded bounds.
struct Box {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  bool open = false;

  void add_rect(const PaintMatrix& m, double rx0, double ry0, double rx1, double ry1) noexcept {
    const double ax0 = m.a * rx0, ax1 = m.a * rx1, cy0 = m.c * ry0, cy1 = m.c * ry1;
    const double bx0 = m.b * rx0, bx1 = m.b * rx1, dy0 = m.d * ry0, dy1 = m.d * ry1;
    // Each coordinate is a sum of a term in x and a term in y: its extremes over the corners
    // are the sums of the terms' extremes.
    const double lo_x = std::min(ax0, ax1) + std::min(cy0, cy1) + m.tx;
    const double hi_x = std::max(ax0, ax1) + std::max(cy0, cy1) + m.tx;
    const double lo_y = std::min(bx0, bx1) + std::min(dy0, dy1) + m.ty;
    const double hi_y = std::max(bx0, bx1) + std::max(dy0, dy1) + m.ty;
    if (!std::isfinite(lo_x) || !std::isfinite(hi_x) || !std::isfinite(lo_y) || !std::isfinite(hi_y)) {
      open = true;
      return;
    }
    x0 = std::min(x0, lo_x);
    x1 = std::max(x1, hi_x);
    y0 = std::min(y0, lo_y);
    y1 = std::max(y1, hi_y);
  }
  bool empty() const noexcept { return !(x0 < x1) || !(y0 < y1); }
  // Grown by `grow` and held to whole-pixel bounds b. Rounding the sides out later gives the
  // same pixels as rounding each box first, since b's sides are whole.
  Box grown_within(double grow, const PixelBounds& b) const noexcept {
    const auto at = [](std::int32_t v) { return static_cast<double>(v); };
    if (open) return {at(b.x0), at(b.y0), at(b.x1), at(b.y1)};
    return {std::max(x0 - grow, at(b.x0)), std::max(y0 - grow, at(b.y0)), std::min(x1 + grow, at(b.x1)),
            std::min(y1 + grow, at(b.y1))};
  }
};

Box item_box(const ShapeDrawItem& item, double pixel_scale) noexcept {
  if (item.shape == nullptr || item.shape->bounds.empty()) return {};
  const ShapeBounds& b = item.shape->bounds;
  Box box;
  box.add_rect(item.matrix, b.x_min, b.y_min, b.x_max, b.y_max);
  // A stroke that keeps its width under one scale only may reach further than the pixel
  // scale tells: its width is counted at the larger of the matrix's two scales.
  double margin = item.shape->stroke_margin * pixel_scale;
  if (item.shape->one_scale_margin > 0) {
    const PaintMatrix& m = item.matrix;
    const double scale = std::sqrt(std::max(m.a * m.a + m.b * m.b, m.c * m.c + m.d * m.d));
    margin = std::max(margin, item.shape->one_scale_margin * scale);
  }
  return box.grown_within((std::isfinite(margin) ? margin : 0) + 1, item.bounds);
}

Box item_box(const RectDrawItem& item) noexcept {
  Box box;
  const RectGeometry& r = item.rect;
  box.add_rect(item.matrix, r.x, r.y, r.x + r.w, r.y + r.h);
  if (item.has_inner != 0) {
    const RectGeometry& i = item.inner;
    box.add_rect(item.matrix, i.x, i.y, i.x + i.w, i.y + i.h);
  }
  return box.grown_within(1, item.bounds);
}

Box item_box(const BitmapDrawItem& item, std::span<const RecordedSourceSize> sources) noexcept {
  const PixelBounds& b = item.bounds;
  if (item.source_index >= sources.size()) {
    const auto at = [](std::int32_t v) { return static_cast<double>(v); };
    return {at(b.x0), at(b.y0), at(b.x1), at(b.y1)};
  }
  const RecordedSourceSize& s = sources[item.source_index];
  Box box;
  box.add_rect(item.matrix, 0, 0, s.w, s.h);
  return box.grown_within(1, b);
}

}  // namespace

PixelBounds recorded_items_box(std::span<const DrawItem> items, std::span<const RecordedSourceSize> sources,
                               double pixel_scale, const PixelBounds& clip) noexcept {
  Box all;
  for (const DrawItem& item : items) {
    Box b;
    if (const auto* shape = std::get_if<ShapeDrawItem>(&item)) {
      b = item_box(*shape, pixel_scale);
    } else if (const auto* rect = std::get_if<RectDrawItem>(&item)) {
      b = item_box(*rect);
    } else {
      b = item_box(std::get<BitmapDrawItem>(item), sources);
    }
    if (b.empty()) continue;
    all.x0 = std::min(all.x0, b.x0);
    all.y0 = std::min(all.y0, b.y0);
    all.x1 = std::max(all.x1, b.x1);
    all.y1 = std::max(all.y1, b.y1);
  }
  if (all.empty()) return {};
  return meet(rect_to_pixel_bounds(all.x0, all.y0, all.x1, all.y1), clip);
}

}  // namespace orv::render
