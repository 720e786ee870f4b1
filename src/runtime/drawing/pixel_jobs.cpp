/*
 * Computes a rectangle of the high-resolution copy one band of rows at a time, by table only: the
 * index and weight tables are built beforehand, so a band needs nothing from its neighbours. A
 * source row is located and bounds-checked, then goes to the Lanczos kernel or is picked pixel by
 * pixel.
 */
#include "runtime/drawing/pixel_jobs.h"

#include <algorithm>
#include <cmath>

#include "runtime/render/fatal.h"

namespace orv::drawing {

std::vector<std::uint32_t> nearest_indices(std::int32_t first, std::int32_t end, double scale, std::uint32_t n) {
  std::vector<std::uint32_t> out;
  if (end <= first || n == 0) return out;
  out.reserve(static_cast<std::size_t>(end - first));
  for (std::int32_t i = first; i < end; ++i) {
    // Samples at the centre of the copy pixel: with scale 2 and n 2, indices 0 to 3 give 0, 0, 1,
    // 1. The clamp to n - 1 happens in double, before the cast, so a large quotient cannot
    // overflow the integer.
    const double v = std::floor((i + 0.5) / scale);
    out.push_back(v >= 0 ? static_cast<std::uint32_t>(std::min(v, static_cast<double>(n - 1))) : 0u);
  }
  return out;
}

void resample_band_job(const ResampleJob& job, const render::BandView& band,
                       std::span<const render::PlaneView> sources) {
  const PixelRect& a = job.area;
  const std::int32_t y0 = std::max(a.y0, band.y0), y1 = std::min(a.y1, band.y1);
  if (y0 >= y1) return;
  const std::uint32_t sw = job.source_width;
  const std::uint32_t* src = nullptr;
  std::uint64_t src_len = 0;
  std::uint32_t first_row = 0;
  if (job.source.private_rows) {
    src = job.source.rows.data();
    src_len = job.source.rows.size();
    first_row = job.source.first_row;
  } else {
    if (sources.empty() || sources[0].w != sw || sources[0].h != job.source_height) {
      render::render_fatal("resampling source does not match its tables");
    }
    src = sources[0].pixels;
    src_len = sources[0].len;
  }
  const auto row_of = [&](std::uint32_t r) {
    // With first_row above r the subtraction wraps, so the result counts only once the check on
    // the next line has passed.
    const std::uint64_t at = std::uint64_t{r - first_row} * sw;
    if (r < first_row || at + sw > src_len) render::render_fatal("resampling row outside its source");
    return src + at;
  };
  const auto width = static_cast<std::uint32_t>(a.x1 - a.x0);
  if (job.lanczos) {
    render::LanczosScratch scratch;
    for (std::int32_t y = y0; y < y1; ++y) {
      // The row tables start at the area's top and hold six entries per row: with a.y0 at 10, row
      // 12 uses entries 12 to 17.
      const std::size_t k = static_cast<std::size_t>(y - a.y0) * 6;
      std::array<const std::uint32_t*, 6> rows{};
      std::array<float, 6> weights{};
      for (std::size_t t = 0; t < 6; ++t) {
        rows[t] = row_of(job.rows.indices[k + t]);
        weights[t] = job.rows.weights[k + t];
      }
      render::lanczos_resample(rows, weights, job.columns, scratch, band.row(y) + a.x0, width);
    }
    return;
  }
  for (std::int32_t y = y0; y < y1; ++y) {
    const std::uint32_t* in = row_of(job.point_rows[static_cast<std::size_t>(y - a.y0)]);
    std::uint32_t* out = band.row(y) + a.x0;
    for (std::uint32_t j = 0; j < width; ++j) out[j] = in[job.point_columns[j]];
  }
}

}  // namespace orv::drawing
