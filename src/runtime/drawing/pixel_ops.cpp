#include "runtime/drawing/pixel_ops.h"

#include <algorithm>
#include <cstring>

#include "runtime/drawing/lazy_ops.h"
#include "runtime/drawing/library_pixels.h"
#include "runtime/render/plane_batch_ops.h"

namespace orv::drawing {

namespace {

render::FillOp fill_op(PixelRect r, std::uint32_t color) { return {r.y0, r.y1, r.x0, r.x1, color}; }

}  // namespace

void queue_fill_job(std::uint32_t color, render::PlaneBuffer& plane, std::uint32_t w, std::uint32_t h, PixelRect r,
                    bool urgent) {
  if (r.empty()) return;
  const auto iw = static_cast<std::int32_t>(w), ih = static_cast<std::int32_t>(h);
  if (r.x0 <= 0 && r.y0 <= 0 && r.x1 >= iw && r.y1 >= ih) render::detach_plane(plane);
  const render::FillOp op = fill_op(r, color);
  const std::uint64_t cost = static_cast<std::uint64_t>(r.x1 - r.x0) * static_cast<std::uint64_t>(r.y1 - r.y0);
  render::queue_batch_op(plane, w, h, {}, cost, urgent,
                         [op](const render::BandView& band, std::span<const render::PlaneView>) {
                           render::fill_rect_rows(band, op);
                         });
}

void fill_rect_pixels(BitmapStore& s, PixelRect r, std::uint32_t color) {
  if (s.lazy != 0 && !lazy_modes().verify) return;
  if (r.empty()) return;
  ensure_library_pixels(s);
  if (render::plane_has_pending_work(s.plane.pending)) {
    s.clear_tiles.reset();
    queue_fill_job(color, s.plane, s.width, s.height, r, true);
    return;
  }
  render::wait_plane_idle(s.plane);
  const render::BandView all{s.plane.v.data(), s.plane.v.size(), s.width, s.height, 0,
                             static_cast<std::int32_t>(s.height)};
  render::fill_rect_rows(all, fill_op(r, color));
  unmark_clear_tiles(s, r);
}

void clone_band_job(const render::BandView& band, std::span<const render::PlaneView> sources) {
  const render::PlaneView& src = sources[0];
  const std::uint64_t first = static_cast<std::uint64_t>(band.y0) * src.w;
  std::memcpy(band.pixels, src.pixels + first, band.len * sizeof(std::uint32_t));
}

render::PlaneBuffer clone_plane(render::PlaneBuffer& source, std::uint32_t w, std::uint32_t h) {
  const std::uint64_t n = std::uint64_t{w} * h;
  if (!render::plane_has_pending_work(source.pending)) {
    render::wait_plane_writers(source);
    return render::PlaneBuffer{render::PixelVector(source.v.begin(), source.v.begin() + static_cast<std::ptrdiff_t>(n))};
  }
  render::PlaneBuffer copy{render::PixelVector(n, 0)};
  const render::PlaneRef ref{&source, w, h};
  render::queue_batch_op(copy, w, h, std::span<const render::PlaneRef>(&ref, 1), n, false, &clone_band_job);
  return copy;
}

}  // namespace orv::drawing
