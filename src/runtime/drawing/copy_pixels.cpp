#include "runtime/drawing/copy_pixels.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "runtime/drawing/copy_rows.h"
#include "runtime/drawing/lazy_ops.h"
#include "runtime/drawing/library_pixels.h"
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
constexpr std::size_t kMaxSourceRegions = 512;

std::int32_t sat32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

void flush_pixel_ops_now() {
  if (auto f = flash::frame_hooks().flush_pixel_ops) f();
}

// The region kept relative to the source rectangle: source pixels s + lo .. s + hi - 1 go to
// destination pixels d + lo .. d + hi - 1. Formed in 64 bits, so saturated coordinates clip.
struct Span {
  std::int64_t lo = 0, hi = 0;
  bool empty() const { return lo >= hi; }
  std::int64_t size() const { return hi - lo; }
};
Span clip_span(std::int32_t s, std::int32_t len, std::uint32_t src_extent, std::int32_t d, std::uint32_t dst_extent) {
  const std::int64_t lo = std::max<std::int64_t>({0, -std::int64_t{s}, -std::int64_t{d}});
  const std::int64_t hi = std::min<std::int64_t>({len, std::int64_t{src_extent} - s, std::int64_t{dst_extent} - d});
  return {lo, hi};
}

struct Clipped {
  Span x, y;
  bool empty() const { return x.empty() || y.empty(); }
};

PixelRect dest_rect(const CopyPixelsRequest& r, const Clipped& g) {
  return {sat32(r.dx + g.x.lo), sat32(r.dy + g.y.lo), sat32(r.dx + g.x.hi), sat32(r.dy + g.y.hi)};
}

bool overlaps(const PixelRect& a, const PixelRect& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

std::uint32_t alpha_multiply(std::uint32_t p, std::uint32_t v) {
  std::uint32_t out = 0;
  for (std::uint32_t shift = 0; shift < 32; shift += 8) out |= ((((p >> shift) & 0xFF) * v + 127) / 255) << shift;
  return out;
}

// A copy onto itself or with an alpha bitmap: the source rows read into a buffer first.
Result<void> snapshot_copy(const CopyPixelsRequest& r, BitmapStore& src, BitmapStore& d, const Clipped& g, bool blend) {
  flush_pixel_ops_now();
  unmark_clear_tiles(d, dest_rect(r, g));
  BitmapStore* a = nullptr;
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
        const bool in = ax >= 0 && ay >= 0 && ax < a->width && ay < a->height;
        const std::uint32_t v =
            in ? a->plane.v[static_cast<std::uint64_t>(ay) * a->width + static_cast<std::uint64_t>(ax)] >> 24 : 0;
        buf[j * cols + i] = alpha_multiply(buf[j * cols + i], v);
      }
    }
  }
  ensure_library_pixels(d);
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
  d.clear_tiles.reset();
  const memory::RegionScopePause pause;  // the tables live as long as the jobs
  auto m = std::make_shared<MappedRows>();
  m->columns.resize(static_cast<std::size_t>(g.x.size()));
  m->rows.resize(static_cast<std::size_t>(g.y.size()));
  for (std::size_t i = 0; i < m->columns.size(); ++i) {
    m->columns[i] = static_cast<std::uint32_t>(r.sx + g.x.lo + static_cast<std::int64_t>(i));
  }
  for (std::size_t j = 0; j < m->rows.size(); ++j) {
    m->rows[j] = static_cast<std::uint32_t>(r.sy + g.y.lo + static_cast<std::int64_t>(j));
  }
  m->dest_x = static_cast<std::int32_t>(r.dx + g.x.lo);
  m->dest_y = static_cast<std::int32_t>(r.dy + g.y.lo);
  m->consecutive = true;
  m->blend = blend;
  m->opaque = d.transparent == 0;
  const render::PlaneRef ref{&src.plane, src.width, src.height};
  const auto cost = static_cast<std::uint64_t>(g.x.size()) * static_cast<std::uint64_t>(g.y.size());
  render::queue_batch_op(d.plane, d.width, d.height, std::span<const render::PlaneRef>(&ref, 1), cost, true,
                         mapped_copy_body(std::move(m)));
}

// On idle planes: at once, large copies in row chunks on the RenderPool.
void immediate_copy(const CopyPixelsRequest& r, BitmapStore& src, BitmapStore& d, const Clipped& g, bool blend) {
  unmark_clear_tiles(d, dest_rect(r, g));
  ensure_library_pixels(src);
  render::wait_plane_writers(src.plane);
  ensure_library_pixels(d);
  render::wait_plane_idle(d.plane);
  RectRowsCopy c;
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
  if (rows * c.width < kParallelPixels) {
    copy_rect_rows(c, 0, rows);
    return;
  }
  const std::uint64_t chunk = std::max<std::uint64_t>(1, kChunkPixels / c.width);
  const auto body = [&c](std::uint64_t first, std::uint64_t end) { copy_rect_rows(c, first, end); };
  render::par_for_chunks(rows, chunk, body);
}

void carry_source_regions(const CopyPixelsRequest& r, const BitmapStore& src, BitmapStore& d, const Clipped& g) {
  const PixelRect srect{sat32(r.sx + g.x.lo), sat32(r.sy + g.y.lo), sat32(r.sx + g.x.hi), sat32(r.sy + g.y.hi)};
  const std::int64_t mx = std::int64_t{r.dx} - r.sx, my = std::int64_t{r.dy} - r.sy;
  for (const SourceRegion& e : src.source_regions) {
    if (!overlaps(e.rect, srect)) continue;
    if (d.source_regions.size() >= kMaxSourceRegions) break;
    SourceRegion moved = e;
    moved.rect = {sat32(std::max(e.rect.x0, srect.x0) + mx), sat32(std::max(e.rect.y0, srect.y0) + my),
                  sat32(std::min(e.rect.x1, srect.x1) + mx), sat32(std::min(e.rect.y1, srect.y1) + my)};
    moved.pivot_x += static_cast<double>(mx);
    moved.pivot_y += static_cast<double>(my);
    d.source_regions.push_back(moved);
    bump_region_changes();
  }
}

void record_copy(const CopyPixelsRequest& r, BitmapStore& src, BitmapStore& d, const Clipped& g, bool blend) {
  const bool with_alpha = !abi::is_nullish(r.alpha);
  BitmapStore* a = with_alpha ? is_live_bitmap(r.alpha) : nullptr;
  RecordedCopy c{};
  c.alpha = with_alpha ? r.alpha : abi::kNull;
  c.alpha_x = sat32(r.ax + g.x.lo);
  c.alpha_y = sat32(r.ay + g.y.lo);
  c.source = r.source;
  c.source_version = src.version;
  c.alpha_version = a != nullptr ? a->version : 0;
  c.x = static_cast<std::int32_t>(r.sx + g.x.lo);
  c.y = static_cast<std::int32_t>(r.sy + g.y.lo);
  c.width = static_cast<std::int32_t>(g.x.size());
  c.height = static_cast<std::int32_t>(g.y.size());
  c.dest_x = static_cast<std::int32_t>(r.dx + g.x.lo);
  c.dest_y = static_cast<std::int32_t>(r.dy + g.y.lo);
  c.blend = blend ? 1 : 0;
  push_recorded_op(d.recorded.get(), RecordedOp::make_copy(c, with_alpha));
  if (d.lazy != 0) {
    const std::uint64_t epoch = settle_epoch_now();
    src.settle_epoch = epoch;
    if (a != nullptr) a->settle_epoch = epoch;
  }
}

abi::NativeResult threw() { return object::native_threw(); }

// The version and the dirty rectangle of a finished copy, from the unclipped size.
void stamp_copy(BitmapStore& d, std::int32_t dx, std::int32_t dy, std::int32_t sw, std::int32_t sh) {
  d.version = next_version();
  add_dirty_rect(d, {std::max(0, dx), std::max(0, dy),
                     sat32(std::min<std::int64_t>(std::int64_t{dx} + sw, d.width)),
                     sat32(std::min<std::int64_t>(std::int64_t{dy} + sh, d.height))});
}

}  // namespace

Result<void> copy_pixels_core(const CopyPixelsRequest& r) {
  const Result<BitmapStore*> sr = expect_bitmap_data(r.source);
  if (!sr) return std::unexpected(sr.error());
  BitmapStore& src = **sr;
  BitmapStore& d = *r.dest;
  realize_bitmap(src);
  const Clipped g{clip_span(r.sx, r.sw, src.width, r.dx, d.width), clip_span(r.sy, r.sh, src.height, r.dy, d.height)};
  const bool with_alpha = !abi::is_nullish(r.alpha);
  const bool blend = r.merge_alpha && (src.transparent != 0 || with_alpha);
  const bool verify = lazy_modes().verify;
  const bool work_now = d.lazy == 0 || verify;
  d.fill_version = 0;
  bool alpha_is_destination = false;
  if (with_alpha) {
    flush_pixel_ops_now();
    const BitmapStore* a = bitmap_store_of(r.alpha);
    alpha_is_destination = a != nullptr && a->disposed == 0 && a == &d;
  }
  if (!g.empty() && work_now) {
    if (r.same || with_alpha) {
      if (Result<void> done = snapshot_copy(r, src, d, g, blend); !done) return done;
    } else if (render::plane_has_pending_work(d.plane.pending) || render::plane_has_pending_work(src.plane.pending)) {
      queued_copy(r, src, d, g, blend);
    } else {
      immediate_copy(r, src, d, g, blend);
    }
  }
  if (!g.empty() && (!src.source_regions.empty() || !d.source_regions.empty())) {
    drop_overlapped_regions(d, dest_rect(r, g));
    if (r.same) {
      d.recorded.reset();
    } else if (!d.recorded) {
      carry_source_regions(r, src, d, g);
    }
  }
  if (d.recorded) {
    if (r.same || alpha_is_destination) {
      d.recorded.reset();
    } else if (!g.empty()) {
      record_copy(r, src, d, g, blend);
    }
  }
  return {};
}

Result<void> copy_pixels_rect(Value, BitmapStore& store, Value source, double x, double y, double w, double h,
                              double dx, double dy) {
  if (abi::is_nullish(source)) {
    object::throw_null_parameter("sourceBitmapData");
    return std::unexpected(object::Thrown{});
  }
  const Result<BitmapStore*> sr = expect_bitmap_data(source);
  if (!sr) return std::unexpected(sr.error());
  const bool same = *sr == &store;
  settle_check(store);
  const RecordedOps* list = recorded_ops_for_append(store);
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
  const auto arg = [argv, argc](std::uint64_t k) { return k < argc ? argv[k] : abi::kUndefined; };
  const Value source = arg(0);
  if (abi::is_nullish(source)) {
    object::throw_null_parameter("sourceBitmapData");
    return threw();
  }
  const flash::GeomNumbers<4> rect = flash::arg_rectangle(arg(1));
  if (rect.result == flash::GeomRead::kThrew) return threw();
  if (rect.result == flash::GeomRead::kNone) {
    object::throw_null_parameter("sourceRect");
    return threw();
  }
  const flash::GeomNumbers<2> point = flash::arg_point(arg(2));
  if (point.result == flash::GeomRead::kThrew) return threw();
  if (point.result == flash::GeomRead::kNone) {
    object::throw_null_parameter("destPoint");
    return threw();
  }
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
  settle_check(d);
  (void)recorded_ops_for_append(d);
  if (d.lazy != 0 && (same || !d.recorded || bitmap_store_of(alpha) == &d)) realize_bitmap(d);
  CopyPixelsRequest r;
  r.dest = &d;
  r.same = same;
  r.source = source;
  r.sx = render::sat_trunc_i32(rect.v[0]);
  r.sy = render::sat_trunc_i32(rect.v[1]);
  r.sw = render::sat_trunc_i32(rect.v[2]);
  r.sh = render::sat_trunc_i32(rect.v[3]);
  r.dx = render::sat_trunc_i32(point.v[0]);
  r.dy = render::sat_trunc_i32(point.v[1]);
  r.alpha = alpha;
  if (alpha_point.result == flash::GeomRead::kValue) {
    r.ax = render::sat_trunc_i32(alpha_point.v[0]);
    r.ay = render::sat_trunc_i32(alpha_point.v[1]);
  }
  r.merge_alpha = merge_alpha;
  if (!copy_pixels_core(r)) return threw();
  stamp_copy(d, r.dx, r.dy, r.sw, r.sh);
  return object::native_value(abi::kUndefined);
}

}  // namespace orv::drawing
