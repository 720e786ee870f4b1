#include "runtime/render/recorded_box.h"

#include <algorithm>
#include <cmath>
#include <variant>

namespace orv::render {
namespace {

// A running box in destination coordinates; corners that are not finite are left out.
struct Box {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;

  void add(const PaintMatrix& m, double x, double y) noexcept {
    const double dx = m.a * x + m.c * y + m.tx, dy = m.b * x + m.d * y + m.ty;
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    x0 = std::min(x0, dx);
    x1 = std::max(x1, dx);
    y0 = std::min(y0, dy);
    y1 = std::max(y1, dy);
  }
  void add_rect(const PaintMatrix& m, double rx0, double ry0, double rx1, double ry1) noexcept {
    add(m, rx0, ry0);
    add(m, rx1, ry0);
    add(m, rx1, ry1);
    add(m, rx0, ry1);
  }
  bool empty() const noexcept { return !(x0 < x1) || !(y0 < y1); }
  // Grown by `grow` and held to whole-pixel bounds b. Rounding the sides out later gives the
  // same pixels as rounding each box first, since b's sides are whole.
  Box grown_within(double grow, const PixelBounds& b) const noexcept {
    const auto at = [](std::int32_t v) { return static_cast<double>(v); };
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
  const PixelBounds r = rect_to_pixel_bounds(all.x0, all.y0, all.x1, all.y1);
  const PixelBounds met{std::max(r.x0, clip.x0), std::max(r.y0, clip.y0), std::min(r.x1, clip.x1),
                        std::min(r.y1, clip.y1)};
  return met.empty() ? PixelBounds{} : met;
}

}  // namespace orv::render
