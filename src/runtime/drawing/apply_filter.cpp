/*
 * Applies a bitmap filter to a rectangle of pixels and computes the area a filter would touch. A
 * call is turned into a FilterSetup holding the source rectangle, the destination point and a work
 * rectangle widened by the filter's margins. Colour matrices that cover matching areas take
 * shorter paths straight over the planes; other cases gather the source into a buffer, filter it
 * there and write the clipped result back. Work runs at once or is queued behind the plane's
 * earlier work, and is repeated at scale on the hi backing when the bitmap has one. The receiver
 * is invalidated after its planes have been handled.
 */
#include "runtime/drawing/apply_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/source_rect_args.h"
#include "runtime/drawing/filter_objects.h"
#include "runtime/drawing/hi_backing.h"
#include "runtime/drawing/library_pixels.h"
#include "runtime/drawing/pixel_thread_state.h"
#include "runtime/flash/frame_hooks.h"
#include "runtime/flash/geom.h"
#include "runtime/object/number_conv.h"
#include "runtime/render/fatal.h"
#include "runtime/render/filter_cache.h"
#include "runtime/render/filter_margins.h"
#include "runtime/render/filters.h"
#include "runtime/render/pool.h"
#include "runtime/render/saturate.h"
#include "runtime/render/work_queue.h"
#include "runtime/startup/switches.h"
#include "runtime/window/clock.h"

namespace orv::drawing {

namespace {

using abi::NativeResult;
using abi::Value;

NativeResult threw() { return object::native_threw(); }
NativeResult done() { return object::native_value(abi::kUndefined); }

// 67108864 pixels, the area of 8192 by 8192. It is tested on the unscaled work rectangle and again
// after scaling to the target plane.
constexpr std::int64_t kMaxWorkPixels = 0x4000000;
constexpr std::uint64_t kGatherChunkPixels = 0x40000;

// A missing argument reads as undefined, so the readers treat both alike.
Value arg(const Value* argv, std::uint64_t argc, std::uint64_t i) { return i < argc ? argv[i] : abi::kUndefined; }

// A scaled bound: ceil(b * s - 0.5), saturated to 32 bits, NaN 0.
std::int64_t scaled_bound(std::int64_t b, double s) {
  // This is the first pixel whose centre, i + 0.5, is at or past b * s. With b 3 and s 1.5 the
  // edge is 4.5 and the result 4; at scale 1 a whole bound maps to itself.
  return render::sat_trunc_i32(std::ceil(static_cast<double>(b) * s - 0.5));
}

// A margin in whole pixels: an effect offset may be any size (a shadow's distance of 1e300),
// so it is held within 2^31, far beyond any work rectangle that is run.
std::int64_t whole_margin(double m) {
  // The lower limit of 0 keeps a negative margin from shrinking the work rectangle inside the
  // source rectangle.
  return std::clamp<std::int64_t>(render::saturate_trunc<std::int64_t>(std::ceil(m)), 0, std::int64_t{1} << 31);
}

// The source index of each target column (or row) from the first valid one up to the first
// invalid one after it.
struct IndexTable {
  std::int64_t first = 0;  // the target position of entry 0
  std::vector<std::uint32_t> index;
  // True while each source index is one more than the last, which lets a gathered row be copied as
  // one block.
  bool consecutive = true;
};

// Works for one axis. With src 10, dest 20, len 4, target scale 2 and source scale 1, targets 40
// to 47 read 10, 10, 11, 11, 12, 12, 13, 13, so consecutive ends up false. Target 39 maps to 9.75,
// before the rectangle, and gets no entry.
IndexTable index_table(std::int64_t t0, std::int64_t t1, std::int32_t src, std::int32_t dest, std::int32_t len,
                       std::uint32_t source_size, double target_scale, double source_scale, std::uint32_t view_size) {
  IndexTable t;
  const double lo = src, hi = static_cast<double>(std::int64_t{src} + len);
  for (std::int64_t i = t0; i < t1; ++i) {
    // The target pixel's centre is taken back to unscaled units and then shifted from destination
    // to source, so u can be compared with the rectangle and the bitmap size directly.
    const double u = static_cast<double>(std::int64_t{src} - dest) + (static_cast<double>(i) + 0.5) / target_scale;
    // A rectangle may reach past the bitmap; the positions outside it get no entry instead of
    // being clamped to the edge.
    const bool valid = u >= lo && u < hi && u >= 0 && u < static_cast<double>(source_size);
    if (!valid) {
      // u grows with i, so once a valid run has ended no later position can be valid.
      if (!t.index.empty()) break;
      continue;
    }
    if (t.index.empty()) t.first = i;
    // When the source plane's size is not the exact product of size and scale, a u just under
    // source_size can land on view_size or beyond; the last pixel is used then.
    const auto e = static_cast<std::uint32_t>(std::min<std::int64_t>(
        render::saturate_trunc<std::int64_t>(u * source_scale), std::int64_t{view_size} - 1));
    if (!t.index.empty() && e != t.index.back() + 1) t.consecutive = false;
    t.index.push_back(e);
  }
  return t;
}

void force_alpha(std::uint32_t* p, std::uint64_t n) {
  // Only the top byte changes: 0x00123456 becomes 0xFF123456.
  for (std::uint64_t i = 0; i < n; ++i) p[i] |= 0xFF000000u;
}

void flush_pixel_ops() {
  // The hook may be unset, in which case there is nothing to call.
  if (auto f = flash::frame_hooks().flush_pixel_ops) f();
}

bool trace_filters() { return startup::switches::present(startup::Switch::TraceFilters); }

// Runs a setup over one target plane: as one whole-plane job behind the planes' work, or here.
void run_filter_setup(const FilterSetup& setup, render::PlaneBuffer& target, std::uint32_t w, std::uint32_t h,
                      render::PlaneBuffer* source, std::uint32_t sw, std::uint32_t sh, bool async, bool urgent) {
  // A null source means the target plane is its own source, and the list of sources stays empty
  // all the way to apply_filter_planes.
  render::PlaneRef ref{source, sw, sh};
  const std::span<const render::PlaneRef> sources =
      source != nullptr ? std::span<const render::PlaneRef>(&ref, 1) : std::span<const render::PlaneRef>();
  if (async) {
    render::throttle_pending_work();
    // Operations already batched for either plane are flushed before the job is created, so that
    // the job takes its place after them.
    render::flush_plane_batch(target.v.data());
    if (source != nullptr) render::flush_plane_batch(source->v.data());
    render::check_plane_size(target, w, h);
    // The job gets its own copy of the setup because the caller's may be a temporary, as the
    // result of scale_filter_for_hi is, and is gone by the time the job runs.
    render::WholePlaneFilter job{{target.v.data(), w, h},
                                         render::gather_op_sources(sources),
                                         render::plane_discard_token(target),
                                         std::make_shared<const FilterSetup>(setup)};
    // A single band covers the whole plane: the filter's result can depend on neighbouring rows,
    // and the target may also be the source, so bands could read rows another band had already
    // overwritten.
    std::vector<render::JobRef> jobs = render::create_band_jobs(1, target, sources, urgent);
    render::set_job_body(std::move(jobs[0]), [job = std::move(job)] { render::whole_plane_filter_job(job); });
    return;
  }
  render::check_plane_size(target, w, h);
  if (source != nullptr) {
    render::check_plane_size(*source, sw, sh);
    // The source is only read, so waiting for its writers is enough; the target is about to change
    // and must be fully idle.
    render::wait_plane_writers(*source);
  }
  render::wait_plane_idle(target);
  const render::BandView view{target.v.data(), std::uint64_t{w} * h, w, h, 0, static_cast<std::int32_t>(h)};
  if (source != nullptr) {
    const render::PlaneView sv{source->v.data(), std::uint64_t{sw} * sh, sw, sh};
    apply_filter_planes(setup, view, std::span<const render::PlaneView>(&sv, 1));
  } else {
    apply_filter_planes(setup, view, {});
  }
}

// Tells whether two bitmaps' hi planes line up pixel for pixel. Two bitmaps without one match; if
// only one has it they do not. Scales must be exactly equal.
bool same_hi_shape(const BitmapStore& a, const BitmapStore& b) {
  if (!a.hi && !b.hi) return true;
  if (!a.hi || !b.hi) return false;
  return a.hi->width == b.hi->width && a.hi->height == b.hi->height && a.hi->scale_x == b.hi->scale_x &&
         a.hi->scale_y == b.hi->scale_y;
}

std::shared_ptr<const render::RenderFilter> shared_filter(const RenderFilter& f) {
  // Queued bodies hold this shared copy, since they can run after the caller's filter has gone out
  // of scope.
  return std::make_shared<const render::RenderFilter>(render::RenderFilter{f});
}

// The colour matrix over the full-width rows [y0, y1) of a plane, queued or at once.
void matrix_rows(render::PlaneBuffer& plane, std::uint32_t w, std::uint32_t h, const RenderFilter& filter,
                 std::int32_t y0, std::int32_t y1, bool opaque, bool queue, bool urgent) {
  // Splitting into bands is possible because a colour matrix uses no neighbouring pixels. The cost
  // passed on counts just the affected rows: width 200 and rows 20 to 50 give 6000 pixels.
  if (queue) {
    auto f = shared_filter(filter);
    render::queue_batch_op(plane, w, h, {}, std::uint64_t{w} * static_cast<std::uint32_t>(y1 - y0), urgent,
                           [f, y0, y1, opaque](const render::BandView& band, std::span<const render::PlaneView>) {
                             filter_band_job({&*f, y0, y1, opaque}, band);
                           });
    return;
  }
  // The local copy is enough here, as the rows are filtered before the function returns.
  const render::RenderFilter f{filter};
  render::apply_filter_rows_now(plane, w, h, {&f, y0, y1, opaque});
}

// The colour matrix from a whole source plane into a destination of the same size.
void matrix_plane(render::PlaneBuffer& dest, render::PlaneBuffer& source, std::uint32_t w, std::uint32_t h,
                  const RenderFilter& filter, bool opaque, bool queue, bool urgent) {
  const render::PlaneRef ref{&source, w, h};
  // The source plane is listed with the queued operation, and the body reads it through the views
  // it is handed, not through a captured pointer.
  if (queue) {
    auto f = shared_filter(filter);
    render::queue_batch_op(dest, w, h, std::span<const render::PlaneRef>(&ref, 1), std::uint64_t{w} * h, urgent,
                           [f, opaque](const render::BandView& band, std::span<const render::PlaneView> sources) {
                             filter_plane_job({&*f, opaque}, band, sources);
                           });
    return;
  }
  const render::RenderFilter f{filter};
  render::run_plane_pair_op_now(dest, w, h, ref, {&f, opaque});
}

NativeResult apply_filter_core(Value receiver, const Value* argv, std::uint64_t argc) {
  SourceRectArgs args;
  // The source, rectangle and point are read before the filter, so when several arguments are bad
  // the error from these comes first.
  if (!read_source_rect_args(argv, argc, args)) return threw();
  const Value source_value = args.source;
  const object::Result<RenderFilter> filter = expect_render_filter(arg(argv, argc, 3));
  if (!filter) return threw();
  // Compares the values themselves. Two different values could still lead to one store, which is
  // why the plane to plane path below also compares store addresses.
  const bool same = source_value == receiver;

  const render::Margins m = render::filter_margins(*filter);
  FilterSetup setup;
  setup.filter = *filter;
  // Coordinates are truncated toward zero: 2.9 becomes 2 and -0.5 becomes 0. A negative width or
  // height becomes 0 and ends the call below.
  setup.src_x = render::sat_trunc_i32(args.rect[0]);
  setup.src_y = render::sat_trunc_i32(args.rect[1]);
  setup.src_w = std::max(0, render::sat_trunc_i32(args.rect[2]));
  setup.src_h = std::max(0, render::sat_trunc_i32(args.rect[3]));
  setup.dest_x = render::sat_trunc_i32(args.point[0]);
  setup.dest_y = render::sat_trunc_i32(args.point[1]);
  const std::int64_t left = whole_margin(m.before_x), top = whole_margin(m.before_y);
  const std::int64_t right = whole_margin(m.after_x), bottom = whole_margin(m.after_y);
  // With a destination x of 10, a width of 100 and margins of 6 on both sides, the work rectangle
  // starts at 4 and is 112 wide.
  setup.work_x = setup.dest_x - left;
  setup.work_y = setup.dest_y - top;
  setup.work_w = left + setup.src_w + right;
  setup.work_h = top + setup.src_h + bottom;
  // Each side is at least 1 here, so a side over the limit is an area over it, and the product
  // of two sides within it cannot overflow.
  if (setup.src_w == 0 || setup.src_h == 0 || setup.work_w > kMaxWorkPixels || setup.work_h > kMaxWorkPixels ||
      setup.work_w * setup.work_h > kMaxWorkPixels)
    return done();

  // Calls stopped by the size test above print no parameters, though bitmap_data_apply_filter
  // still prints their time.
  if (trace_filters()) {
    std::string text;
    render::render_filter_text(*filter, text);
    platform::write_stderr("[filter] " + text + " rect (" + std::to_string(setup.src_x) + "," +
                           std::to_string(setup.src_y) + "," + std::to_string(setup.src_w) + "," +
                           std::to_string(setup.src_h) + ") to (" + object::number_to_string(args.point[0]) + "," +
                           object::number_to_string(args.point[1]) + ") same=" + (same ? "true" : "false") + "\n");
  }

  const bool async_ok = render::async_pixels_enabled();
  // A colour matrix has two shortcuts, in place and plane to plane. If neither condition holds,
  // control goes on to the general path with no pixels changed.
  if (std::holds_alternative<RenderMatrix>(*filter)) {
    const Result<BitmapStore*> r = ready_bitmap_settled(receiver);
    if (!r) return threw();
    BitmapStore& s = **r;
    const bool opaque = s.transparent == 0;
    // In place needs full-width rows that map onto themselves and lie within the bitmap. On a 200
    // by 100 bitmap, the rectangle (0, 20, 200, 30) with point (0, 20) qualifies and filters rows
    // 20 to 49.
    if (same && setup.src_y >= 0 && setup.src_x == 0 && setup.dest_x == 0 && setup.dest_y == setup.src_y &&
        static_cast<std::uint32_t>(setup.src_w) == s.width &&
        std::int64_t{setup.src_y} + setup.src_h <= std::int64_t{s.height}) {
      ensure_library_pixels(s);
      // A 400 by 250 plane, 100000 pixels, is queued; a 300 by 300 one runs at once unless work is
      // already pending on it.
      const bool queue = async_ok && (std::uint64_t{s.width} * s.height > 99999 ||
                                      render::plane_has_pending_work(s.plane.pending));
      matrix_rows(s.plane, s.width, s.height, *filter, setup.src_y, setup.src_y + setup.src_h, opaque, queue, true);
      if (s.hi) {
        HiBacking& hi = *s.hi;
        // This m is the row range on the hi plane and hides the margins of the same name. It can
        // be empty, hence the test that follows.
        const PixelRect m = map_rect_to_hi(hi, 0, setup.src_y, s.width, std::int64_t{setup.src_y} + setup.src_h);
        if (m.y0 < m.y1 && hi.width > 0) {
          matrix_rows(hi.plane, hi.width, hi.height, *filter, m.y0, m.y1, opaque, async_ok, false);
        }
      }
      invalidate_bitmap(s);
      return done();
    }
    // The point is compared before truncation, so 0.4 does not count as 0 here and takes the
    // general path.
    if (!same && setup.src_x == 0 && setup.src_y == 0 && args.point[0] == 0 && args.point[1] == 0 &&
        !startup::switches::present(startup::Switch::FilterLayers)) {
      const Result<BitmapStore*> sr = ready_bitmap_data(source_value);
      if (!sr) return threw();
      BitmapStore& src = **sr;
      // Both planes must have the same size and the rectangle must cover them whole, because
      // matrix_plane pairs pixels by position without any offset or scaling.
      if (src.width == s.width && src.height == s.height && &src != &s && same_hi_shape(s, src) &&
          static_cast<std::uint32_t>(setup.src_w) == s.width && static_cast<std::uint32_t>(setup.src_h) == s.height) {
        ensure_library_pixels(s);
        ensure_library_pixels(src);
        s.fill_version = 0;
        // Whether alpha is forced depends on the receiver; a transparent source copied into an
        // opaque bitmap ends up opaque.
        matrix_plane(s.plane, src.plane, s.width, s.height, *filter, opaque, async_ok, true);
        if (s.hi && src.hi) {
          matrix_plane(s.hi->plane, src.hi->plane, s.hi->width, s.hi->height, *filter, opaque, async_ok, false);
        }
        invalidate_bitmap(s);
        return done();
      }
    }
  } else if (const RenderBlur* b = std::get_if<RenderBlur>(&*filter)) {
    // With q at 0, or bx and by both at most 1, a blur of pixels onto themselves counts as no
    // change. The positions must match, because with any other destination the pixels still have
    // to be copied.
    if (same && setup.dest_x == setup.src_x && setup.dest_y == setup.src_y && (b->q == 0 || (b->bx <= 1 && b->by <= 1)))
      return done();
  }

  // The general path.
  flush_pixel_ops();
  const Result<BitmapStore*> r = ready_bitmap_settled(receiver);
  if (!r) return threw();
  BitmapStore& s = **r;
  ensure_library_pixels(s);
  s.fill_version = 0;
  BitmapStore* src = &s;
  // With the receiver as its own source, src stays at s and there is no second bitmap to prepare.
  if (!same) {
    const Result<BitmapStore*> sr = ready_bitmap_data(source_value);
    if (!sr) return threw();
    src = *sr;
    ensure_library_pixels(*src);
  }
  // These are unscaled sizes; index_table uses them to reject positions outside the source even
  // when it reads a hi plane.
  setup.source_width = src->width;
  setup.source_height = src->height;
  setup.opaque = s.transparent == 0 ? 1 : 0;
  // Queued when either plane already has work pending, or when both the bitmap and the work area
  // are large: a 400 by 250 bitmap with a work area of 125 by 100 just reaches both limits.
  const bool async = async_ok && (render::plane_has_pending_work(s.plane.pending) ||
                                  (!same && render::plane_has_pending_work(src->plane.pending)) ||
                                  (std::uint64_t{s.width} * s.height > 99999 && setup.work_w * setup.work_h >= 12500));
  // With the receiver as its own source the run reads the target itself.
  run_filter_setup(setup, s.plane, s.width, s.height, same ? nullptr : &src->plane, src->width, src->height, async,
                   true);

  // A receiver without a hi backing gets one when its source has one. The next test looks at s.hi
  // again, so it covers both a new backing and an old one.
  if (!same && !s.hi && src->hi) make_hi_backing(s);
  if (s.hi) {
    HiBacking& hi = *s.hi;
    // The three cases differ in where source pixels come from and at what scale. The target scale
    // is the receiver's own in each of them.
    if (same) {
      run_filter_setup(scale_filter_for_hi(setup, hi.scale_x, hi.scale_y, hi.scale_x, hi.scale_y), hi.plane, hi.width,
                       hi.height, nullptr, hi.width, hi.height, async_ok, false);
    } else if (src->hi) {
      HiBacking& sh = *src->hi;
      run_filter_setup(scale_filter_for_hi(setup, hi.scale_x, hi.scale_y, sh.scale_x, sh.scale_y), hi.plane, hi.width,
                       hi.height, &sh.plane, sh.width, sh.height, async_ok, false);
    } else {
      // The source has base pixels only, so its scale is 1. With a target scale of 2, each source
      // pixel is read for two columns and two rows.
      run_filter_setup(scale_filter_for_hi(setup, hi.scale_x, hi.scale_y, 1, 1), hi.plane, hi.width, hi.height,
                       &src->plane, src->width, src->height, async_ok, false);
    }
  }
  invalidate_bitmap(s);
  return done();
}

}  // namespace

object::Result<RenderFilter> expect_render_filter(Value v) {
  if (abi::is_nullish(v)) {
    // The exception is raised by this call; the Thrown returned below only tells the caller to
    // stop.
    object::throw_null_parameter("filter");
    return std::unexpected(object::Thrown{});
  }
  std::optional<RenderFilter> f = to_render_filter(v);
  if (!f) return object::raise(object::ErrorKind::kType, "Error #1034: Type Coercion failed: not a supported BitmapFilter.");
  return *f;
}

// Adapts a setup to a hi plane. Only the filter's own sizes and offsets are scaled here; the
// rectangles stay unscaled, and apply_filter_planes scales them with the factors stored at the
// end. Scaling them here as well would apply the factor twice.
FilterSetup scale_filter_for_hi(const FilterSetup& setup, double sx, double sy, double ux, double uy) {
  FilterSetup out = setup;
  // Scales the extent beyond one pixel, so a size of 1 stays 1 at every scale. A size of 5 at
  // scale 2 becomes (5 - 1) * 2 + 1 = 9, and sizes below 1 become 1.
  const auto size = [](double b, double scale) { return std::max(b - 1, 0.0) * scale + 1; };
  std::visit(
      [&](auto& f) {
        using F = std::decay_t<decltype(f)>;
        // A colour matrix has no size or offset to scale. A filter type added to the variant
        // compiles here only if it has bx, by, dx and dy, or gets a branch of its own.
        if constexpr (std::is_same_v<F, RenderMatrix>) {
          return;
        } else {
          f.bx = size(f.bx, sx);
          f.by = size(f.by, sy);
          if constexpr (!std::is_same_v<F, RenderBlur>) {
            f.dx *= sx;
            f.dy *= sy;
          }
        }
      },
      out.filter);
  out.target_scale_x = sx;
  out.target_scale_y = sy;
  out.source_scale_x = ux;
  out.source_scale_y = uy;
  return out;
}

void apply_filter_planes(const FilterSetup& st, const render::BandView& target,
                         std::span<const render::PlaneView> sources) {
  // target.pixels points at row y0 of the band, so stepping back y0 full rows gives the start of
  // the plane, which then serves as the source.
  const render::PlaneView src =
      sources.empty() ? render::PlaneView{target.pixels - std::uint64_t{target.w} * static_cast<std::uint32_t>(target.y0),
                                          std::uint64_t{target.w} * target.h, target.w, target.h}
                      : sources[0];
  // Both edges are scaled and the size is their difference, so neighbouring rectangles meet
  // without a gap. A start of 3 and width of 5 at scale 1.5 give 4 and 12, a width of 8.
  const std::int64_t x0 = scaled_bound(st.work_x, st.target_scale_x);
  const std::int64_t y0 = scaled_bound(st.work_y, st.target_scale_y);
  const std::int64_t x1 = scaled_bound(st.work_x + st.work_w, st.target_scale_x);
  const std::int64_t y1 = scaled_bound(st.work_y + st.work_h, st.target_scale_y);
  // Scaling can push an accepted area over the limit: 5000 by 5000 passes in apply_filter_core,
  // but at scale 2 it is 100000000 pixels and returns here. The sides are tested first so that the
  // product cannot overflow.
  if (x1 - x0 <= 0 || y1 - y0 <= 0 || x1 - x0 > kMaxWorkPixels || y1 - y0 > kMaxWorkPixels ||
      (x1 - x0) * (y1 - y0) > kMaxWorkPixels)
    return;
  const auto ww = static_cast<std::uint32_t>(x1 - x0), wh = static_cast<std::uint32_t>(y1 - y0);
  // All reading goes into this buffer before anything is written to the target, which is what
  // allows a plane to be its own source.
  render::PixelVector buf = render::take_pixel_buffer(std::uint64_t{ww} * wh);
  const IndexTable cols = index_table(x0, x1, st.src_x, st.dest_x, st.src_w, st.source_width, st.target_scale_x,
                                      st.source_scale_x, src.w);
  const IndexTable rows = index_table(y0, y1, st.src_y, st.dest_y, st.src_h, st.source_height, st.target_scale_y,
                                      st.source_scale_y, src.h);
  // A whole number of rows, so no row is split between chunks. For a width of 1000 it is 263 rows,
  // 263000 pixels.
  const std::uint64_t chunk = (kGatherChunkPixels / ww + 1) * ww;
  // With no valid column or row nothing is gathered, but the filter and the write still run over
  // the buffer.
  if (!cols.index.empty() && !rows.index.empty()) {
    const std::uint64_t row0 = static_cast<std::uint64_t>(rows.first - y0);
    const std::uint64_t col0 = static_cast<std::uint64_t>(cols.first - x0);
    const std::size_t n = cols.index.size();
    render::par_for_pixel_chunks(
        buf.data(), buf.size(), chunk,
        render::split_chunk_rows(ww, [&](std::uint64_t row, std::uint32_t* start, std::uint64_t) {
          // Rows in the margins, or beyond the source, keep what take_pixel_buffer put there.
          if (row < row0 || row - row0 >= rows.index.size()) return;
          const std::uint64_t sy = rows.index[row - row0];
          // Column indices do not fall along the table, so checking the first and the last covers
          // those between.
          if (sy >= src.h || std::uint64_t{cols.index.back()} >= src.w || std::uint64_t{cols.index.front()} >= src.w)
            render::render_fatal("applyFilter: a gathered row lies outside its source");
          const std::uint32_t* line = src.pixels + sy * src.w;
          // The left margin is skipped, so gathered pixels land where the filter expects the
          // source rectangle.
          std::uint32_t* out = start + col0;
          if (cols.consecutive) {
            std::memcpy(out, line + cols.index[0], n * sizeof(std::uint32_t));
          } else {
            for (std::size_t j = 0; j < n; ++j) out[j] = line[cols.index[j]];
          }
        }));
  }
  // Filters the buffer in place, margins included, so that blurred or offset pixels have room to
  // spread outside the source rectangle.
  render::apply_filter(st.filter, buf.data(), ww, wh);

  // Clips the result to the target. A work range of -4 to 60 on a plane 50 wide writes columns 0
  // to 49, starting from buffer column 4.
  const std::int64_t cx0 = std::max<std::int64_t>(0, x0), cx1 = std::min<std::int64_t>(x1, target.w);
  // Rows are also clipped to the band, since target.pixels covers no others.
  const std::int64_t ry0 = std::max({std::int64_t{0}, y0, std::int64_t{target.y0}});
  const std::int64_t ry1 = std::min<std::int64_t>(y1, target.y1);
  if (cx0 < cx1 && ry0 < ry1) {
    const auto n = static_cast<std::uint64_t>(cx1 - cx0);
    const bool opaque = st.opaque != 0;
    // Each buffer row goes to a different target row, so chunks never write the same pixels.
    render::par_for_pixel_chunks(
        buf.data(), buf.size(), chunk,
        render::split_chunk_rows(ww, [&](std::uint64_t row, std::uint32_t* start, std::uint64_t) {
          const std::int64_t y = y0 + static_cast<std::int64_t>(row);
          if (y < ry0 || y >= ry1) return;
          std::uint32_t* out = target.row(static_cast<std::int32_t>(y)) + cx0;
          std::memcpy(out, start + (cx0 - x0), n * sizeof(std::uint32_t));
          // Alpha is set after the copy and only on the written pixels, because the filter may
          // have produced partly transparent ones.
          if (opaque) force_alpha(out, n);
        }));
  }
  render::recycle_pixel_buffer(buf);
}

void filter_band_job(const render::FilterRowsOp& op, const render::BandView& band) {
  // Only rows that are both in the requested range and in this band are filtered; a range of 20 to
  // 50 on a band of 40 to 80 leaves 40 to 49.
  const std::int32_t y0 = std::max(op.y0, band.y0), y1 = std::min(op.y1, band.y1);
  if (y0 >= y1) return;
  const auto rows = static_cast<std::uint32_t>(y1 - y0);
  std::uint32_t* p = band.row(y0);
  // The rows are handed over as an image of their own, which gives the right result only for a
  // filter that does not look at neighbouring rows.
  render::apply_filter(op.filter->filter, p, band.w, rows);
  if (op.opaque) force_alpha(p, std::uint64_t{band.w} * rows);
}

void filter_plane_job(const render::FilterPairOp& op, const render::BandView& dest,
                      std::span<const render::PlaneView> sources) {
  if (sources.empty()) render::render_fatal("filter_plane_job: no source plane");
  const render::PlaneView& src = sources[0];
  // The source must reach at least to the band's last row. For width 100 and rows 20 to 30 that is
  // 3000 pixels, with copying starting at pixel 2000.
  const std::uint64_t end = std::uint64_t{dest.w} * static_cast<std::uint32_t>(dest.y1);
  if (src.w != dest.w || src.len < end || dest.y1 < dest.y0)
    render::render_fatal("filter_plane_job: the source rows do not match the destination band");
  const auto rows = static_cast<std::uint32_t>(dest.y1 - dest.y0);
  // dest.pixels already starts at the band, while the source view starts at row 0, so only the
  // source needs the offset. Filtering the copy in place leaves the source unchanged.
  std::memcpy(dest.pixels, src.pixels + std::uint64_t{dest.w} * static_cast<std::uint32_t>(dest.y0), dest.len * 4);
  render::apply_filter(op.filter->filter, dest.pixels, dest.w, rows);
  if (op.opaque) force_alpha(dest.pixels, dest.len);
}

// The render code's table does not hold these two bodies until this has run, so it must come
// before any job that calls them through filter_bodies.
void install_apply_filter_bodies() {
  render::FilterBodies& b = render::filter_bodies();
  b.apply_filter_planes = &apply_filter_planes;
  b.filter_plane_job = &filter_plane_job;
}

NativeResult bitmap_data_apply_filter(Value receiver, const Value* argv, std::uint64_t argc) {
  // Counted before the arguments are read, so calls that throw or change nothing are included.
  ++pixel_work_state().apply_filter_calls;
  if (!trace_filters()) return apply_filter_core(receiver, argv, argc);
  // For queued work the time covers the preparation and queuing, not the filter's own run.
  const double t0 = window::now_ms();
  const NativeResult r = apply_filter_core(receiver, argv, argc);
  char line[64];
  std::snprintf(line, sizeof line, "[filter]   took %.2f ms\n", window::now_ms() - t0);
  platform::write_stderr(line);
  return r;
}

// Reads no pixels and ignores the receiver. The rectangle (0, 0, 100, 50) with margins of 6 on
// every side gives (-6, -6, 112, 62).
NativeResult bitmap_data_generate_filter_rect(Value, const Value* argv, std::uint64_t argc) {
  const flash::GeomNumbers<4> rect = flash::arg_rectangle(arg(argv, argc, 0));
  // kThrew means an exception is already pending, so nothing more is raised; kNone has raised
  // nothing yet and gets the null parameter error here.
  if (rect.result == flash::GeomRead::kThrew) return threw();
  if (rect.result == flash::GeomRead::kNone) {
    object::throw_null_parameter("sourceRect");
    return threw();
  }
  const object::Result<RenderFilter> filter = expect_render_filter(arg(argv, argc, 1));
  if (!filter) return threw();
  const render::Margins m = render::filter_margins(*filter);
  const auto& v = rect.v;
  // The margins are used as they are, without the rounding up to whole pixels that
  // apply_filter_core does for its work rectangle.
  return object::native_value(flash::new_rectangle(v[0] - m.before_x, v[1] - m.before_y,
                                                   v[2] + m.before_x + m.after_x, v[3] + m.before_y + m.after_y));
}

}  // namespace orv::drawing
