/*
 * Gives a bitmap a second, larger pixel plane and keeps it in step with the logical one.
 * make_hi_backing picks a scale, tests the limits, installs the plane and then either leaves it
 * filled with one colour or has draw_resampled fill it, at once or through a queued job. Copies
 * also arrive through adopt_hi_backing and leave through drop_hi_backing, and these paths must
 * keep the shared atomic counters balanced, because hi_budget_allows decides from them. The list
 * of sizes made is separate state under its own mutex.
 */
#include "runtime/drawing/hi_backing.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <mutex>

#include "platform/console.h"
#include "runtime/drawing/library_pixels.h"
#include "runtime/drawing/pixel_jobs.h"
#include "runtime/files/settings.h"
#include "runtime/flash/asset_library.h"
#include "runtime/memory/global_alloc.h"
#include "runtime/render/lanczos.h"
#include "runtime/render/output_scale.h"
#include "runtime/render/work_queue.h"
#include "runtime/startup/switches.h"

namespace orv::drawing {

namespace {

using startup::Switch;

// The first two follow the live copies up and down; the other two only grow. Relaxed order is
// enough because no other data is published through them.
std::atomic<std::uint64_t> g_hi_bytes_held{0};
std::atomic<std::uint64_t> g_hi_count{0};
std::atomic<std::uint64_t> g_hi_copies_made{0};
std::atomic<std::uint64_t> g_hi_bytes_made{0};

std::mutex g_made_lock;
std::vector<memory::MadeSize>& made_list() {
  // Allocated once and never freed, so the list stays usable while static objects are being
  // destroyed. Callers hold g_made_lock.
  static auto* list = new std::vector<memory::MadeSize>();
  return *list;
}

constexpr double kLanczosFrom = 1.05;
// Bounds the copying done on the calling thread: a bitmap 1024 wide can have 64 rows copied, but
// not 65.
constexpr std::uint64_t kMaxPrivateSourcePixels = 65536;

// A side of the copy: the logical side times the scale, halves away from zero, at least 1.
std::uint64_t hi_side(std::uint32_t side, double s) {
  // A side of 3 at scale 1.5 gives 4.5 and so 5. The negated test below also sends NaN to 1, and
  // the upper clamp keeps the result within 32 bits, so the caller's narrowing loses nothing.
  const double v = std::round(static_cast<double>(side) * s);
  if (!(v >= 1)) return 1;
  return v >= 4294967295.0 ? 4294967295u : static_cast<std::uint64_t>(v);
}

// Runs once for each copy installed, with the width times height that drop_hi_backing will later
// subtract. A pixel counts as 4 bytes.
void count_made(BitmapStore& s, std::uint64_t pixels) {
  g_hi_bytes_held.fetch_add(4 * pixels, std::memory_order_relaxed);
  g_hi_count.fetch_add(1, std::memory_order_relaxed);
  g_hi_copies_made.fetch_add(1, std::memory_order_relaxed);
  g_hi_bytes_made.fetch_add(4 * pixels, std::memory_order_relaxed);
  note_pixels_made(s, pixels);
  note_hi_backing(s.width, s.height);
}

// Asks without blocking; a plane with no writers counts as done.
bool all_writers_done(const render::PendingWork& pw) {
  return std::all_of(pw.writers.begin(), pw.writers.end(), [](const render::JobRef& j) { return j->done(); });
}

// The rectangle is in copy pixels, half open, and must not be empty. Tiles are 32 pixels wide, so
// x from 30 to 64 touches tiles 0 and 1; subtracting 1 from the end keeps tile 2 out. A width of
// 65 gives 3 tiles to a row.
void unmark_hi_tiles(HiBacking& hi, const PixelRect& r) {
  if (!hi.clear_tiles) return;
  const std::uint32_t tiles_x = (hi.width + 31) >> 5;
  for (std::int32_t ty = r.y0 >> 5; ty <= (r.y1 - 1) >> 5; ++ty) {
    for (std::int32_t tx = r.x0 >> 5; tx <= (r.x1 - 1) >> 5; ++tx) {
      (*hi.clear_tiles)[static_cast<std::size_t>(ty) * tiles_x + static_cast<std::size_t>(tx)] = 0;
    }
  }
}

// The source the resampling reads: a private copy of rows least .. greatest when the logical
// plane has no unfinished writer and they are few, else the plane itself.
void take_private_rows(BitmapStore& s, ResampleSource& src, std::uint32_t least, std::uint32_t greatest) {
  // Both ends are included, hence the 1. Widening before the arithmetic keeps rows times width
  // from wrapping at 32 bits.
  const std::uint64_t rows = std::uint64_t{greatest} - least + 1;
  if (!all_writers_done(s.plane.pending) || rows * s.width > kMaxPrivateSourcePixels) return;
  render::wait_plane_writers(s.plane);
  const auto first = s.plane.v.begin() + static_cast<std::ptrdiff_t>(std::uint64_t{least} * s.width);
  const memory::RegionScopePause pause;  // freed with the job
  src.rows.assign(first, first + static_cast<std::ptrdiff_t>(rows * s.width));
  src.first_row = least;
  src.private_rows = true;
}

}  // namespace

std::uint64_t hi_bytes_held() { return g_hi_bytes_held.load(std::memory_order_relaxed); }
std::uint64_t hi_count() { return g_hi_count.load(std::memory_order_relaxed); }

startup::HiCopyCounts hi_copy_counters() {
  return {g_hi_copies_made.load(std::memory_order_relaxed), g_hi_bytes_made.load(std::memory_order_relaxed)};
}

void note_hi_backing(std::uint32_t w, std::uint32_t h) {
  if (!startup::switches::present(Switch::TraceHi)) return;
  const std::scoped_lock lock(g_made_lock);
  std::vector<memory::MadeSize>& list = made_list();
  for (memory::MadeSize& m : list) {
    if (m.width == w && m.height == h) {
      ++m.count;
      return;
    }
  }
  list.push_back({w, h, 1});
}

std::vector<memory::MadeSize> take_hi_made_list() {
  const std::scoped_lock lock(g_made_lock);
  // The swap happens under the lock, so a size noted by another thread lands either in the
  // returned list or in the new one, never in both.
  return std::exchange(made_list(), {});
}

// Exact output keeps the scale at 1 and so gets no copies. Otherwise the switch wins over the
// measured scales, and without it the larger of output and screen scale counts: 1.5 and 2 give 2.
double hi_backing_scale() {
  const render::OutputScale o = render::output_settings();
  double s = 1;
  if (o.mode != render::OutputMode::exact) {
    if (const std::optional<double> b = startup::switches::real(Switch::BackingScale)) {
      s = *b;
    } else {
      s = std::isnan(o.screen_scale) ? o.scale : std::max(o.scale, o.screen_scale);
    }
  }
  // Written as a negation so that NaN also ends up as 1. A scale of 1.05 gives 1, and 6 is cut to
  // 4.
  if (!(s >= 1.1)) return 1;
  return std::min(s, 4.0);
}

bool hi_budget_allows(std::uint64_t pixels) {
  const std::uint64_t budget = startup::switches::number(Switch::HiBudgetMb);
  const std::uint64_t held = hi_bytes_held();
  // The pixel limit is tested first, which holds the product to 64 MiB. Nothing is reserved here;
  // the counters move when the copy is installed.
  return pixels <= kMaxHiPixels && held + 4 * pixels <= budget;
}

std::uint32_t first_pixel(render::PlaneBuffer& plane) {
  render::wait_plane_writers(plane);
  return plane.v.empty() ? 0 : plane.v[0];
}

bool make_hi_backing(BitmapStore& s) {
  // An existing copy is kept even if the scale settings have changed since it was made.
  if (s.hi) return true;
  const double scale = hi_backing_scale();
  if (scale <= 1 || s.width == 0 || s.height == 0) return false;
  const flash::AssetLibrary& library = flash::asset_library();
  // Refused only when both sides exceed the stage: with an 800x600 stage, a 2000x100 strip still
  // qualifies.
  if (s.width > library.stage_width && s.height > library.stage_height) return false;
  const std::uint64_t w = hi_side(s.width, scale), h = hi_side(s.height, scale);
  // Testing each side before the product keeps both at 2^24 or less, so the multiplication cannot
  // wrap.
  const bool too_many = w > kMaxHiPixels || h > kMaxHiPixels || w * h > kMaxHiPixels;
  if (too_many || !hi_budget_allows(w * h)) {
    if (startup::switches::present(Switch::TraceHi)) {
      platform::write_stderr("[hi] no copy for " + std::to_string(s.width) + "x" + std::to_string(s.height) +
                             ": over the budget (" + std::to_string(hi_bytes_held() >> 20) + " MiB in use)\n");
    }
    return false;
  }
  const std::uint64_t n = w * h;
  ensure_library_pixels(s);
  auto hi = std::make_unique<HiBacking>();
  hi->width = static_cast<std::uint32_t>(w);
  hi->height = static_cast<std::uint32_t>(h);
  // Taken from the rounded sides rather than the requested scale: 3 pixels made into 5 give 1.667,
  // so the right and bottom edges map exactly onto the edges of the copy.
  hi->scale_x = static_cast<double>(w) / s.width;
  hi->scale_y = static_cast<double>(h) / s.height;
  // Nothing has been written since the last fill, no lazy list is outstanding and no writer is
  // running, so pixel 0 stands for the whole bitmap and resampling can be skipped.
  const bool one_colour = s.version == s.fill_version && s.lazy == 0 && all_writers_done(s.plane.pending);
  {
    const memory::RegionScopePause pause;  // lives with the store
    hi->plane = render::PlaneBuffer{render::PixelVector(n, one_colour ? first_pixel(s.plane) : 0)};
  }
  // The test at the top was made before the calls above. A copy installed since then is dropped
  // properly, or its bytes would stay counted.
  if (s.hi) drop_hi_backing(s);
  s.hi = std::move(hi);
  count_made(s, n);
  // Has to follow the installation, since draw_resampled does nothing for a store without a copy.
  if (!one_colour) draw_resampled(s, {0, 0, static_cast<std::int32_t>(s.width), static_cast<std::int32_t>(s.height)});
  return true;
}

void adopt_hi_backing(BitmapStore& s, std::unique_ptr<HiBacking> hi) {
  if (s.hi) drop_hi_backing(s);
  const std::uint64_t n = std::uint64_t{hi->width} * hi->height;
  s.hi = std::move(hi);
  count_made(s, n);
}

void drop_hi_backing(BitmapStore& s) {
  if (!s.hi) return;
  // Computed from the recorded sides, as when the copy was counted, and before the plane is moved
  // out.
  const std::uint64_t n = std::uint64_t{s.hi->width} * s.hi->height;
  g_hi_bytes_held.fetch_sub(4 * n, std::memory_order_relaxed);
  g_hi_count.fetch_sub(1, std::memory_order_relaxed);
  note_pixels_dropped(s, n);
  render::release_pixel_buffer(std::move(s.hi->plane));
  s.hi.reset();
}

std::int32_t map_bound_to_hi(double b, double scale, std::uint32_t limit) noexcept {
  // Finds the first copy pixel whose centre is at or past the scaled bound: 3 at scale 1.5 gives
  // 4.5 and so 4. Rectangles sharing a bound get the same result, so they meet without gap or
  // overlap.
  const double v = std::ceil(b * scale - 0.5);
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= static_cast<double>(limit)) return static_cast<std::int32_t>(std::min<std::uint32_t>(limit, 2147483647u));
  return static_cast<std::int32_t>(v);
}

PixelRect map_rect_to_hi(const HiBacking& hi, double x0, double y0, double x1, double y1) noexcept {
  return {map_bound_to_hi(x0, hi.scale_x, hi.width), map_bound_to_hi(y0, hi.scale_y, hi.height),
          map_bound_to_hi(x1, hi.scale_x, hi.width), map_bound_to_hi(y1, hi.scale_y, hi.height)};
}

// The store must have a copy, which is dereferenced unchecked. A rectangle wholly outside the
// bitmap collapses to an empty one through the clamping.
PixelRect mapped_rect(const BitmapStore& s, PixelRect r) noexcept {
  const auto w = static_cast<std::int32_t>(s.width), h = static_cast<std::int32_t>(s.height);
  return map_rect_to_hi(*s.hi, std::clamp(r.x0, 0, w), std::clamp(r.y0, 0, h), std::clamp(r.x1, 0, w),
                        std::clamp(r.y1, 0, h));
}

void draw_resampled(BitmapStore& s, PixelRect r) {
  if (!s.hi) return;
  HiBacking& hi = *s.hi;
  const PixelRect m = mapped_rect(s, r);
  if (m.empty()) return;
  ensure_library_pixels(s);
  // The marks go before the pixels are produced, because a queued job may finish long after this
  // call returns.
  unmark_hi_tiles(hi, m);
  const std::uint64_t area = std::uint64_t(m.x1 - m.x0) * std::uint64_t(m.y1 - m.y0);
  const bool lanczos = files::settings().lanczos.load(std::memory_order_relaxed) &&
                       (hi.scale_x >= kLanczosFrom || hi.scale_y >= kLanczosFrom);

  auto job = std::make_shared<ResampleJob>();
  job->area = m;
  job->source_width = s.width;
  job->source_height = s.height;
  std::uint32_t least = 0, greatest = 0;
  {
    const memory::RegionScopePause pause;  // the tables live with the job
    if (lanczos) {
      job->lanczos = true;
      job->columns = render::lanczos_weights(m.x0, m.x1, hi.scale_x, s.width);
      job->rows = render::lanczos_weights(m.y0, m.y1, hi.scale_y, s.height);
      least = job->rows.least;
      greatest = job->rows.greatest;
    } else {
      job->point_columns = nearest_indices(m.x0, m.x1, hi.scale_x, s.width);
      job->point_rows = nearest_indices(m.y0, m.y1, hi.scale_y, s.height);
      // First and last entry stand for the lowest and highest row read, which relies on the
      // indices ascending.
      least = job->point_rows.front();
      greatest = job->point_rows.back();
    }
  }

  const bool busy =
      render::plane_has_pending_work(hi.plane.pending) || render::plane_has_pending_work(s.plane.pending);
  if (render::async_pixels_enabled() && busy) {
    // The refresh covers the whole copy, so none of its present pixels need to be kept.
    if (m.x0 == 0 && m.y0 == 0 && m.x1 == static_cast<std::int32_t>(hi.width) &&
        m.y1 == static_cast<std::int32_t>(hi.height)) {
      render::detach_plane(hi.plane);
    }
    // If the rows were copied, the job names no source plane and does not depend on later changes
    // to the logical pixels.
    take_private_rows(s, job->source, least, greatest);
    const render::PlaneRef logical{&s.plane, s.width, s.height};
    const std::span<const render::PlaneRef> sources =
        job->source.private_rows ? std::span<const render::PlaneRef>() : std::span<const render::PlaneRef>(&logical, 1);
    // Lanczos work is weighted at eight times the area, so 100x50 pixels count as 40000 instead of
    // 5000. The lambda holds the job by shared pointer, which keeps tables and private rows alive
    // until it has run.
    render::queue_batch_op(hi.plane, hi.width, hi.height, sources, lanczos ? 8 * area : area, false,
                           [job](const render::BandView& band, std::span<const render::PlaneView> views) {
                             resample_band_job(*job, band, views);
                           });
    return;
  }
  // Run on this thread, the job needs the source's writers finished, but the copy fully idle,
  // since it is about to be overwritten. One band covering every row replaces the queue's bands.
  render::wait_plane_writers(s.plane);
  render::wait_plane_idle(hi.plane);
  const render::BandView all{hi.plane.v.data(), hi.plane.v.size(), hi.width, hi.height, 0,
                             static_cast<std::int32_t>(hi.height)};
  const render::PlaneView logical{s.plane.v.data(), s.plane.v.size(), s.width, s.height};
  resample_band_job(*job, all, std::span<const render::PlaneView>(&logical, 1));
}

void install_hi_backing_hooks() {
  memory::CollectHooks& c = memory::collect_hooks();
  c.pixel_bytes_held = &hi_bytes_held;
  c.take_made_sizes = &take_hi_made_list;
  startup::set_hi_copy_counter(&hi_copy_counters);
}

}  // namespace orv::drawing
