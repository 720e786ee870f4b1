/*
 * Copies a rectangle of pixels between bitmaps, optionally through an alpha bitmap and with
 * blending. The native and copy_pixels_rect both settle the destination, fill a CopyPixelsRequest
 * and call copy_pixels_core, which clips it and picks a buffered, queued, pending or immediate
 * copy. The core also keeps the destination's source regions, recorded operations and
 * high-resolution copy in step with its pixels. A lazy destination normally gets only a record.
 * The entry points stamp the version and dirty rectangle after the core succeeds.
 */
#include "runtime/drawing/copy_pixels.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "runtime/drawing/copy_batch.h"
#include "runtime/drawing/source_rect_args.h"
#include "runtime/drawing/copy_rows.h"
#include "runtime/drawing/hi_backing.h"
#include "runtime/drawing/lazy_ops.h"
#include "runtime/drawing/library_pixels.h"
#include "runtime/drawing/pixel_ops.h"
#include "runtime/drawing/suppressed_target.h"
#include "runtime/drawing/version.h"
#include "runtime/flash/frame_hooks.h"
#include "runtime/flash/geom.h"
#include "runtime/memory/global_alloc.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/render/pool.h"
#include "runtime/render/saturate.h"

namespace orv::drawing {

namespace {

using abi::Value;

// Immediate copies from this many pixels up run on the RenderPool in chunks of about
// kChunkPixels.
constexpr std::uint64_t kParallelPixels = 0x20000;
constexpr std::uint64_t kChunkPixels = 32768;
// Limit on the regions a destination may gather; carry_source_regions stops adding once it is
// reached.
constexpr std::size_t kMaxSourceRegions = 512;

std::int32_t sat32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Run before pixels are touched directly or plane work is queued, so that pixel operations issued
// earlier take effect first.
void flush_pixel_ops_now() {
  if (pixel_ops_pending()) flush_pixel_ops();
}

// The region kept relative to the source rectangle: source pixels s + lo .. s + hi - 1 go to
// destination pixels d + lo .. d + hi - 1. Formed in 64 bits, so saturated coordinates clip.
struct Span {
  std::int64_t lo = 0, hi = 0;
  bool empty() const { return lo >= hi; }
  std::int64_t size() const { return hi - lo; }
};
// With s = 4, len = 10, a source extent of 8, d = -1 and a destination extent of 100, lo is max(0,
// -4, 1) = 1 and hi is min(10, 4, 101) = 4: source 5 to 7 goes to destination 0 to 2.
Span clip_span(std::int32_t s, std::int32_t len, std::uint32_t src_extent, std::int32_t d, std::uint32_t dst_extent) {
  const std::int64_t lo = std::max<std::int64_t>({0, -std::int64_t{s}, -std::int64_t{d}});
  const std::int64_t hi = std::min<std::int64_t>({len, std::int64_t{src_extent} - s, std::int64_t{dst_extent} - d});
  return {lo, hi};
}

struct Clipped {
  Span x, y;
  bool empty() const { return x.empty() || y.empty(); }
};

// The clipped destination area, with exclusive right and bottom edges.
PixelRect dest_rect(const CopyPixelsRequest& r, const Clipped& g) {
  return {sat32(r.dx + g.x.lo), sat32(r.dy + g.y.lo), sat32(r.dx + g.x.hi), sat32(r.dy + g.y.hi)};
}

// Edges are exclusive, so rectangles that merely touch do not overlap.
bool overlaps(const PixelRect& a, const PixelRect& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

// Scales all four channels alike, so a premultiplied pixel stays premultiplied. The 127 rounds to
// nearest: 128 * 128 gives (16384 + 127) / 255 = 64. v = 255 leaves the pixel as it is and v = 0
// clears it.
std::uint32_t alpha_multiply(std::uint32_t p, std::uint32_t v) {
  std::uint32_t out = 0;
  for (std::uint32_t shift = 0; shift < 32; shift += 8) out |= ((((p >> shift) & 0xFF) * v + 127) / 255) << shift;
  return out;
}

// A copy onto itself or with an alpha bitmap: the source rows read into a buffer first.
Result<void> snapshot_copy(const CopyPixelsRequest& r, BitmapStore& src, BitmapStore& d, const Clipped& g, bool blend) {
  flush_pixel_ops_now();
  // The rectangle is about to receive pixels, so its tiles can no longer count as clear.
  unmark_clear_tiles(d, dest_rect(r, g));
  BitmapStore* a = nullptr;
  // The alpha bitmap is resolved and realized before any pixel is written, so a failure here
  // leaves the destination's pixels as they were.
  if (!abi::is_nullish(r.alpha)) {
    const Result<BitmapStore*> ar = expect_bitmap_data(r.alpha);
    if (!ar) return std::unexpected(ar.error());
    a = *ar;
    realize_bitmap(*a);
  }
  const auto cols = static_cast<std::size_t>(g.x.size()), rows = static_cast<std::size_t>(g.y.size());
  ensure_library_pixels(src);
  render::wait_plane_writers(src.plane);
  const memory::RegionScopePause pause;
  // Holds the source pixels apart from both planes. When source and destination are one bitmap,
  // overlapping rows would otherwise be read after being overwritten.
  std::vector<std::uint32_t> buf(cols * rows);
  for (std::size_t j = 0; j < rows; ++j) {
    const std::uint64_t first = static_cast<std::uint64_t>(r.sy + g.y.lo + static_cast<std::int64_t>(j)) * src.width +
                                static_cast<std::uint64_t>(r.sx + g.x.lo);
    std::copy_n(src.plane.v.data() + first, cols, buf.data() + j * cols);
  }
  if (a != nullptr) {
    ensure_library_pixels(*a);
    render::wait_plane_writers(a->plane);
    for (std::size_t j = 0; j < rows; ++j) {
      const std::int64_t ay = std::int64_t{r.ay} + g.y.lo + static_cast<std::int64_t>(j);
      for (std::size_t i = 0; i < cols; ++i) {
        const std::int64_t ax = std::int64_t{r.ax} + g.x.lo + static_cast<std::int64_t>(i);
        // The alpha bitmap takes no part in the clipping, so its coordinates may fall outside it.
        // Such pixels count as alpha 0, which turns the buffered pixel into 0.
        const bool in = ax >= 0 && ay >= 0 && ax < a->width && ay < a->height;
        const std::uint32_t v =
            in ? a->plane.v[static_cast<std::uint64_t>(ay) * a->width + static_cast<std::uint64_t>(ax)] >> 24 : 0;
        buf[j * cols + i] = alpha_multiply(buf[j * cols + i], v);
      }
    }
  }
  ensure_library_pixels(d);
  // Waited for only now that source and alpha have been read; from here the destination is
  // written, and it may be the same plane as either of them.
  render::wait_plane_idle(d.plane);
  for (std::size_t j = 0; j < rows; ++j) {
    const std::uint64_t first = static_cast<std::uint64_t>(r.dy + g.y.lo + static_cast<std::int64_t>(j)) * d.width +
                                static_cast<std::uint64_t>(r.dx + g.x.lo);
    copy_row(buf.data() + j * cols, d.plane.v.data() + first, cols, blend, d.transparent == 0);
  }
  return {};
}

// Behind the unfinished jobs of either plane: one urgent operation on the destination.
void queued_copy(const CopyPixelsRequest& r, BitmapStore& src, BitmapStore& d, const Clipped& g, bool blend) {
  flush_pixel_ops_now();
  ensure_library_pixels(d);
  ensure_library_pixels(src);
  // Drops all the clear marks, where the immediate route unmarks only the tiles under the
  // rectangle.
  d.clear_tiles.reset();
  const memory::RegionScopePause pause;  // the tables live as long as the jobs
  // Shared ownership, handed on to the job body, because the job can outlive this call.
  auto m = std::make_shared<MappedRows>();
  m->columns.resize(static_cast<std::size_t>(g.x.size()));
  m->rows.resize(static_cast<std::size_t>(g.y.size()));
  for (std::size_t i = 0; i < m->columns.size(); ++i) {
    // Each entry is an absolute source column for one destination column: sx = 4 with lo = 1 gives
    // 5, 6, 7 and so on. Clipping has kept these inside the source, so the cast to unsigned is
    // exact.
    m->columns[i] = static_cast<std::uint32_t>(r.sx + g.x.lo + static_cast<std::int64_t>(i));
  }
  for (std::size_t j = 0; j < m->rows.size(); ++j) {
    m->rows[j] = static_cast<std::uint32_t>(r.sy + g.y.lo + static_cast<std::int64_t>(j));
  }
  m->dest_x = static_cast<std::int32_t>(r.dx + g.x.lo);
  m->dest_y = static_cast<std::int32_t>(r.dy + g.y.lo);
  // The columns rise by one, so a row can be treated as one run and not looked up pixel by pixel.
  m->consecutive = true;
  m->blend = blend;
  m->opaque = d.transparent == 0;
  const render::PlaneRef ref{&src.plane, src.width, src.height};
  // The cost given to the queue is the number of pixels written.
  const auto cost = static_cast<std::uint64_t>(g.x.size()) * static_cast<std::uint64_t>(g.y.size());
  render::queue_batch_op(d.plane, d.width, d.height, std::span<const render::PlaneRef>(&ref, 1), cost, true,
                         mapped_copy_body(std::move(m)));
}

// A destination with a high-resolution copy on idle planes: a queued index-mapped copy.
void pending_copy(const CopyPixelsRequest& r, BitmapStore& src, BitmapStore& d, const Clipped& g, bool blend) {
  ensure_library_pixels(src);
  // The operation keeps a raw pointer to the source pixels, so jobs still writing them must finish
  // first.
  render::wait_plane_writers(src.plane);
  MappedCopy m;
  m.columns.resize(static_cast<std::size_t>(g.x.size()));
  m.rows.resize(static_cast<std::size_t>(g.y.size()));
  for (std::size_t i = 0; i < m.columns.size(); ++i) {
    m.columns[i] = static_cast<std::uint32_t>(r.sx + g.x.lo + static_cast<std::int64_t>(i));
  }
  for (std::size_t j = 0; j < m.rows.size(); ++j) {
    m.rows[j] = static_cast<std::uint32_t>(r.sy + g.y.lo + static_cast<std::int64_t>(j));
  }
  // Borrowed, not owned: the operation has to run before this storage is changed or released. The
  // source store is passed to queue_pixel_op along with it.
  m.source = src.plane.v.data();
  m.source_stride = src.width;
  m.source_height = src.height;
  m.dx = static_cast<std::int32_t>(r.dx + g.x.lo);
  m.dy = static_cast<std::int32_t>(r.dy + g.y.lo);
  m.contiguous = 1;
  m.blend = blend ? 1 : 0;
  m.opaque = d.transparent == 0 ? 1 : 0;
  // The first flag is false for the bitmap's own plane; copy_to_hi passes true for the
  // high-resolution one.
  queue_pixel_op(d, false, true, &src, std::move(m));
}

// The plane a high-resolution copy reads from a source: its own copy, or its pixels at scale 1.
struct SourceView {
  // Borrowed from the store or its high-resolution copy, so a view must not outlive either.
  render::PlaneBuffer* plane = nullptr;
  double scale_x = 1, scale_y = 1;
  std::uint32_t width = 0, height = 0;
};
// The scales turn logical positions into positions on the chosen plane, so callers need not know
// which plane they got.
SourceView view_of(BitmapStore& s) {
  if (s.hi) return {&s.hi->plane, s.hi->scale_x, s.hi->scale_y, s.hi->width, s.hi->height};
  return {&s.plane, 1, 1, s.width, s.height};
}

// The source indices of the copy's pixels from `first` to `end` - 1 on one axis: the run of
// valid positions u = offset + (h + 0.5) / scale inside the logical extent; its first position
// goes to `start`.
std::vector<std::uint32_t> mapped_table(std::int64_t first, std::int64_t end, double scale, double offset,
                                        std::uint32_t extent, double view_scale, std::uint32_t view_size,
                                        std::int64_t& start) {
  std::vector<std::uint32_t> t;
  start = first;
  // Invalid positions before the run are skipped and the first one after it ends the loop, so the
  // table has no gaps. With first = 0, end = 6, scale 2, offset -1 and view_scale 1, positions 0
  // and 1 give negative u; the table is 0, 0, 1, 1 and start is 2.
  for (std::int64_t h = first; h < end; ++h) {
    const double u = offset + (static_cast<double>(h) + 0.5) / scale;
    // Written as a negation so that a NaN is rejected too.
    if (!(u >= 0 && u < extent)) {
      if (!t.empty()) break;
      continue;
    }
    if (t.empty()) start = h;
    const double v = std::trunc(u * view_scale);
    // Clamped as a double before the cast, so rounding at the far edge cannot index past the view.
    t.push_back(v >= static_cast<double>(view_size - 1) ? view_size - 1 : static_cast<std::uint32_t>(v));
  }
  return t;
}

void unmark_hi_tiles(HiBacking& hi, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  if (!hi.clear_tiles) return;
  x0 = std::max<std::int64_t>(x0, 0), y0 = std::max<std::int64_t>(y0, 0);
  x1 = std::min<std::int64_t>(x1, hi.width), y1 = std::min<std::int64_t>(y1, hi.height);
  if (x0 >= x1 || y0 >= y1) return;
  // Tiles are 32 pixels square and a partial tile at the right edge counts: a width of 100 gives 4
  // per row.
  const std::int64_t per_row = (std::int64_t{hi.width} + 31) >> 5;
  // The last tile comes from y1 - 1 because y1 is exclusive; using y1 would step onto an extra
  // tile when the edge lies on a tile boundary.
  for (std::int64_t ty = y0 >> 5; ty <= (y1 - 1) >> 5; ++ty) {
    for (std::int64_t tx = x0 >> 5; tx <= (x1 - 1) >> 5; ++tx) (*hi.clear_tiles)[static_cast<std::size_t>(ty * per_row + tx)] = 0;
  }
}

// The copy's part of the high-resolution copy: the destination rectangle mapped from the
// unclipped size, each copy pixel sampling the source view at its centre.
Result<void> copy_to_hi(const CopyPixelsRequest& r, BitmapStore& d, bool blend) {
  const Result<BitmapStore*> sr = expect_bitmap_data(r.source);
  if (!sr) return std::unexpected(sr.error());
  BitmapStore& src = **sr;
  realize_bitmap(src);
  HiBacking& hi = *d.hi;
  // The bounds come from the unclipped rectangle, so they may cover positions that have no source
  // pixel; mapped_table trims those.
  const std::int64_t hx0 = map_bound_to_hi(r.dx, hi.scale_x, hi.width);
  const std::int64_t hx1 = map_bound_to_hi(static_cast<double>(std::int64_t{r.dx} + r.sw), hi.scale_x, hi.width);
  const std::int64_t hy0 = map_bound_to_hi(r.dy, hi.scale_y, hi.height);
  const std::int64_t hy1 = map_bound_to_hi(static_cast<double>(std::int64_t{r.dy} + r.sh), hi.scale_y, hi.height);
  if (hx0 >= hx1 || hy0 >= hy1) return {};
  const SourceView view = view_of(src);
  std::int64_t first_x = 0, first_y = 0;
  const memory::RegionScopePause pause;  // the tables may live as long as queued work
  // The offset sx - dx takes a logical destination position to the source. With dx = 10, sx = 4
  // and scale 2, copy pixel 20 is at 10.25 and reads source position 4.25.
  std::vector<std::uint32_t> cols =
      mapped_table(hx0, hx1, hi.scale_x, static_cast<double>(std::int64_t{r.sx} - r.dx), src.width, view.scale_x,
                   view.width, first_x);
  std::vector<std::uint32_t> rows =
      mapped_table(hy0, hy1, hi.scale_y, static_cast<double>(std::int64_t{r.sy} - r.dy), src.height, view.scale_y,
                   view.height, first_y);
  if (cols.empty() || rows.empty()) return {};
  bool consecutive = true;
  // True when neighbouring copy pixels read neighbouring source pixels, as when both planes have
  // the same scale. Enlarging repeats columns and makes it false. A single column counts as
  // consecutive.
  for (std::size_t k = 1; k < cols.size(); ++k) consecutive = consecutive && cols[k] == cols[k - 1] + 1;
  const bool opaque = d.transparent == 0;
  const bool with_alpha = !abi::is_nullish(r.alpha);
  // Without an alpha bitmap or a self copy, no buffer is needed and the index tables can be handed
  // on as they are.
  if (!with_alpha && !r.same) {
    // Either plane still has jobs, so the copy is queued behind them instead of waiting.
    if (render::plane_has_pending_work(hi.plane.pending) || render::plane_has_pending_work(view.plane->pending)) {
      flush_pixel_ops_now();
      auto m = std::make_shared<MappedRows>();
      m->columns = std::move(cols);
      m->rows = std::move(rows);
      // first_x, not hx0, because mapped_table may have skipped leading positions.
      m->dest_x = static_cast<std::int32_t>(first_x);
      m->dest_y = static_cast<std::int32_t>(first_y);
      m->consecutive = consecutive;
      m->blend = blend;
      m->opaque = opaque;
      // Read from m because cols and rows have been moved from by now.
      const std::uint64_t cost = std::uint64_t{m->columns.size()} * m->rows.size();
      const render::PlaneRef ref{view.plane, view.width, view.height};
      render::queue_batch_op(hi.plane, hi.width, hi.height, std::span<const render::PlaneRef>(&ref, 1), cost, false,
                             mapped_copy_body(std::move(m)));
      hi.clear_tiles.reset();
      return {};
    }
    // The planes are idle, so the operation can hold a direct pointer to the view's pixels, as in
    // pending_copy.
    render::wait_plane_writers(*view.plane);
    MappedCopy m;
    m.columns = std::move(cols);
    m.rows = std::move(rows);
    m.source = view.plane->v.data();
    m.source_stride = view.width;
    m.source_height = view.height;
    m.dx = static_cast<std::int32_t>(first_x);
    m.dy = static_cast<std::int32_t>(first_y);
    m.contiguous = consecutive ? 1 : 0;
    m.blend = blend ? 1 : 0;
    m.opaque = opaque ? 1 : 0;
    queue_pixel_op(d, true, true, &src, std::move(m));
    return {};
  }
  // A self copy or one with an alpha bitmap runs at once through a buffer, so earlier pixel
  // operations have to land first.
  flush_pixel_ops_now();
  const std::size_t nc = cols.size(), nr = rows.size();
  unmark_hi_tiles(hi, first_x, first_y, first_x + static_cast<std::int64_t>(nc), first_y + static_cast<std::int64_t>(nr));
  if (!ready_bitmap_data(r.source)) return std::unexpected(object::Thrown{});
  render::wait_plane_writers(*view.plane);
  std::vector<std::uint32_t> buf(nc * nr);
  for (std::size_t j = 0; j < nr; ++j) {
    const std::uint32_t* row = view.plane->v.data() + std::uint64_t{rows[j]} * view.width;
    // Sampling into the buffer first lets a copy onto itself read its old pixels, since view.plane
    // can then be hi.plane.
    for (std::size_t i = 0; i < nc; ++i) buf[j * nc + i] = row[cols[i]];
  }
  if (with_alpha) {
    const Result<BitmapStore*> ar = ready_bitmap_data(r.alpha);
    if (!ar) return std::unexpected(ar.error());
    BitmapStore& a = **ar;
    const SourceView av = view_of(a);
    // This table keeps invalid positions, so ac[i] lines up with buffer column i; the trimmed
    // table used for the source would shift. It starts at first_x for the same reason.
    const std::vector<IndexEntry> ac = scaled_index_table(first_x, first_x + static_cast<std::int64_t>(nc), hi.scale_x,
                                                          static_cast<double>(std::int64_t{r.ax} - r.dx), a.width,
                                                          av.scale_x, av.width);
    const std::vector<IndexEntry> ar_rows = scaled_index_table(first_y, first_y + static_cast<std::int64_t>(nr),
                                                               hi.scale_y, static_cast<double>(std::int64_t{r.ay} - r.dy),
                                                               a.height, av.scale_y, av.height);
    render::wait_plane_writers(*av.plane);
    for (std::size_t j = 0; j < nr; ++j) {
      for (std::size_t i = 0; i < nc; ++i) {
        // The size tests cover the empty table returned for an alpha view without pixels.
        // Positions outside the alpha bitmap count as alpha 0.
        const bool in = j < ar_rows.size() && i < ac.size() && ar_rows[j].valid != 0 && ac[i].valid != 0;
        const std::uint32_t v =
            in ? av.plane->v[std::uint64_t{ar_rows[j].index} * av.width + ac[i].index] >> 24 : 0;
        buf[j * nc + i] = alpha_multiply(buf[j * nc + i], v);
      }
    }
  }
  // All reading is done, so the plane may now be overwritten even if it was also the source.
  render::wait_plane_idle(hi.plane);
  for (std::size_t j = 0; j < nr; ++j) {
    std::uint32_t* row = hi.plane.v.data() + static_cast<std::uint64_t>(first_y + static_cast<std::int64_t>(j)) * hi.width +
                         static_cast<std::uint64_t>(first_x);
    copy_row(buf.data() + j * nc, row, nc, blend, opaque);
  }
  return {};
}

// On idle planes: at once, large copies in row chunks on the RenderPool.
void immediate_copy(const CopyPixelsRequest& r, BitmapStore& src, BitmapStore& d, const Clipped& g, bool blend) {
  unmark_clear_tiles(d, dest_rect(r, g));
  ensure_library_pixels(src);
  render::wait_plane_writers(src.plane);
  ensure_library_pixels(d);
  render::wait_plane_idle(d.plane);
  RectRowsCopy c;
  // Both pointers start at the first clipped pixel, while the strides stay the full bitmap widths.
  c.src = src.plane.v.data() + static_cast<std::uint64_t>(r.sy + g.y.lo) * src.width +
          static_cast<std::uint64_t>(r.sx + g.x.lo);
  c.src_stride = src.width;
  c.dst = d.plane.v.data() + static_cast<std::uint64_t>(r.dy + g.y.lo) * d.width +
          static_cast<std::uint64_t>(r.dx + g.x.lo);
  c.dst_stride = d.width;
  c.width = static_cast<std::size_t>(g.x.size());
  c.blend = blend;
  c.opaque = d.transparent == 0;
  const auto rows = static_cast<std::uint64_t>(g.y.size());
  // Small copies stay on the calling thread.
  if (rows * c.width < kParallelPixels) {
    copy_rect_rows(c, 0, rows);
    return;
  }
  // Whole rows per chunk: width 1000 gives 32 rows, and width 40000 gives 0, raised to 1. The
  // caller has ruled out an empty region, so the width is not 0.
  const std::uint64_t chunk = std::max<std::uint64_t>(1, kChunkPixels / c.width);
  // Captures c by reference, so it relies on par_for_chunks returning only after the last chunk.
  // Chunks write separate rows, and a self copy never gets here.
  const auto body = [&c](std::uint64_t first, std::uint64_t end) { copy_rect_rows(c, first, end); };
  render::par_for_chunks(rows, chunk, body);
}

// Takes the source's regions under the copied area over to the destination, cut to that area and
// shifted with it. A source region 0 to 50, with 10 to 30 copied 100 to the right, becomes 110 to
// 130.
void carry_source_regions(const CopyPixelsRequest& r, const BitmapStore& src, BitmapStore& d, const Clipped& g) {
  const PixelRect srect{sat32(r.sx + g.x.lo), sat32(r.sy + g.y.lo), sat32(r.sx + g.x.hi), sat32(r.sy + g.y.hi)};
  const std::int64_t mx = std::int64_t{r.dx} - r.sx, my = std::int64_t{r.dy} - r.sy;
  for (const SourceRegion& e : src.source_regions) {
    if (!overlaps(e.rect, srect)) continue;
    // At the limit the remaining regions are not carried.
    if (d.source_regions.size() >= kMaxSourceRegions) break;
    SourceRegion moved = e;
    moved.rect = {sat32(std::max(e.rect.x0, srect.x0) + mx), sat32(std::max(e.rect.y0, srect.y0) + my),
                  sat32(std::min(e.rect.x1, srect.x1) + mx), sat32(std::min(e.rect.y1, srect.y1) + my)};
    // The pivot moves by the same shift but is not cut, so it may lie outside the trimmed
    // rectangle.
    moved.pivot_x += static_cast<double>(mx);
    moved.pivot_y += static_cast<double>(my);
    d.source_regions.push_back(moved);
    bump_region_changes();
  }
}

// Appends the clipped copy to the destination's list. It needs d.recorded to be set and a
// non-empty region, which the core checks.
void record_copy(const CopyPixelsRequest& r, BitmapStore& src, BitmapStore& d, const Clipped& g, bool blend) {
  const bool with_alpha = !abi::is_nullish(r.alpha);
  BitmapStore* a = with_alpha ? is_live_bitmap(r.alpha) : nullptr;
  RecordedOps& list = *d.recorded;
  // A full list grows through grow_recorded_ops, so the append after it is not what decides the
  // new capacity.
  if (list.ops.size() == list.ops.capacity()) grow_recorded_ops(list);
  RecordedOp& op = list.ops.emplace_back();
  op.kind = with_alpha ? kRecordedAlphaCopy : kRecordedCopy;
  RecordedCopy& c = op.copy;
  c.alpha = with_alpha ? r.alpha : abi::kNull;
  // The alpha origin moves by the same offset as source and destination. It is not clipped to its
  // bitmap, so unlike the other coordinates it can leave the 32-bit range and is clamped.
  c.alpha_x = sat32(r.ax + g.x.lo);
  c.alpha_y = sat32(r.ay + g.y.lo);
  c.source = r.source;
  // The versions tie the record to the contents of source and alpha as they are at this moment.
  c.source_version = src.version;
  c.alpha_version = a != nullptr ? a->version : 0;
  c.x = static_cast<std::int32_t>(r.sx + g.x.lo);
  c.y = static_cast<std::int32_t>(r.sy + g.y.lo);
  c.width = static_cast<std::int32_t>(g.x.size());
  c.height = static_cast<std::int32_t>(g.y.size());
  c.dest_x = static_cast<std::int32_t>(r.dx + g.x.lo);
  c.dest_y = static_cast<std::int32_t>(r.dy + g.y.lo);
  c.blend = blend ? 1 : 0;
  // A lazy destination has yet to draw from these bitmaps, so both are stamped with the current
  // settle epoch.
  if (d.lazy != 0) {
    const std::uint64_t epoch = settle_epoch_now();
    src.settle_epoch = epoch;
    if (a != nullptr) a->settle_epoch = epoch;
  }
}

abi::NativeResult threw() { return object::native_threw(); }

// The version and the dirty rectangle of a finished copy, from the unclipped size.
void stamp_copy(BitmapStore& d, std::int32_t dx, std::int32_t dy, std::int32_t sw, std::int32_t sh) {
  // The version changes even when clipping left nothing to copy.
  d.version = next_version();
  if (d.dirty_base == 0) return;  // no dirty tracking
  // Cut to the destination but not to the source, so the rectangle can be larger than what was
  // written.
  add_dirty_rect(d, {std::max(0, dx), std::max(0, dy),
                     sat32(std::min<std::int64_t>(std::int64_t{dx} + sw, d.width)),
                     sat32(std::min<std::int64_t>(std::int64_t{dy} + sh, d.height))});
}

}  // namespace

// Expects a settled destination and r.same set truthfully. Pixels are handled first, then source
// regions, then the record, and last the high-resolution copy. A failure can leave the earlier
// steps done, and the entry points then skip the stamp.
Result<void> copy_pixels_core(const CopyPixelsRequest& r) {
  const Result<BitmapStore*> sr = expect_bitmap_data(r.source);
  if (!sr) return std::unexpected(sr.error());
  BitmapStore& src = **sr;
  BitmapStore& d = *r.dest;
  // The source's own outstanding drawing has to be in its pixels before they are clipped and read.
  realize_bitmap(src);
  const Clipped g{clip_span(r.sx, r.sw, src.width, r.dx, d.width), clip_span(r.sy, r.sh, src.height, r.dy, d.height)};
  const bool with_alpha = !abi::is_nullish(r.alpha);
  // An opaque source without an alpha bitmap has nothing to blend, so it is copied straight even
  // when merging was asked for.
  const bool blend = r.merge_alpha && (src.transparent != 0 || with_alpha);
  const bool verify = lazy_modes().verify;
  // A lazy destination has its pixels drawn only in verify mode; otherwise the record stands in
  // for them.
  const bool work_now = d.lazy == 0 || verify;
  // Made before the copy, so it starts from the old pixels and copy_to_hi then adds the new ones.
  // The result can be ignored because failure leaves d.hi empty, which is tested again below.
  if (work_now && !d.hi && !g.empty() && src.hi) (void)make_hi_backing(d);
  d.fill_version = 0;
  bool alpha_is_destination = false;
  if (with_alpha) {
    flush_pixel_ops_now();
    const BitmapStore* a = bitmap_store_of(r.alpha);
    alpha_is_destination = a != nullptr && a->disposed == 0 && a == &d;
  }
  if (!g.empty() && work_now) {
    // The order of the cases matters: copies needing a buffer come first, then planes with pending
    // jobs, and only idle planes reach the last two.
    if (r.same || with_alpha) {
      if (Result<void> done = snapshot_copy(r, src, d, g, blend); !done) return done;
    } else if (render::plane_has_pending_work(d.plane.pending) || render::plane_has_pending_work(src.plane.pending)) {
      queued_copy(r, src, d, g, blend);
    } else if (d.hi) {
      pending_copy(r, src, d, g, blend);
    } else {
      immediate_copy(r, src, d, g, blend);
    }
  }
  if (!g.empty() && (!src.source_regions.empty() || !d.source_regions.empty())) {
    // Old regions under the rectangle go before new ones are added; the other way round, the
    // carried ones would be dropped too.
    drop_overlapped_regions(d, dest_rect(r, g));
    if (r.same) {
      d.recorded.reset();
    } else if (!d.recorded) {
      carry_source_regions(r, src, d, g);
    }
  }
  if (d.recorded) {
    // A record names its source by value and version, and this copy changes the very bitmap it
    // reads, so the list is dropped rather than extended.
    if (r.same || alpha_is_destination) {
      d.recorded.reset();
    } else if (!g.empty()) {
      record_copy(r, src, d, g, blend);
    }
  }
  // A lazy destination is finished once the copy is recorded; verify mode goes on to the
  // high-resolution copy as well.
  if (d.lazy != 0 && !verify) return {};
  // With no high-resolution copy on either side, or none that could be made, the logical pixels
  // are the whole result.
  if (!d.hi && (!src.hi || !make_hi_backing(d))) return {};
  return copy_to_hi(r, d, blend);
}

// The form for callers with plain numbers: it uses no alpha bitmap and always asks for merging.
// Fractional coordinates are truncated toward zero and saturated.
Result<void> copy_pixels_rect(Value, BitmapStore& store, Value source, double x, double y, double w, double h,
                              double dx, double dy) {
  if (abi::is_nullish(source)) {
    object::throw_null_parameter("sourceBitmapData");
    return std::unexpected(object::Thrown{});
  }
  const Result<BitmapStore*> sr = expect_bitmap_data(source);
  if (!sr) return std::unexpected(sr.error());
  const bool same = *sr == &store;
  // Queued operations may hold pointers into this bitmap's pixels as their source, so they run
  // before the pixels change.
  flush_if_queued_source(store, true, *sr);
  settle_check(store);
  const RecordedOps* list = recorded_ops_for_append(store);
  // Without a list to append to, or when copying onto itself, the destination needs real pixels to
  // draw on.
  if (list == nullptr || same) realize_bitmap(store);
  CopyPixelsRequest r;
  r.dest = &store;
  r.same = same;
  r.source = source;
  r.sx = render::sat_trunc_i32(x);
  r.sy = render::sat_trunc_i32(y);
  r.sw = render::sat_trunc_i32(w);
  r.sh = render::sat_trunc_i32(h);
  r.dx = render::sat_trunc_i32(dx);
  r.dy = render::sat_trunc_i32(dy);
  r.merge_alpha = true;
  if (Result<void> done = copy_pixels_core(r); !done) return done;
  stamp_copy(store, r.dx, r.dy, r.sw, r.sh);
  return {};
}

abi::NativeResult bitmap_data_copy_pixels(Value receiver, const Value* argv, std::uint64_t argc) {
  // A suppressed target returns before any argument is read, so bad arguments do not throw here.
  if (is_suppressed_draw_target(receiver)) return object::native_value(abi::kUndefined);
  const auto arg = [argv, argc](std::uint64_t k) { return k < argc ? argv[k] : abi::kUndefined; };
  SourceRectArgs args;
  // The arguments are read before the receiver is checked, so an exception from an argument comes
  // first.
  if (!read_source_rect_args(argv, argc, args)) return threw();
  const Value source = args.source;
  const Value alpha = argc > 3 ? argv[3] : abi::kNull;
  const flash::GeomNumbers<2> alpha_point = flash::arg_point(arg(4));
  if (alpha_point.result == flash::GeomRead::kThrew) return threw();
  const bool merge_alpha = argc > 5 && object::to_boolean(argv[5]);
  const Result<BitmapStore*> dr = expect_bitmap_data(receiver);
  if (!dr) return threw();
  const Result<BitmapStore*> sr = expect_bitmap_data(source);
  if (!sr) return threw();
  BitmapStore& d = **dr;
  const bool same = *sr == &d;
  flush_if_queued_source(d, true, *sr);
  settle_check(d);
  (void)recorded_ops_for_append(d);
  // A lazy destination can stay lazy only if this copy can be recorded. A self copy, a missing
  // list or an alpha bitmap that is the destination itself all need its pixels now.
  if (d.lazy != 0 && (same || !d.recorded || bitmap_store_of(alpha) == &d)) realize_bitmap(d);
  CopyPixelsRequest r;
  r.dest = &d;
  r.same = same;
  r.source = source;
  r.sx = render::sat_trunc_i32(args.rect[0]);
  r.sy = render::sat_trunc_i32(args.rect[1]);
  r.sw = render::sat_trunc_i32(args.rect[2]);
  r.sh = render::sat_trunc_i32(args.rect[3]);
  r.dx = render::sat_trunc_i32(args.point[0]);
  r.dy = render::sat_trunc_i32(args.point[1]);
  r.alpha = alpha;
  // Without an alpha point the request keeps its initial alpha origin.
  if (alpha_point.result == flash::GeomRead::kValue) {
    r.ax = render::sat_trunc_i32(alpha_point.v[0]);
    r.ay = render::sat_trunc_i32(alpha_point.v[1]);
  }
  r.merge_alpha = merge_alpha;
  // A failed copy returns before the stamp, so version and dirty rectangle are not updated for it.
  if (!copy_pixels_core(r)) return threw();
  stamp_copy(d, r.dx, r.dy, r.sw, r.sh);
  return object::native_value(abi::kUndefined);
}

}  // namespace orv::drawing
