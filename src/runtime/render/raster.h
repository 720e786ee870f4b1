#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/render/color_transform.h"
#include "runtime/render/raster_scratch.h"
#include "runtime/render/render_context.h"
#include "runtime/render/shape.h"
#include "runtime/render/target_view.h"

// Scan conversion of edge lists into per-pixel coverage: four sample rows per pixel row, the
// exact covered width on each, the fill rule applied per sample row.
namespace orv::render {

struct PreparedPaint;

enum FillRule : std::uint8_t { kEvenOdd = 0, kNonZero = 1 };

// The columns [x0, x1) and rows [y0, y1) a scan conversion may touch.
struct ScanClip {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Receives one pixel row: n coverage values (0..1) for the pixels from device x on. With `full`
// set, rows come in pieces instead: the runs of wholly covered pixels (coverage 1 on each)
// through `full`, n pixels from x on in each of the rows y .. y + rows - 1, and the rest through
// `row`, each pixel in at most one piece.
struct CoverageSink {
  void (*row)(void* self, std::int32_t x, std::int32_t y, const float* coverage, std::int32_t n) = nullptr;
  void* self = nullptr;
  void (*full)(void* self, std::int32_t x, std::int32_t y, std::int32_t n, std::int32_t rows) = nullptr;
  // With `full` set, optional: the same coverage values for n pixels from x on in each of the
  // rows y .. y + rows - 1, in place of one `row` call per row.
  void (*rows)(void* self, std::int32_t x, std::int32_t y, const float* coverage, std::int32_t n, std::int32_t rows) = nullptr;
};

// Scan-converts the edges under the rule (0 even-odd, otherwise non-zero), handing each row
// that a span reached to the sink. Edges with a coordinate that is not finite are ignored.
//
// With a `full` receiver the coverage values are the same, but a run of cells that lies inside
// a span on all four sample rows is known to be 1 without the coverage row: it is neither
// accumulated, summed nor cleared, and goes to `full` whole, as do the exactly computed cells
// of value 1 at the ends of the other pieces. A row whose active edges are all vertical and
// stay active, with none starting, up to a later row gives the rows up to it the same pieces,
// which are handed over for all of them at once without converting those rows.
void scan_convert(RasterScratch& scratch, const std::vector<RasterEdge>& edges, std::uint8_t rule, const ScanClip& clip,
                  const CoverageSink& sink);

// Scan-converts the fill edge list (list 0) or the stroke edge list and paints it. A clip that
// reaches outside the target's pixels is a fatal stop.
void rasterize_edges(RenderContext& ctx, int list, std::uint8_t rule, const PreparedPaint& paint, const TargetView& target,
                     std::uint8_t blend);

// The closed polygon through the points, oriented so that its shoelace sum is positive;
// nothing when that sum is below 1e-9 in magnitude.
void add_polygon(const RasterPoint* points, std::size_t count, EdgeList& list);
// A circle as a polygon of 8 to 96 points.
void add_circle(float cx, float cy, float r, EdgeList& list);
// The point count add_circle uses for radius r.
std::uint32_t circle_point_count(float r);

// Appends the device points of one segment after its start point; curves take 1 to 256 steps
// by their second differences.
void flatten_segment(const PathSegment& segment, const Matrix& m, std::vector<RasterPoint>& points);
RasterPoint map_point(const Matrix& m, PathPoint p);

struct YRange {
  float min, max;  // +inf, -inf when every mapped y is NaN
};
// The device y range of the points the segment's kind uses, control points included.
YRange segment_y_range(const PathSegment& segment, const Matrix& m);

}  // namespace orv::render
