/*
 * Applies rectangle fills, colour transforms and filters to rows of 32-bit pixels, either for one
 * band of a queued job or at once on the calling thread. The band forms clip a rectangle's rows to
 * their band, so jobs holding different bands of one plane never write the same pixel. The
 * synchronous forms check the plane's size, wait for the jobs that still use it, and then treat
 * the plane, or the rows asked for, as one piece. Filters are reached through a shared table of
 * function pointers, which must be filled before the first filter runs.
 */
#include "runtime/render/plane_batch_ops.h"

#include <algorithm>
#include <array>
#include <string>

#include "runtime/render/fill.h"
#include "runtime/render/saturate.h"
#include "runtime/render/unpremultiply.h"
#include "runtime/render/fatal.h"

namespace orv::render {

namespace {

// Above this many pixels a colour transform first tabulates its four channel functions: the
// same double expression evaluated once per input value, so the pixels are the same.
constexpr std::uint64_t kTabulateAbove = 2048;

// The rows of [y0, y1) that lie in the band, and the columns checked against the plane.
struct RectRows {
  std::int32_t y0, y1, x0, x1;
  bool empty() const noexcept { return y0 >= y1 || x0 >= x1; }
};

[[noreturn, gnu::cold, gnu::noinline]] void outside_plane(const char* what, std::int32_t x0, std::int32_t x1,
                                                          std::uint32_t w) {
  render_fatal(std::string(what) + " rectangle outside the plane: columns " + std::to_string(x0) + " to " +
             std::to_string(x1) + " of " + std::to_string(w));
}

// Rows are clipped but columns are not: rows 5 to 15 against a band of 10 to 20 give 10 to 15,
// while a column past the width stops the program. An empty result skips the column check, so a
// band the rectangle misses never fails.
inline RectRows band_rows(const BandView& band, std::int32_t y0, std::int32_t y1, std::int32_t x0, std::int32_t x1,
                          const char* what) {
  const RectRows r{std::max(y0, band.y0), std::min(y1, band.y1), x0, x1};
  if (!r.empty() && (x0 < 0 || static_cast<std::int64_t>(x1) > band.w)) outside_plane(what, x0, x1, band.w);
  return r;
}

std::uint32_t transform_channel(std::uint32_t c, double mul, double off) {
  return saturate_trunc<std::uint8_t>(static_cast<double>(c) * mul + off);
}

// Holds only a reference, so the operation must outlive it.
struct DirectChannels {
  const ColorTransformOp& op;
  std::uint32_t r(std::uint32_t c) const { return transform_channel(c, op.red_mul, op.red_off); }
  std::uint32_t g(std::uint32_t c) const { return transform_channel(c, op.green_mul, op.green_off); }
  std::uint32_t b(std::uint32_t c) const { return transform_channel(c, op.blue_mul, op.blue_off); }
  std::uint32_t a(std::uint32_t c) const {
    return op.transparent ? transform_channel(c, op.alpha_mul, op.alpha_off) : 255;
  }
};

// Filled through DirectChannels, so the two cannot drift apart. Every index must be below 256.
struct TabulatedChannels {
  explicit TabulatedChannels(const ColorTransformOp& op) {
    const DirectChannels d{op};
    for (std::uint32_t c = 0; c < 256; ++c) {
      tr[c] = static_cast<std::uint8_t>(d.r(c));
      tg[c] = static_cast<std::uint8_t>(d.g(c));
      tb[c] = static_cast<std::uint8_t>(d.b(c));
      ta[c] = static_cast<std::uint8_t>(d.a(c));
    }
  }
  std::uint32_t r(std::uint32_t c) const { return tr[c]; }
  std::uint32_t g(std::uint32_t c) const { return tg[c]; }
  std::uint32_t b(std::uint32_t c) const { return tb[c]; }
  std::uint32_t a(std::uint32_t c) const { return ta[c]; }
  std::array<std::uint8_t, 256> tr, tg, tb, ta;
};

// Colour channels are divided by the old alpha before the transform and multiplied by the new one
// after it, so the result is premultiplied again.
template <class Channels>
std::uint32_t transform_pixel(std::uint32_t p, const Channels& ch) {
  const std::uint32_t a = p >> 24;
  std::uint32_t r = ch.r(unpremultiply_channel((p >> 16) & 0xFF, a));
  std::uint32_t g = ch.g(unpremultiply_channel((p >> 8) & 0xFF, a));
  std::uint32_t b = ch.b(unpremultiply_channel(p & 0xFF, a));
  const std::uint32_t na = ch.a(a);
  // Adding 127 rounds to nearest: 201 at alpha 128 gives 25855 / 255 = 101, where plain truncation
  // would give 100. No channel ends above the new alpha, and at 255 the step would change nothing.
  if (na < 255) {
    r = (r * na + 127) / 255;
    g = (g * na + 127) / 255;
    b = (b * na + 127) / 255;
  }
  return na << 24 | r << 16 | g << 8 | b;
}

template <class Channels>
void transform_rows(const BandView& band, const RectRows& rows, const Channels& ch) {
  // The result for pixel 0 must be computed, not assumed to be 0: an opaque plane turns it into a
  // pixel with alpha 255. It makes the starting pair in each row a true one, even when the row
  // begins with 0.
  const std::uint32_t first = transform_pixel(0, ch);
  for (std::int32_t y = rows.y0; y < rows.y1; ++y) {
    std::uint32_t* px = band.row(y);
    // Runs of one colour are common in game bitmaps: a repeat takes the previous result.
    std::uint32_t prev = 0;
    std::uint32_t prev_out = first;
    for (std::int32_t x = rows.x0; x < rows.x1; ++x) {
      const std::uint32_t p = px[x];
      if (p != prev) {
        prev = p;
        prev_out = transform_pixel(p, ch);
      }
      px[x] = prev_out;
    }
  }
}

// As y0 is 0, row(y) counts from the plane's first pixel. The cast needs a height that fits 31
// bits.
BandView whole_band(std::uint32_t* pixels, std::uint32_t w, std::uint32_t h) {
  return {pixels, std::uint64_t{w} * h, w, h, 0, static_cast<std::int32_t>(h)};
}

template <class Fn>
Fn installed(Fn fn, const char* name) {
  if (fn == nullptr) render_fatal(std::string("the filter body ") + name + " is not installed in this build");
  return fn;
}

}  // namespace

void fill_rect_rows(const BandView& band, const FillOp& op) {
  const RectRows rows = band_rows(band, op.y0, op.y1, op.x0, op.x1, "fill");
  if (rows.empty()) return;
  const auto width = static_cast<std::uint64_t>(rows.x1 - rows.x0);
  // The columns are already checked, so a width equal to the band's means x0 is 0.
  if (width == band.w) {
    // Whole rows lie end to end: one fill over all of them.
    fill_pixels(band.row(rows.y0), width * static_cast<std::uint64_t>(rows.y1 - rows.y0), op.color);
    return;
  }
  for (std::int32_t y = rows.y0; y < rows.y1; ++y) fill_pixels(band.row(y) + rows.x0, width, op.color);
}

void color_transform_rows(const BandView& band, const ColorTransformOp& op) {
  const RectRows rows = band_rows(band, op.y0, op.y1, op.x0, op.x1, "colour transform");
  if (rows.empty()) return;
  const std::uint64_t area =
      static_cast<std::uint64_t>(rows.x1 - rows.x0) * static_cast<std::uint64_t>(rows.y1 - rows.y0);
  // The area is that of this band's share, not of the whole rectangle: 64 x 32 pixels are computed
  // directly, 64 x 33 through tables.
  if (area > kTabulateAbove) {
    transform_rows(band, rows, TabulatedChannels(op));
  } else {
    transform_rows(band, rows, DirectChannels{op});
  }
}

// The pointers start null and have no lock, so they must be set before another thread can read
// them.
FilterBodies& filter_bodies() {
  static FilterBodies bodies;
  return bodies;
}

void whole_plane_filter_job(const WholePlaneFilter& job) {
  // A job without a token always runs. The flag is read once, before the filter starts, so setting
  // it later does not interrupt the work.
  if (job.token && job.token->discard.load() != 0) return;
  const auto apply = installed(filter_bodies().apply_filter_planes, "apply_filter_planes");
  absl::InlinedVector<PlaneView, 2> views;
  for (const OpSource& s : job.sources) views.push_back({s.pixels, std::uint64_t{s.w} * s.h, s.w, s.h});
  apply(*job.op, whole_band(job.dest.pixels, job.dest.w, job.dest.h),
        std::span<const PlaneView>(views.data(), views.size()));
}

void run_plane_op_now(PlaneBuffer& plane, std::uint32_t w, std::uint32_t h, const ColorTransformOp& op) {
  check_plane_size(plane, w, h);
  wait_plane_idle(plane);
  color_transform_rows(whole_band(plane.v.data(), w, h), op);
}

void apply_filter_rows_now(PlaneBuffer& plane, std::uint32_t w, std::uint32_t h, const FilterRowsOp& op) {
  check_plane_size(plane, w, h);
  if (w == 0) render_fatal("assertion failed: a filtered row is at least 1 pixel wide");
  wait_plane_idle(plane);
  // The limits are compared in 64 bits because h is unsigned. Rows -3 to 10 of a plane 8 high
  // become 0 to 8.
  const std::int64_t y0 = std::max<std::int64_t>(op.y0, 0);
  const std::int64_t y1 = std::min<std::int64_t>(op.y1, h);
  if (y0 >= y1) return;
  std::uint32_t* rows = plane.v.data() + static_cast<std::uint64_t>(y0) * w;
  const auto count = static_cast<std::uint32_t>(y1 - y0);
  // The filter gets the first chosen row and the row count as its height, so it sees these rows as
  // a complete image.
  installed(filter_bodies().apply_filter, "apply_filter")(*op.filter, rows, w, count);
  if (op.opaque) {
    for (std::uint64_t i = 0, n = std::uint64_t{w} * count; i < n; ++i) rows[i] |= 0xFF000000u;
  }
}

void run_plane_pair_op_now(PlaneBuffer& dest, std::uint32_t w, std::uint32_t h, const PlaneRef& source,
                           const FilterPairOp& op) {
  check_plane_size(dest, w, h);
  const OpSources sources = gather_op_sources(std::span<const PlaneRef>(&source, 1));
  // The source is only read, so its other readers may go on. The destination is written, so its
  // readers must finish too.
  wait_plane_writers(*source.plane);
  wait_plane_idle(dest);
  const PlaneView view{sources[0].pixels, std::uint64_t{source.w} * source.h, source.w, source.h};
  installed(filter_bodies().filter_plane_job, "filter_plane_job")(op, whole_band(dest.v.data(), w, h),
                                                                   std::span<const PlaneView>(&view, 1));
}

}  // namespace orv::render
