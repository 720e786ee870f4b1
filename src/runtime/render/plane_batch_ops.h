#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "runtime/render/plane_batch.h"

// The row operations that BitmapData work queues as batch operations, the synchronous forms
// used when pixel work does not go to the pixel threads, and the filter bodies they reach.
namespace orv::render {

// fillRect: the rectangle (clipped to the plane by the caller) and a premultiplied colour.
struct FillOp {
  std::int32_t y0 = 0, y1 = 0, x0 = 0, x1 = 0;
  std::uint32_t color = 0;
};

// colorTransform: multipliers and offsets per channel, applied to straight colour in double
// precision; the rectangle is clipped to the plane by the caller.
struct ColorTransformOp {
  double red_mul = 1, green_mul = 1, blue_mul = 1, alpha_mul = 1;
  double red_off = 0, green_off = 0, blue_off = 0, alpha_off = 0;
  bool transparent = true;  // false: every result has alpha 255
  std::int32_t y0 = 0, y1 = 0, x0 = 0, x1 = 0;
};

// Both write only the rectangle's rows that lie in the band. A rectangle reaching outside the
// plane's columns stops the program.
void fill_rect_rows(const BandView& band, const FillOp& op);
void color_transform_rows(const BandView& band, const ColorTransformOp& op);

// Defined with the filters and the drawing API's applyFilter; the work layer only passes them on.
struct RenderFilter;
struct FilterPlanesOp;

struct FilterRowsOp {
  const RenderFilter* filter = nullptr;
  std::int32_t y0 = 0, y1 = 0;
  bool opaque = false;  // alpha 255 on the filtered rows afterwards
};

struct FilterPairOp {
  const RenderFilter* filter = nullptr;
  bool opaque = false;
};

// The filter bodies, each installed by the code that owns it. Reaching an unset one stops the
// program.
struct FilterBodies {
  // One filter in place over w x h premultiplied pixels.
  void (*apply_filter)(const RenderFilter& filter, std::uint32_t* pixels, std::uint32_t w, std::uint32_t h) = nullptr;
  // applyFilter over the destination band from the sources.
  void (*apply_filter_planes)(const FilterPlanesOp& op, const BandView& dest, std::span<const PlaneView> sources) =
      nullptr;
  // The band's rows copied from the first source, filtered, and made opaque when asked.
  void (*filter_plane_job)(const FilterPairOp& op, const BandView& dest, std::span<const PlaneView> sources) =
      nullptr;
};
FilterBodies& filter_bodies();

// The body of applyFilter's whole-plane job.
struct WholePlaneFilter {
  BatchPlane dest;
  OpSources sources;
  DiscardRef token;
  std::shared_ptr<const FilterPlanesOp> op;
};
void whole_plane_filter_job(const WholePlaneFilter& job);

// Synchronous forms: each waits for the plane first, then runs on this thread.
void run_plane_op_now(PlaneBuffer& plane, std::uint32_t w, std::uint32_t h, const ColorTransformOp& op);
void apply_filter_rows_now(PlaneBuffer& plane, std::uint32_t w, std::uint32_t h, const FilterRowsOp& op);
void run_plane_pair_op_now(PlaneBuffer& dest, std::uint32_t w, std::uint32_t h, const PlaneRef& source,
                           const FilterPairOp& op);

}  // namespace orv::render
