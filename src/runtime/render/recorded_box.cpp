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
  PixelBounds pixels(double grow) const noexcept {
    if (!(x0 <= x1) || !(y0 <= y1)) return {};
    return rect_to_pixel_bounds(x0 - grow, y0 - grow, x1 + grow, y1 + grow);
  }
};

PixelBounds meet(const PixelBounds& a, const PixelBounds& b) noexcept {
  const PixelBounds r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
  return r.empty() ? PixelBounds{} : r;
}

PixelBounds item_box(const ShapeDrawItem& item, double pixel_scale) noexcept {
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
  return box.pixels((std::isfinite(margin) ? margin : 0) + 1);
}

PixelBounds item_box(const RectDrawItem& item) noexcept {
  Box box;
  const RectGeometry& r = item.rect;
  box.add_rect(item.matrix, r.x, r.y, r.x + r.w, r.y + r.h);
  if (item.has_inner != 0) {
    const RectGeometry& i = item.inner;
    box.add_rect(item.matrix, i.x, i.y, i.x + i.w, i.y + i.h);
  }
  return box.pixels(1);
}

PixelBounds item_box(const BitmapDrawItem& item, std::span<const RecordedSourceSize> sources) noexcept {
  if (item.source_index >= sources.size()) return item.bounds;
  const RecordedSourceSize& s = sources[item.source_index];
  Box box;
  box.add_rect(item.matrix, 0, 0, s.w, s.h);
  return box.pixels(1);
}

}  // namespace

PixelBounds recorded_items_box(std::span<const DrawItem> items, std::span<const RecordedSourceSize> sources,
                               double pixel_scale, const PixelBounds& clip) noexcept {
  std::int64_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
  for (const DrawItem& item : items) {
    PixelBounds b;
    if (const auto* shape = std::get_if<ShapeDrawItem>(&item)) {
      b = meet(item_box(*shape, pixel_scale), shape->bounds);
    } else if (const auto* rect = std::get_if<RectDrawItem>(&item)) {
      b = meet(item_box(*rect), rect->bounds);
    } else {
      const auto& bitmap = std::get<BitmapDrawItem>(item);
      b = meet(item_box(bitmap, sources), bitmap.bounds);
    }
    if (b.empty()) continue;
    x0 = std::min<std::int64_t>(x0, b.x0);
    y0 = std::min<std::int64_t>(y0, b.y0);
    x1 = std::max<std::int64_t>(x1, b.x1);
    y1 = std::max<std::int64_t>(y1, b.y1);
  }
  if (x0 >= x1 || y0 >= y1) return {};
  return meet({static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1),
               static_cast<std::int32_t>(y1)},
              clip);
}

}  // namespace orv::render
