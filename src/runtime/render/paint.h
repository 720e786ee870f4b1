#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/render/color_transform.h"
#include "runtime/render/paint_row_cache.h"
#include "runtime/render/shape.h"

// The painters: a Paint prepared once per fill, then painted run by run with coverage.
namespace orv::render {

// The 256 premultiplied colours of a gradient, held in place so that preparing one allocates
// nothing.
using GradientRamp = std::array<std::uint32_t, 256>;

struct PreparedPaint {
  enum Kind : std::int8_t { none = -1, solid = 0, gradient = 1, bitmap = 2 };
  std::int8_t kind = none;
  std::uint32_t color = 0;  // solid, premultiplied
  // Gradient: device pixels to gradient space, and the 256-entry premultiplied ramp.
  PaintMatrix inverse;
  GradientRamp ramp{};
  double focal = 0;  // unclamped
  std::uint8_t radial = 0;
  std::uint8_t spread = 0;
  // Bitmap fills collected for the GPU renderer: the source and the forward matrix.
  BitmapSource source;
  PaintMatrix forward;
  std::uint8_t repeat = 0;
  std::uint8_t smooth = 0;
  // Bitmap: device pixels to bitmap pixels in `inverse`, the source's pixels and the transform.
  const std::uint32_t* pixels = nullptr;
  std::uint32_t bitmap_width = 0, bitmap_height = 0;
  std::uint8_t lanczos = 0;
  // The preparation that made this paint (0 for none): a Lanczos paint's row sums are kept per
  // thread for its later runs, the source pixels staying as they are while it is drawn.
  std::uint64_t identity = 0;
  // The owner of a reduced copy or self copy made for this fill, which `pixels` then points
  // into; shared by copies.
  std::shared_ptr<const void> held_pixels;
  RenderColorTransform ct;
};

// A preparation number never given before (never 0).
std::uint64_t new_paint_identity() noexcept;

// The colour of a solid paint through the transform, premultiplied; 0 is nothing to draw.
std::uint32_t prepare_solid_color(std::uint32_t argb, const RenderColorTransform& ct);

// The 256 premultiplied ramp entries of a gradient through the transform.
GradientRamp gradient_ramp(const GradientPaint& gradient, const RenderColorTransform& ct);

// The inverse of O·G; a singular product gives the pure translation back.
PaintMatrix inverse_paint_matrix(const PaintMatrix& object, const PaintMatrix& paint);

// Bitmap paints through prepare_bitmap_paint; `destination` (its `destination_length` pixels)
// is the plane being drawn into, so that a bitmap drawn into itself is drawn from a copy.
PreparedPaint prepare_paint(bool mask_mode, bool high_quality, const Paint& paint, const PaintMatrix& matrix,
                            const RenderColorTransform& ct, bool override_set, std::uint32_t override_color,
                            const std::uint32_t* destination = nullptr, std::uint64_t destination_length = 0);

// The paint of a path collected for the GPU renderer: as prepare_paint, but a bitmap keeps its
// source and forward matrix (bitmap matrix, then the object matrix) and looks up no pixels.
PreparedPaint prepare_vector_paint(bool mask_mode, const Paint& paint, const PaintMatrix& matrix,
                                   const RenderColorTransform& ct, bool override_set, std::uint32_t override_color);

// Composites one run of n pixels from device (x0, y) with its coverage.
void paint_spans(const PreparedPaint& paint, std::uint32_t* dst, std::int32_t n, std::int32_t x0, std::int32_t y,
                 const float* coverage, std::uint8_t blend);

// Whether the gradient's inverse matrix maps the pixels of every row to the same positions,
// bit for bit: its v row is unused (linear) or row-free too, and c * (y + 0.5) can only be a
// zero, which leaves the position unchanged or changes only the sign of a zero that the
// position's next step (adding 819.2, or squaring) discards.
bool positions_independent_of_row(const PreparedPaint& paint);

// Makes the cache ready for one fill of the paint over the columns [x0, x1): usable for a
// gradient whose positions are the same on every row, and then emptied.
void begin_row_cache(const PreparedPaint& paint, std::int32_t x0, std::int32_t x1, GradientRowCache& cache);

// paint_spans with the gradient's source colours taken from the cache when it is usable (the
// same pixels).
void paint_spans(const PreparedPaint& paint, std::uint32_t* dst, std::int32_t n, std::int32_t x0, std::int32_t y,
                 const float* coverage, std::uint8_t blend, GradientRowCache* cache);

// Composites n wholly covered pixels from device (x0, y): the pixels paint_spans writes with
// coverage 1 for each. A colour that replaces the destination whatever it holds (an opaque
// source in a source-over mode) is stored, or copied from the cache.
void paint_full_span(const PreparedPaint& paint, std::uint32_t* dst, std::int32_t n, std::int32_t x0, std::int32_t y,
                     std::uint8_t blend, GradientRowCache* cache);
// paint_full_span on the same columns of `rows` rows from y on, `stride` pixels apart.
void paint_full_spans(const PreparedPaint& paint, std::uint32_t* dst, std::int32_t stride, std::int32_t n, std::int32_t x0,
                      std::int32_t y, std::int32_t rows, std::uint8_t blend, GradientRowCache* cache);

// 0x10000 for an opaque alpha, else the unpremultiply table's entry.
std::uint32_t unpremultiply_factor(std::uint32_t alpha);

}  // namespace orv::render
