/*
 * Cuts a rectangle of target pixels into bands of whole rows and calls a row callback for each
 * row. Small rectangles, and calls made from inside a pixel job, run on the calling thread; the
 * others go to the render pool, where bands may run at the same time.
 */
#include "runtime/render/rect_bands.h"

#include <algorithm>

#include "platform/threads.h"

namespace orv::render {

namespace {

constexpr std::int64_t kInlinePixels = 16383;
constexpr std::int64_t kBandPixels = 32768;

}  // namespace

RectBandPlan plan_rect_bands(std::int64_t width, std::int64_t height, bool inside_pixel_job) noexcept {
  const std::int64_t w = std::max<std::int64_t>(0, width);
  const std::int64_t h = std::max<std::int64_t>(0, height);
  if (w * h <= kInlinePixels || inside_pixel_job) return {h, 1};
  // w is at least 1 here, as an empty area returned above. A 1000 x 100 rectangle gets 32 rows a
  // band and 4 bands, the last of 4 rows.
  const std::int64_t rows = std::max<std::int64_t>(1, kBandPixels / w);
  if (rows >= h) return {h, 1};
  return {rows, (h + rows - 1) / rows};
}

void par_for_rect_bands(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                        const TargetView& target, RectRowFn row_fn) noexcept {
  // Widened before subtracting, so that far apart int32 corners cannot overflow.
  const std::int64_t w = std::max<std::int64_t>(0, std::int64_t{x1} - x0);
  const std::int64_t h = std::max<std::int64_t>(0, std::int64_t{y1} - y0);
  if (w == 0 || h == 0 || target.length == 0) return;
  const auto count = static_cast<std::int32_t>(w);
  auto run_rows = [&](std::uint64_t first, std::uint64_t end) {
    for (std::uint64_t r = first; r < end; ++r) {
      const auto y = static_cast<std::int32_t>(y0 + static_cast<std::int64_t>(r));
      row_fn(y, target.at(x0, y), count);
    }
  };
  const RectBandPlan plan = plan_rect_bands(w, h, inside_pixel_job());
  // A caller held to one processor would only share it with the workers it wakes.
  if (plan.bands <= 1 || platform::allowed_processor_count() == 1) {
    run_rows(0, static_cast<std::uint64_t>(h));
    return;
  }
  par_for_chunks(global_render_pool(), static_cast<std::uint64_t>(h),
                 static_cast<std::uint64_t>(plan.rows_per_band), run_rows);
}

}  // namespace orv::render
