#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "runtime/render/paint_row_cache.h"

// The rasteriser's working lists. One set per RenderContext; cleared, never shrunk, between
// uses, so a context in steady use draws without allocating.
namespace orv::render {

// One directed line in device pixels; drawn downward (y0 < y1) it counts +1, upward -1.
struct RasterEdge {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const RasterEdge&, const RasterEdge&) = default;
};

struct RasterPoint {
  float x = 0, y = 0;
  friend bool operator==(const RasterPoint&, const RasterPoint&) = default;
};

// An edge list with the state of its open contour.
struct EdgeList {
  std::vector<RasterEdge> edges;
  RasterPoint start;    // first point of the open contour
  RasterPoint current;  // the pen
  bool open = false;

  void clear() {
    edges.clear();
    open = false;
  }
};

struct ScanEdge {
  float y_top = 0, y_bottom = 0, x_top = 0, x_step = 0;
  std::int32_t direction = 1;
};

struct Crossing {
  float x = 0;
  std::int32_t direction = 0;
  std::uint32_t edge = 0;  // the scan edge's index
};

// Cells first..last (inclusive) of a pixel row, counted from the scan's first column.
struct CellRange {
  std::int32_t first = 0, last = 0;
};

// A piece of one pixel row handed to the painter: n cells from `start`, wholly covered or with
// the coverage row's values.
struct CoverageRun {
  std::int32_t start = 0, n = 0;
  bool full = false;
};

struct RasterScratch {
  std::vector<ScanEdge> scan_edges;
  std::vector<std::uint32_t> active;
  std::vector<Crossing> crossings;
  std::vector<float> coverage;      // one per column plus one
  std::vector<float> accumulation;  // one per column plus two
  EdgeList fill_edges;
  EdgeList stroke_edges;
  std::vector<RasterPoint> points;  // what flattening fills
  std::vector<RasterPoint> kept;    // a stroke subpath without its duplicate points
  std::vector<ScanEdge> scan_sort_buffer;
  std::vector<std::uint64_t> scan_sort_keys;
  std::vector<Crossing> crossing_sort_buffer;
  // Whole-span scan conversion: the cells strictly inside the spans of each sample row, the
  // cells inside on all four, and the pieces of the current pixel row.
  std::array<std::vector<CellRange>, 4> interiors;
  std::vector<CellRange> full_cells, full_cells_next;
  std::vector<CoverageRun> runs;
  GradientRowCache row_cache;  // the painter's, for one fill at a time
};

// Orders the scan edges by their tops (finite), edges with equal tops (-0 equal to +0) keeping
// their order: a stable sort, without allocating once the lists have grown.
void sort_scan_edges_by_top(RasterScratch& scratch);

// Appends the edge back to the contour's first point when the pen is elsewhere (a NaN counts
// as elsewhere); the pen then returns to the first point.
void close_contour(EdgeList& list);

}  // namespace orv::render
