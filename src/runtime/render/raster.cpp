#include "runtime/render/raster.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "runtime/render/fatal.h"
#include "runtime/render/composite.h"
#include "runtime/render/paint.h"
#include "runtime/render/paint_solid_rows.h"
#include "runtime/render/saturate.h"

namespace orv::render {

namespace {

constexpr std::size_t kInsertionSortLimit = 20;
// Shorter runs of wholly covered cells are left to the coverage row: a piece of their own
// would cost the painter more than it saves.
constexpr std::int32_t kMinWholeRun = 32;

// Stable by key: insertion up to the limit, else a bottom-up merge through `buffer`, which
// keeps its capacity between calls (std::stable_sort would allocate).
template <typename T, typename Key>
void stable_sort_by(std::vector<T>& v, std::vector<T>& buffer, Key key) {
  const std::size_t n = v.size();
  if (n <= kInsertionSortLimit) {
    for (std::size_t i = 1; i < n; ++i) {
      T x = v[i];
      std::size_t j = i;
      for (; j > 0 && key(x) < key(v[j - 1]); --j) v[j] = v[j - 1];
      v[j] = x;
    }
    return;
  }
  buffer.resize(n);
  T* src = v.data();
  T* dst = buffer.data();
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      std::size_t a = lo, b = mid, o = lo;
      while (a < mid && b < hi) dst[o++] = key(src[b]) < key(src[a]) ? src[b++] : src[a++];
      while (a < mid) dst[o++] = src[a++];
      while (b < hi) dst[o++] = src[b++];
    }
    std::swap(src, dst);
  }
  if (src != v.data()) std::copy(src, src + n, v.data());
}

// The order of a float as an unsigned key: larger floats give larger keys, and both zeros the
// same one. For finite values only.
std::uint32_t float_order_key(float v) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(v + 0.0f);  // -0 becomes +0
  return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

std::int32_t floor_i32(float v) { return sat_trunc_i32(std::floor(static_cast<double>(v))); }
std::int64_t ceil_i64(float v) { return saturate_trunc<std::int64_t>(std::ceil(static_cast<double>(v))); }

// The y of sample row `sample` (0..3) of pixel row y.
float sample_y(std::int32_t y, int sample) {
  return static_cast<float>(y) + (static_cast<float>(sample) + 0.5f) * 0.25f;
}

struct PaintRow {
  const PreparedPaint* paint;
  const TargetView* target;
  std::uint8_t blend;
  GradientRowCache* cache;
};

void paint_row(void* self, std::int32_t x, std::int32_t y, const float* coverage, std::int32_t n) {
  const auto* args = static_cast<const PaintRow*>(self);
  paint_spans(*args->paint, args->target->at(x, y), n, x, y, coverage, args->blend, args->cache);
}

// paint_row for a solid paint in the normal mode, which paint_spans hands to solid_over_row.
void solid_over_row_at(void* self, std::int32_t x, std::int32_t y, const float* coverage, std::int32_t n) {
  const auto* args = static_cast<const PaintRow*>(self);
  solid_over_row(args->paint->color, args->target->at(x, y), n, coverage);
}

void solid_over_rows_at(void* self, std::int32_t x, std::int32_t y, const float* coverage, std::int32_t n, std::int32_t rows) {
  const auto* args = static_cast<const PaintRow*>(self);
  solid_over_rows(args->paint->color, args->target->at(x, y), args->target->stride, n, coverage, rows);
}

void paint_full_rows(void* self, std::int32_t x, std::int32_t y, std::int32_t n, std::int32_t rows) {
  const auto* args = static_cast<const PaintRow*>(self);
  paint_full_spans(*args->paint, args->target->at(x, y), args->target->stride, n, x, y, rows, args->blend, args->cache);
}

// The columns and rows one scan conversion walks, cells counted from col0.
struct ScanGrid {
  std::int32_t row0, row1, col0, col1, width;
};

// The ranges inside both a and b; each list sorted, its ranges disjoint.
void intersect_ranges(const std::vector<CellRange>& a, const std::vector<CellRange>& b, std::vector<CellRange>& out) {
  out.clear();
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const std::int32_t lo = std::max(a[i].first, b[j].first), hi = std::min(a[i].last, b[j].last);
    if (lo <= hi) out.push_back({lo, hi});
    if (a[i].last < b[j].last)
      ++i;
    else
      ++j;
  }
}

// Appends a piece, joined to the previous one when both are whole and touch.
void push_run(std::vector<CoverageRun>& runs, std::int32_t start, std::int32_t n, bool full) {
  if (n <= 0) return;
  if (full && !runs.empty() && runs.back().full && runs.back().start + runs.back().n == start) {
    runs.back().n += n;
    return;
  }
  runs.push_back({start, n, full});
}

// Appends the exactly computed cells a..b. Cells of value 1 at an end that touches a whole
// piece (the previous one, or the next one when next_whole) join it, cells of value 0 (which no
// painter changes) at either end are left out, and the cells between go with their values.
// The coverage values of the cells that do not go with their values are cleared at once.
void push_exact(std::vector<CoverageRun>& runs, float* cov, std::int32_t a, std::int32_t b, bool next_whole) {
  std::int32_t lo = a, hi = b;
  if (!runs.empty() && runs.back().full && runs.back().start + runs.back().n == a)
    for (; lo <= hi && cov[lo] == 1.0f; ++lo) {
      cov[lo] = 0;
      ++runs.back().n;
    }
  while (lo <= hi && cov[lo] == 0.0f) ++lo;
  const std::int32_t end = hi;
  if (next_whole)
    for (; hi >= lo && cov[hi] == 1.0f; --hi) cov[hi] = 0;
  const std::int32_t ones = hi + 1;  // ones..end join the next piece
  while (hi >= lo && cov[hi] == 0.0f) --hi;
  if (hi >= lo) push_run(runs, lo, hi - lo + 1, false);
  if (ones <= end) push_run(runs, ones, end - ones + 1, true);
}

// The pieces of the rows y .. y + rows - 1: the whole ones once for all the rows, the others
// row by row.
void emit_runs(const RasterScratch& s, const CoverageSink& sink, std::int32_t col0, std::int32_t y, std::int32_t rows) {
  bool partial = false;
  for (const CoverageRun& r : s.runs) {
    if (r.full)
      sink.full(sink.self, col0 + r.start, y, r.n, rows);
    else
      partial = true;
  }
  if (!partial) return;
  // The pieces are disjoint, so each may be painted down all the rows at once.
  if (sink.rows != nullptr && rows > 1) {
    for (const CoverageRun& r : s.runs)
      if (!r.full) sink.rows(sink.self, col0 + r.start, y, s.coverage.data() + r.start, r.n, rows);
    return;
  }
  for (std::int32_t k = 0; k < rows; ++k)
    for (const CoverageRun& r : s.runs)
      if (!r.full) sink.row(sink.self, col0 + r.start, y + k, s.coverage.data() + r.start, r.n);
}

void clear_runs(RasterScratch& s) {
  for (const CoverageRun& r : s.runs)
    if (!r.full) std::fill_n(s.coverage.data() + r.start, r.n, 0.0f);
  s.runs.clear();
}

// The accumulation walk over cells a..b, from the running sum `sum`: the coverage values made
// final, the sum after b returned (a value, so that it stays in a register).
float sum_cells(float* cov, float* acc, std::int32_t a, std::int32_t b, float sum) {
  for (std::int32_t k = a; k <= b; ++k) {
    sum += acc[k];
    acc[k] = 0;
    cov[k] = std::clamp(cov[k] + sum, 0.0f, 1.0f);
  }
  return sum;
}

// The crossings of the active edges with the sample row at y = sy, ordered by x, crossings at
// the same x in the order of their edges in the active list.
void sample_row_crossings(RasterScratch& s, float sy) {
  s.crossings.clear();
  for (const std::uint32_t i : s.active) {
    const ScanEdge& e = s.scan_edges[i];
    s.crossings.push_back({(sy - e.y_top) * e.x_step + e.x_top, e.direction, i});
  }
  stable_sort_by(s.crossings, s.crossing_sort_buffer, [](const Crossing& c) { return c.x; });
}

// Ordered by x, then by edge: a total order while no x is NaN.
bool crossing_before(const Crossing& a, const Crossing& b) { return a.x < b.x || (a.x == b.x && a.edge < b.edge); }

// Insertion by that order: about one pass over crossings that are nearly in order.
void sort_by_x_then_edge(Crossing* c, std::size_t n) {
  for (std::size_t i = 1; i < n; ++i) {
    const Crossing x = c[i];
    std::size_t j = i;
    for (; j > 0 && crossing_before(x, c[j - 1]); --j) c[j] = c[j - 1];
    c[j] = x;
  }
}

// The crossings of the sample row at y = sy as sample_row_crossings gives them for an active
// list in edge order, made from the previous sample row's: the edges that end by sy dropped,
// those that start by sy added, every x computed again, then sorted by x and edge, which takes
// about one pass over the kept ones as their order changes little from one sample row to the
// next. A crossing at
// NaN has no place in that order: the crossings are then put back in edge order and sorted as
// sample_row_crossings sorts them. Returns whether an edge was added or dropped.
bool next_sample_row_crossings(RasterScratch& s, float sy, std::size_t& next) {
  const ScanEdge* edges = s.scan_edges.data();
  std::vector<Crossing>& crossings = s.crossings;
  const std::size_t before = crossings.size();
  std::size_t kept = 0;
  bool nan = false;
  for (std::size_t k = 0; k < before; ++k) {
    const std::uint32_t i = crossings[k].edge;
    const ScanEdge& e = edges[i];
    if (e.y_bottom <= sy) continue;
    const float x = (sy - e.y_top) * e.x_step + e.x_top;
    nan |= std::isnan(x);
    crossings[kept++] = {x, e.direction, i};
  }
  crossings.resize(kept);
  bool changed = kept != before;
  for (; next < s.scan_edges.size() && edges[next].y_top <= sy; ++next) {
    changed = true;
    const ScanEdge& e = edges[next];
    if (e.y_bottom <= sy) continue;
    const float x = (sy - e.y_top) * e.x_step + e.x_top;
    nan |= std::isnan(x);
    crossings.push_back({x, e.direction, static_cast<std::uint32_t>(next)});
  }
  Crossing* c = crossings.data();
  const std::size_t n = crossings.size();
  if (nan) {
    std::sort(c, c + n, [](const Crossing& l, const Crossing& r) { return l.edge < r.edge; });
    stable_sort_by(crossings, s.crossing_sort_buffer, [](const Crossing& k) { return k.x; });
  } else {
    // The kept crossings, nearly in order, and the added ones, sorted apart, then merged from
    // the back with the added ones copied aside.
    sort_by_x_then_edge(c, kept);
    sort_by_x_then_edge(c + kept, n - kept);
    if (kept > 0 && n > kept && crossing_before(c[kept], c[kept - 1])) {
      std::vector<Crossing>& added = s.crossing_sort_buffer;
      added.assign(c + kept, c + n);
      std::size_t a = kept, b = n - kept, o = n;
      while (b > 0) c[--o] = a > 0 && crossing_before(added[b - 1], c[a - 1]) ? c[--a] : added[--b];
    }
  }
  return changed;
}

// Adds the spans of the sample row's crossings to the coverage and accumulation rows, widening
// [first, last] to the cells they touch. `on_span(i, j)` sees each span's first and last cell.
// A NaN end falls back to the column range.
template <class OnSpan>
void add_sample_row(RasterScratch& s, bool nonzero, float fi, float fk, std::int32_t width, float* cov, float* acc,
                    std::int32_t& first, std::int32_t& last, OnSpan&& on_span) {
  std::int32_t w = 0;
  float open_x = 0;
  for (const Crossing& c : s.crossings) {
    const bool was_inside = nonzero ? w != 0 : (w & 1) != 0;
    w += c.direction;
    const bool inside = nonzero ? w != 0 : (w & 1) != 0;
    if (!was_inside && inside) {
      open_x = c.x;
      continue;
    }
    if (!was_inside || inside) continue;
    float z = open_x > fi ? open_x - fi : 0.0f;
    const float ye = (c.x < fk ? c.x : fk) - fi;
    if (!(ye > z)) continue;
    const std::int32_t i = static_cast<std::int32_t>(z);
    const std::int32_t j = std::min(static_cast<std::int32_t>(ye), width - 1);
    first = std::min(first, i);
    last = std::max(last, j);
    on_span(i, j);
    if (i != j) {
      cov[i] += (static_cast<float>(i + 1) - z) * 0.25f;
      acc[i + 1] += 0.25f;
      acc[j] -= 0.25f;
      z = static_cast<float>(j);
    }
    cov[j] += (ye - z) * 0.25f;
  }
}

// The rows of a scan conversion handed over in pieces. Each sample row's spans add to the
// coverage and accumulation rows as in the row-at-a-time walk, and note the cells strictly
// inside them (those only the accumulation reaches, by exactly 0.25) when there are at least
// kMinWholeRun of them. The cells inside on all
// four sample rows hold coverage 0 and accumulation 0 (but at their first cell), so the walk
// skips them with its sum at exactly 1. A span that starts before the previous one on its
// sample row ended (crossings out of order, after a NaN) turns the skipping off for the row.
void scan_rows_in_pieces(RasterScratch& s, bool nonzero, const ScanGrid& g, const CoverageSink& sink) {
  std::size_t next = 0;
  const float fi = static_cast<float>(g.col0), fk = static_cast<float>(g.col1);
  float* cov = s.coverage.data();
  float* acc = s.accumulation.data();
  s.runs.clear();
  s.crossings.clear();  // the active edges, in the order of their last crossings

  for (std::int32_t y = g.row0; y < g.row1; ++y) {
    std::int32_t first = std::numeric_limits<std::int32_t>::max(), last = 0;
    bool changed = false, ordered = true;
    for (int sample = 0; sample < 4; ++sample) {
      const float sy = sample_y(y, sample);
      std::vector<CellRange>& inner = s.interiors[static_cast<std::size_t>(sample)];
      inner.clear();
      if (next_sample_row_crossings(s, sy, next) && sample > 0) changed = true;
      if (s.crossings.empty()) continue;
      std::int32_t previous_end = 0;
      add_sample_row(s, nonzero, fi, fk, g.width, cov, acc, first, last, [&](std::int32_t i, std::int32_t j) {
        if (i < previous_end) ordered = false;
        previous_end = j;
        if (j - i - 1 >= kMinWholeRun) inner.push_back({i + 1, j - 1});
      });
    }
    if (first > last) {
      if (next == s.scan_edges.size() && s.crossings.empty()) return;
      continue;
    }
    // The cells inside on every sample row.
    s.full_cells.clear();
    const auto& in = s.interiors;
    if (!ordered || in[0].empty() || in[1].empty() || in[2].empty() || in[3].empty()) {
      // no cell is inside on every sample row
    } else if (in[0].size() == 1 && in[1].size() == 1 && in[2].size() == 1 && in[3].size() == 1) {
      const CellRange r{std::max({in[0][0].first, in[1][0].first, in[2][0].first, in[3][0].first}),
                        std::min({in[0][0].last, in[1][0].last, in[2][0].last, in[3][0].last})};
      if (r.last - r.first + 1 >= kMinWholeRun) s.full_cells.push_back(r);
    } else {
      intersect_ranges(in[0], in[1], s.full_cells);
      intersect_ranges(s.full_cells, in[2], s.full_cells_next);
      intersect_ranges(s.full_cells_next, in[3], s.full_cells);
      std::erase_if(s.full_cells, [](const CellRange& r) { return r.last - r.first + 1 < kMinWholeRun; });
    }
    float sum = 0;
    std::int32_t k = first;
    for (const CellRange& r : s.full_cells) {
      sum = sum_cells(cov, acc, k, r.first - 1, sum);
      push_exact(s.runs, cov, k, r.first - 1, true);
      sum += acc[r.first];
      acc[r.first] = 0;
      push_run(s.runs, r.first, r.last - r.first + 1, true);
      k = r.last + 1;
    }
    sum_cells(cov, acc, k, last, sum);
    push_exact(s.runs, cov, k, last, false);
    acc[last + 1] = 0;

    // The next rows convert to the same pieces while no edge starts or ends on them and every
    // active edge is vertical (its crossing x_top + 0 on every sample row).
    bool vertical = !changed;
    float limit = next < s.scan_edges.size() ? s.scan_edges[next].y_top : std::numeric_limits<float>::infinity();
    for (const Crossing& c : s.crossings) {
      const ScanEdge& e = s.scan_edges[c.edge];
      vertical = vertical && e.x_step == 0.0f;
      limit = std::min(limit, e.y_bottom);
    }
    std::int32_t rows = 1;
    if (vertical)
      while (rows < g.row1 - y && sample_y(y + rows, 3) < limit) ++rows;
    emit_runs(s, sink, g.col0, y, rows);
    clear_runs(s);
    y += rows - 1;
  }
}

bool whole_number(float v) { return v == std::floor(v); }

// Vertical edges that start and end on whole pixel rows, all on whole pixel columns: every
// sample row of a pixel row crosses them at the same whole columns, so each span adds exactly
// 0.25 to each cell it holds and nothing to the others, and the cells come out 1 inside the
// spans and 0 outside (sums of a few quarters, exact in float). Between two rows where an edge
// starts or ends the spans stay the same, and go to the painter as whole pieces for all those
// rows at once. Only for a sink that takes whole pieces; false, with nothing handed over, for
// any other edge list. Sorts the scan edges by their tops.
bool pixel_aligned(RasterScratch& s, bool nonzero, const ScanGrid& g, const CoverageSink& sink) {
  if (sink.full == nullptr) return false;
  for (const ScanEdge& e : s.scan_edges)
    if (e.x_step != 0.0f || !whole_number(e.x_top) || !whole_number(e.y_top) || !whole_number(e.y_bottom)) return false;
  sort_scan_edges_by_top(s);
  const double col0 = g.col0, col1 = g.col1;
  std::size_t next = 0;
  s.active.clear();
  std::int32_t y = g.row0;
  while (y < g.row1) {
    const double fy = y;
    while (next < s.scan_edges.size() && s.scan_edges[next].y_top <= fy) s.active.push_back(static_cast<std::uint32_t>(next++));
    std::erase_if(s.active, [&](std::uint32_t i) { return s.scan_edges[i].y_bottom <= fy; });
    // The rows up to the next start or end.
    double until = next < s.scan_edges.size() ? s.scan_edges[next].y_top : INFINITY;
    for (const std::uint32_t i : s.active) until = std::min<double>(until, s.scan_edges[i].y_bottom);
    const auto end = static_cast<std::int32_t>(std::min<double>(until, g.row1));
    if (s.active.empty() && next == s.scan_edges.size()) return true;
    s.crossings.clear();
    for (const std::uint32_t i : s.active) s.crossings.push_back({s.scan_edges[i].x_top, s.scan_edges[i].direction, i});
    stable_sort_by(s.crossings, s.crossing_sort_buffer, [](const Crossing& c) { return c.x; });
    std::int32_t w = 0;
    double open_x = 0;
    for (const Crossing& c : s.crossings) {
      const bool was_inside = nonzero ? w != 0 : (w & 1) != 0;
      w += c.direction;
      const bool inside = nonzero ? w != 0 : (w & 1) != 0;
      if (!was_inside && inside) open_x = c.x;
      if (!was_inside || inside) continue;
      const double x0 = std::max(open_x, col0), x1 = std::min<double>(c.x, col1);
      if (x0 < x1) sink.full(sink.self, static_cast<std::int32_t>(x0), y, static_cast<std::int32_t>(x1 - x0), end - y);
    }
    y = end;
  }
  return true;
}

}  // namespace

void sort_scan_edges_by_top(RasterScratch& s) {
  std::vector<ScanEdge>& v = s.scan_edges;
  const std::size_t n = v.size();
  if (n <= kInsertionSortLimit || n > 0xFFFFFFFFu) {
    stable_sort_by(v, s.scan_sort_buffer, [](const ScanEdge& e) { return e.y_top; });
    return;
  }
  // Each key holds the top above the edge's position, so that keys are distinct and equal tops
  // keep their order; the edges are then gathered in key order.
  std::vector<std::uint64_t>& keys = s.scan_sort_keys;
  keys.resize(n);
  for (std::size_t i = 0; i < n; ++i) keys[i] = std::uint64_t{float_order_key(v[i].y_top)} << 32 | i;
  std::sort(keys.begin(), keys.end());
  std::vector<ScanEdge>& out = s.scan_sort_buffer;
  out.resize(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = v[static_cast<std::uint32_t>(keys[i])];
  v.swap(out);
}

void close_contour(EdgeList& list) {
  if (!list.open) return;
  if (!(list.current.x == list.start.x) || !(list.current.y == list.start.y))
    list.edges.push_back({list.current.x, list.current.y, list.start.x, list.start.y});
  list.current = list.start;
}

void scan_convert(RasterScratch& s, const std::vector<RasterEdge>& edges, std::uint8_t rule, const ScanClip& clip,
                  const CoverageSink& sink) {
  if (clip.x0 >= clip.x1 || clip.y0 >= clip.y1 || edges.empty()) return;
  s.scan_edges.clear();
  float min_x = std::numeric_limits<float>::infinity(), max_x = -min_x;
  float min_y = min_x, max_y = -min_x;
  for (const RasterEdge& e : edges) {
    if (!std::isfinite(e.x0) || !std::isfinite(e.y0) || !std::isfinite(e.x1) || !std::isfinite(e.y1)) continue;
    min_x = std::min({min_x, e.x0, e.x1});
    max_x = std::max({max_x, e.x0, e.x1});
    if (e.y0 == e.y1) continue;
    ScanEdge se;
    const bool down = e.y0 < e.y1;
    se.y_top = down ? e.y0 : e.y1;
    se.y_bottom = down ? e.y1 : e.y0;
    se.x_top = down ? e.x0 : e.x1;
    se.x_step = ((down ? e.x1 : e.x0) - se.x_top) / (se.y_bottom - se.y_top);
    se.direction = down ? 1 : -1;
    min_y = std::min(min_y, se.y_top);
    max_y = std::max(max_y, se.y_bottom);
    s.scan_edges.push_back(se);
  }
  if (s.scan_edges.empty()) return;
  // The ends are compared in 64 bits: a ceiling far below the clip must not wrap into it, and
  // ceil + 1 must not overflow a saturated ceiling.
  const std::int32_t row0 = std::max(clip.y0, floor_i32(min_y));
  const std::int64_t row_end = std::min<std::int64_t>(ceil_i64(max_y), clip.y1);
  const std::int32_t col0 = std::max(clip.x0, floor_i32(min_x));
  const std::int64_t col_end = std::min<std::int64_t>(ceil_i64(max_x), std::int64_t{clip.x1} - 1) + 1;
  if (row0 >= row_end || col0 >= col_end) return;
  const std::int32_t row1 = static_cast<std::int32_t>(row_end), col1 = static_cast<std::int32_t>(col_end);
  const std::int32_t width = col1 - col0;

  const bool nonzero = rule != kEvenOdd;
  if (pixel_aligned(s, nonzero, {row0, row1, col0, col1, width}, sink)) return;
  sort_scan_edges_by_top(s);
  s.coverage.assign(static_cast<std::size_t>(width) + 1, 0.0f);
  s.accumulation.assign(static_cast<std::size_t>(width) + 2, 0.0f);
  s.active.clear();
  std::size_t next = 0;
  const float fi = static_cast<float>(col0), fk = static_cast<float>(col1);
  if (sink.full != nullptr) {
    scan_rows_in_pieces(s, nonzero, {row0, row1, col0, col1, width}, sink);
    return;
  }
  float* cov = s.coverage.data();
  float* acc = s.accumulation.data();

  for (std::int32_t y = row0; y < row1; ++y) {
    std::int32_t first = std::numeric_limits<std::int32_t>::max(), last = 0;
    for (int sample = 0; sample < 4; ++sample) {
      const float sy = sample_y(y, sample);
      while (next < s.scan_edges.size() && s.scan_edges[next].y_top <= sy) s.active.push_back(static_cast<std::uint32_t>(next++));
      std::erase_if(s.active, [&](std::uint32_t i) { return s.scan_edges[i].y_bottom <= sy; });
      if (s.active.empty()) continue;
      sample_row_crossings(s, sy);
      add_sample_row(s, nonzero, fi, fk, width, cov, acc, first, last, [](std::int32_t, std::int32_t) {});
    }
    if (first <= last) {
      float sum = 0;
      for (std::int32_t k = first; k <= last; ++k) {
        sum += acc[k];
        acc[k] = 0;
        cov[k] = std::clamp(cov[k] + sum, 0.0f, 1.0f);
      }
      acc[last + 1] = 0;
      const std::int32_t n = last - first + 1;
      sink.row(sink.self, col0 + first, y, cov + first, n);
      std::fill(cov + first, cov + first + n, 0.0f);
    } else if (next == s.scan_edges.size() && s.active.empty()) {
      return;
    }
  }
}

void rasterize_edges(RenderContext& ctx, int list, std::uint8_t rule, const PreparedPaint& paint, const TargetView& target,
                     std::uint8_t blend) {
  if (target.clip_empty()) return;
  // The whole clip must lie inside the slice; checked once, not per pixel.
  const std::int64_t first = static_cast<std::int64_t>(target.stride) * (target.clip_y0 - target.origin_y) +
                             (target.clip_x0 - target.origin_x);
  const std::int64_t last = static_cast<std::int64_t>(target.stride) * (target.clip_y1 - 1 - target.origin_y) +
                            (target.clip_x1 - 1 - target.origin_x);
  if (target.pixels == nullptr || first < 0 || last < first || static_cast<std::uint64_t>(last) >= target.length ||
      target.clip_x0 < target.origin_x || target.clip_x1 - target.origin_x > target.stride)
    render_fatal("index out of range: the clip reaches outside the target");
  const EdgeList& edges = list == 0 ? ctx.raster.fill_edges : ctx.raster.stroke_edges;
  if (edges.edges.empty()) return;
  begin_row_cache(paint, target.clip_x0, target.clip_x1, ctx.raster.row_cache);
  PaintRow args{&paint, &target, blend, &ctx.raster.row_cache};
  const bool solid_normal = paint.kind == PreparedPaint::solid && blend == kBlendNormal;
  scan_convert(ctx.raster, edges.edges, rule, {target.clip_x0, target.clip_y0, target.clip_x1, target.clip_y1},
               {solid_normal ? solid_over_row_at : paint_row, &args, paint_full_rows, solid_normal ? solid_over_rows_at : nullptr});
}

void add_polygon(const RasterPoint* p, std::size_t n, EdgeList& list) {
  if (n < 3) return;
  // Summed in point order, the closing term last.
  float area = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) area += p[i].x * p[i + 1].y - p[i].y * p[i + 1].x;
  area += p[n - 1].x * p[0].y - p[n - 1].y * p[0].x;
  if (!(std::fabs(area) >= 1e-9f)) return;
  if (area > 0) {
    for (std::size_t i = 0; i + 1 < n; ++i) list.edges.push_back({p[i].x, p[i].y, p[i + 1].x, p[i + 1].y});
    list.edges.push_back({p[n - 1].x, p[n - 1].y, p[0].x, p[0].y});
  } else {
    for (std::size_t i = 0; i + 1 < n; ++i) list.edges.push_back({p[i + 1].x, p[i + 1].y, p[i].x, p[i].y});
    list.edges.push_back({p[0].x, p[0].y, p[n - 1].x, p[n - 1].y});
  }
}

std::uint32_t circle_point_count(float r) {
  float q = std::ceil(std::sqrt(8.0f * r));
  if (!(q > 0)) q = 0;
  const float n = 4.0f * q;
  return n < 8 ? 8u : (n > 96 ? 96u : static_cast<std::uint32_t>(n));
}

namespace {

// The unit circle's points for every count circle_point_count gives (multiples of 4 from 8 to
// 96), point i at angle i * 2pi / n, each rounded to float once.
struct UnitCircles {
  std::array<std::array<RasterPoint, 96>, 25> by_quarter{};  // index n / 4
  UnitCircles() {
    for (std::uint32_t n = 8; n <= 96; n += 4)
      for (std::uint32_t i = 0; i < n; ++i) {
        const double theta = static_cast<double>(i) * 2 * M_PI / n;
        by_quarter[n / 4][i] = {static_cast<float>(std::cos(theta)), static_cast<float>(std::sin(theta))};
      }
  }
};

const UnitCircles& unit_circles() {
  static const UnitCircles circles;
  return circles;
}

}  // namespace

void add_circle(float cx, float cy, float r, EdgeList& list) {
  const std::uint32_t n = circle_point_count(r);
  const std::array<RasterPoint, 96>& unit = unit_circles().by_quarter[n / 4];
  RasterPoint pts[96];
  for (std::uint32_t i = 0; i < n; ++i) pts[i] = {cx + r * unit[i].x, cy + r * unit[i].y};
  add_polygon(pts, n, list);
}

RasterPoint map_point(const Matrix& m, PathPoint p) {
  return {static_cast<float>(m.a * p.x + m.c * p.y + m.tx), static_cast<float>(m.b * p.x + m.d * p.y + m.ty)};
}

YRange segment_y_range(const PathSegment& seg, const Matrix& m) {
  const PathPoint used[] = {seg.p0, seg.p1, seg.p2, seg.p3};
  const int count = seg.kind == PathSegment::cubic ? 4 : seg.kind == PathSegment::quadratic ? 3 : 2;
  YRange r{INFINITY, -INFINITY};
  for (int i = 0; i < count; ++i) {
    const float y = static_cast<float>(m.b * used[i].x + m.d * used[i].y + m.ty);  // map_point's y
    r.min = std::min(r.min, y);
    r.max = std::max(r.max, y);
  }
  return r;
}

namespace {

// ceil(sqrt(v)) clamped to 1..256, NaN giving 1.
std::uint32_t curve_steps(float v) {
  const float n = std::ceil(std::sqrt(v));
  if (!(n >= 1)) return 1;
  return n > 256 ? 256u : static_cast<std::uint32_t>(n);
}

// The larger, a NaN skipped.
float max_skip_nan(float a, float b) { return std::isnan(b) ? a : (std::isnan(a) ? b : std::max(a, b)); }

}  // namespace

void flatten_segment(const PathSegment& s, const Matrix& m, std::vector<RasterPoint>& out) {
  if (s.kind == PathSegment::quadratic) {
    const RasterPoint q0 = map_point(m, s.p0), q1 = map_point(m, s.p1), q2 = map_point(m, s.p2);
    const float d = max_skip_nan(std::fabs(q0.x - 2 * q1.x + q2.x), std::fabs(q0.y - 2 * q1.y + q2.y));
    const std::uint32_t n = curve_steps(std::isnan(d) ? d : d / 0.8f);
    for (std::uint32_t i = 1; i < n; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(n), u = 1 - t;
      out.push_back({u * u * q0.x + 2 * u * t * q1.x + t * t * q2.x, u * u * q0.y + 2 * u * t * q1.y + t * t * q2.y});
    }
    out.push_back(q2);
    return;
  }
  if (s.kind == PathSegment::cubic) {
    const RasterPoint q0 = map_point(m, s.p0), q1 = map_point(m, s.p1), q2 = map_point(m, s.p2), q3 = map_point(m, s.p3);
    float d = std::fabs(q0.x - 2 * q1.x + q2.x);
    d = max_skip_nan(d, std::fabs(q0.y - 2 * q1.y + q2.y));
    d = max_skip_nan(d, std::fabs(q1.x - 2 * q2.x + q3.x));
    d = max_skip_nan(d, std::fabs(q1.y - 2 * q2.y + q3.y));
    const std::uint32_t n = curve_steps(d * 0.75f / 0.2f);
    RasterPoint prev = q0;
    bool any = false;
    for (std::uint32_t j = 1; j < n; ++j) {
      const float t = static_cast<float>(j) / static_cast<float>(n), u = 1 - t;
      const float w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
      const RasterPoint p{w0 * q0.x + w1 * q1.x + w2 * q2.x + w3 * q3.x, w0 * q0.y + w1 * q1.y + w2 * q2.y + w3 * q3.y};
      if (p.x != prev.x || p.y != prev.y) {
        out.push_back(p);
        prev = p;
        any = true;
      }
    }
    if (!any || q3.x != prev.x || q3.y != prev.y) out.push_back(q3);
    return;
  }
  out.push_back(map_point(m, s.p1));
}

}  // namespace orv::render
