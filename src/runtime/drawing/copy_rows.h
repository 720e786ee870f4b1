#pragma once

// The pixel bodies of copyPixels and copyChannel: the copy row rule over one row, the rows of
// a rectangle run at once, the index-mapped copy a WorkQueue band runs behind busy planes, and
// the channel copy.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "runtime/render/plane_batch.h"

namespace orv::drawing {

// The copy row rule for n premultiplied pixels. Without blend the source replaces the
// destination; with blend, k = 256 - source alpha and every channel (alpha included) becomes
// min(255, s + ((d * k) >> 8)). On an opaque destination the written alpha is 255.
void copy_row(const std::uint32_t* src, std::uint32_t* dst, std::size_t n, bool blend, bool opaque) noexcept;
// The same, one pixel at a time: the reference of the vector form.
void copy_row_scalar(const std::uint32_t* src, std::uint32_t* dst, std::size_t n, bool blend, bool opaque) noexcept;
inline std::uint32_t blend_pixel(std::uint32_t s, std::uint32_t d) noexcept {
  const std::uint32_t k = 256 - (s >> 24);
  std::uint32_t out = 0;
  for (std::uint32_t shift = 0; shift < 32; shift += 8) {
    const std::uint32_t c = ((s >> shift) & 0xFF) + ((((d >> shift) & 0xFF) * k) >> 8);
    out |= (c > 255 ? 255 : c) << shift;
  }
  return out;
}

// Rows of a rectangle copied at once: row j of the source segment onto row j of the
// destination segment.
struct RectRowsCopy {
  const std::uint32_t* src = nullptr;  // the rectangle's first source pixel
  std::uint64_t src_stride = 0;
  std::uint32_t* dst = nullptr;  // its first destination pixel
  std::uint64_t dst_stride = 0;
  std::size_t width = 0;
  bool blend = false;
  bool opaque = false;
};
void copy_rect_rows(const RectRowsCopy& c, std::uint64_t first_row, std::uint64_t end_row) noexcept;

// An index-mapped copy: destination pixel (dest_x + j, dest_y + i) takes source pixel
// (columns[j], rows[i]), or (columns[0] + j, rows[i]) when the columns are consecutive.
struct MappedRows {
  std::vector<std::uint32_t> columns;
  std::vector<std::uint32_t> rows;
  std::int32_t dest_x = 0, dest_y = 0;
  bool consecutive = false;
  bool blend = false;
  bool opaque = false;
};
// The band's rows of the copy, reading the first source.
void copy_band_rows(const render::BandView& band, const render::PlaneView& src, const MappedRows& m);
// The WorkQueue body of such a copy.
render::OpBody mapped_copy_body(std::shared_ptr<const MappedRows> m);

// copyChannel behind busy planes: over the destination rectangle, the source channel (at the
// same position moved by (sx - dx, sy - dy)) replaces the destination channel.
struct ChannelCopy {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // destination rectangle
  std::int32_t sx_off = 0, sy_off = 0;          // source minus destination
  std::uint32_t src_shift = 0, dst_shift = 0;   // 16 red, 8 green, 0 blue, 24 alpha
};
// One pixel of the channel copy: both un-premultiplied, the channel replaced, premultiplied.
std::uint32_t channel_pixel(std::uint32_t s, std::uint32_t d, std::uint32_t src_shift, std::uint32_t dst_shift) noexcept;
void copy_channel_band_job(const render::BandView& band, std::span<const render::PlaneView> sources,
                           const ChannelCopy& c);

}  // namespace orv::drawing
