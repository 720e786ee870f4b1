/*
 * Copies rows of 32-bit pixels between planes, replacing or blending, and can force the written
 * alpha to 255. copy_row picks a vector or plain loop by row length, processor and switches;
 * rectangle copies and consecutive-column copies go through it, while scattered columns and the
 * channel copy work pixel by pixel. The vector loops have to match copy_row_scalar bit for bit, so
 * a change to the arithmetic must be made in blend_pixel, blend4 and blend_row_avx2 together. The
 * band functions cut a job to the band's rows and check their indices before reading pixels.
 */
#include "runtime/drawing/copy_rows.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "runtime/drawing/bitmap_store.h"
#include "runtime/render/fatal.h"
#include "runtime/startup/switches.h"

namespace orv::drawing {

// For example, source 0x80800000 blended over 0xFF0000FF has k = 256 - 128 = 128: alpha is 128 +
// 127 = 255, red 128 and blue 127, so 0xFF80007F is written.
void copy_row_scalar(const std::uint32_t* src, std::uint32_t* dst, std::size_t n, bool blend, bool opaque) noexcept {
  const std::uint32_t force = opaque ? 0xFF000000u : 0u;
  for (std::size_t k = 0; k < n; ++k) dst[k] = (blend ? blend_pixel(src[k], dst[k]) : src[k]) | force;
}

namespace {

#if defined(__SSE2__)
// Four pixels of the blend: every 16-bit lane d * (256 - a) >> 8, packed, plus s with saturation.
inline __m128i blend4(__m128i s, __m128i d) noexcept {
  // Sixteen bits per channel are enough: the largest product is 255 * 256 = 65280, so the low half
  // kept by mullo is the whole product. The shift must be the logical one, because products above
  // 32767 have the top bit set.
  const __m128i zero = _mm_setzero_si128();
  const __m128i k256 = _mm_set1_epi16(256);
  const __m128i s_lo = _mm_unpacklo_epi8(s, zero), s_hi = _mm_unpackhi_epi8(s, zero);
  // Selector 0xFF repeats lane 3 of each group of four, the source alpha, across that pixel's
  // lanes, so one multiply scales all four channels.
  __m128i a_lo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s_lo, 0xFF), 0xFF);
  __m128i a_hi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s_hi, 0xFF), 0xFF);
  a_lo = _mm_sub_epi16(k256, a_lo);
  a_hi = _mm_sub_epi16(k256, a_hi);
  const __m128i d_lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), a_lo), 8);
  const __m128i d_hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), a_hi), 8);
  // packus clamps nothing here, since the shifted lanes are at most 255; the saturating add does
  // the min(255, ...) of blend_pixel.
  return _mm_adds_epu8(s, _mm_packus_epi16(d_lo, d_hi));
}

// Four pixels at a time on 16-byte aligned destination addresses: four clear source pixels
// leave the destination alone, four opaque ones replace it, others blend.
void blend_row_sse2(const std::uint32_t* src, std::uint32_t* dst, std::size_t n, std::uint32_t force) noexcept {
  const __m128i alpha_mask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i forced = _mm_set1_epi32(static_cast<int>(force));
  std::size_t k = 0;
  // At most three pixels are needed to reach the 16-byte boundary that the aligned loads and
  // stores of the main loop require. The source may stay unaligned.
  for (; k < n && (reinterpret_cast<std::uintptr_t>(dst + k) & 15) != 0; ++k) dst[k] = blend_pixel(src[k], dst[k]) | force;
  for (; k + 4 <= n; k += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
    __m128i* p = reinterpret_cast<__m128i*>(dst + k);
    const int opaque = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, alpha_mask), alpha_mask));
    // This shortcut is exact: alpha 255 gives k = 1, and d * 1 >> 8 is 0 for every byte, so only
    // the source remains.
    if (opaque == 0xFFFF) {
      _mm_store_si128(p, _mm_or_si128(s, forced));
    } else if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, _mm_setzero_si128())) != 0xFFFF) {
      // The test above is on whole pixels, not on alpha alone: a source of 0x00200000 has alpha 0
      // but still adds 32 to the red.
      _mm_store_si128(p, _mm_or_si128(blend4(s, _mm_load_si128(p)), forced));
    } else if (force != 0) {
      // Clear source pixels still need a write when alpha is forced, or the old destination alpha
      // would stay.
      _mm_store_si128(p, _mm_or_si128(_mm_load_si128(p), forced));
    }
  }
  for (; k < n; ++k) dst[k] = blend_pixel(src[k], dst[k]) | force;
}
#endif

#if defined(__x86_64__)
// Eight pixels at a time, the same arithmetic in 256-bit lanes; only where the processor has AVX2
// and SWDM_NO_AVX2 is unset.
__attribute__((target("avx2"))) void blend_row_avx2(const std::uint32_t* src, std::uint32_t* dst, std::size_t n,
                                                    std::uint32_t force) noexcept {
  const __m256i alpha_mask = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i forced = _mm256_set1_epi32(static_cast<int>(force));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i k256 = _mm256_set1_epi16(256);
  std::size_t k = 0;
  // There is no alignment loop as in the SSE2 form, because the loads and stores here accept any
  // address.
  for (; k + 8 <= n; k += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + k));
    __m256i* p = reinterpret_cast<__m256i*>(dst + k);
    // The mask has one bit for each of the 32 bytes, so -1 means that all eight pixels matched.
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(s, alpha_mask), alpha_mask)) == -1) {
      _mm256_storeu_si256(p, _mm256_or_si256(s, forced));
      continue;
    }
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(s, zero)) == -1) {
      if (force != 0) _mm256_storeu_si256(p, _mm256_or_si256(_mm256_loadu_si256(p), forced));
      continue;
    }
    const __m256i d = _mm256_loadu_si256(p);
    // Unpacking and packing both work inside each 128-bit half, so the split order cancels out and
    // the pixels need no permute afterwards.
    const __m256i s_lo = _mm256_unpacklo_epi8(s, zero), s_hi = _mm256_unpackhi_epi8(s, zero);
    const __m256i a_lo = _mm256_sub_epi16(k256, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s_lo, 0xFF), 0xFF));
    const __m256i a_hi = _mm256_sub_epi16(k256, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s_hi, 0xFF), 0xFF));
    const __m256i d_lo = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), a_lo), 8);
    const __m256i d_hi = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), a_hi), 8);
    _mm256_storeu_si256(p, _mm256_or_si256(_mm256_adds_epu8(s, _mm256_packus_epi16(d_lo, d_hi)), forced));
  }
  for (; k < n; ++k) dst[k] = blend_pixel(src[k], dst[k]) | force;
}

// Replaces without blending and sets the alpha bits. copy_row calls it only with a nonzero force,
// as the plain copy is done by memmove.
__attribute__((target("avx2"))) void force_row_avx2(const std::uint32_t* src, std::uint32_t* dst, std::size_t n,
                                                    std::uint32_t force) noexcept {
  const __m256i forced = _mm256_set1_epi32(static_cast<int>(force));
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + k));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k), _mm256_or_si256(s, forced));
  }
  for (; k < n; ++k) dst[k] = src[k] | force;
}
#endif

}  // namespace

void copy_row(const std::uint32_t* src, std::uint32_t* dst, std::size_t n, bool blend, bool opaque) noexcept {
  if (n == 0) return;
  const std::uint32_t force = opaque ? 0xFF000000u : 0u;
  if (!blend) {
    if (force == 0) {
      // memmove lets the source and destination segments overlap, as when a bitmap is copied
      // within itself.
      std::memmove(dst, src, n * sizeof(std::uint32_t));
      return;
    }
#if defined(__x86_64__)
    // Below eight pixels the AVX2 loop body would not run once, so shorter rows go to the narrower
    // code.
    if (n >= 8 && startup::switches::use_avx2()) {
      force_row_avx2(src, dst, n, force);
      return;
    }
#endif
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128i forced = _mm_set1_epi32(static_cast<int>(force));
    for (; k + 4 <= n; k += 4) {
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), _mm_or_si128(s, forced));
    }
#endif
    for (; k < n; ++k) dst[k] = src[k] | force;
    return;
  }
#if defined(__x86_64__)
  if (n >= 8 && startup::switches::use_avx2()) {
    blend_row_avx2(src, dst, n, force);
    return;
  }
#endif
#if defined(__SSE2__)
  blend_row_sse2(src, dst, n, force);
#else
  copy_row_scalar(src, dst, n, true, opaque);
#endif
}

// Handles the half-open range [first_row, end_row), counted from the rectangle's top, so a caller
// can split one rectangle into separate ranges. Strides are in pixels, not bytes.
void copy_rect_rows(const RectRowsCopy& c, std::uint64_t first_row, std::uint64_t end_row) noexcept {
  for (std::uint64_t j = first_row; j < end_row; ++j) {
    copy_row(c.src + j * c.src_stride, c.dst + j * c.dst_stride, c.width, c.blend, c.opaque);
  }
}

// Intersects the copy with the band: with dest_y 10, five rows and a band of 12 to 20, rows 12 to
// 14 are written from rows[2] to rows[4]. The sums are 64-bit so that dest_y plus the row count
// can't overflow.
void copy_band_rows(const render::BandView& band, const render::PlaneView& src, const MappedRows& m) {
  const auto n_rows = static_cast<std::int64_t>(m.rows.size());
  const std::int64_t y0 = std::max<std::int64_t>(band.y0, m.dest_y);
  const std::int64_t y1 = std::min<std::int64_t>(band.y1, std::int64_t{m.dest_y} + n_rows);
  const std::size_t cols = m.columns.size();
  if (y0 >= y1 || cols == 0) return;
  // Only rows are clipped to the band. Columns must already fit its width, since a wider row would
  // run into the next one.
  if (m.dest_x < 0 || std::uint64_t(m.dest_x) + cols > band.w) render::render_fatal("mapped copy outside its target");
  const std::uint32_t force = m.opaque ? 0xFF000000u : 0u;
  for (std::int64_t y = y0; y < y1; ++y) {
    const std::uint32_t sy = m.rows[static_cast<std::size_t>(y - m.dest_y)];
    if (sy >= src.h) render::render_fatal("mapped copy row outside its source");
    const std::uint32_t* srow = src.pixels + std::uint64_t{sy} * src.w;
    std::uint32_t* drow = band.row(static_cast<std::int32_t>(y)) + m.dest_x;
    if (m.consecutive) {
      // With consecutive columns only columns[0] is read as an index, so checking its end covers
      // the whole run.
      if (std::uint64_t{m.columns[0]} + cols > src.w) render::render_fatal("mapped copy column outside its source");
      copy_row(srow + m.columns[0], drow, cols, m.blend, m.opaque);
      continue;
    }
    for (std::size_t j = 0; j < cols; ++j) {
      if (m.columns[j] >= src.w) render::render_fatal("mapped copy column outside its source");
      const std::uint32_t s = srow[m.columns[j]];
      drow[j] = (m.blend ? blend_pixel(s, drow[j]) : s) | force;
    }
  }
}

// The closure shares ownership of the index tables, so they live as long as the body does. The
// body needs at least one source plane.
render::OpBody mapped_copy_body(std::shared_ptr<const MappedRows> m) {
  return [m = std::move(m)](const render::BandView& band, std::span<const render::PlaneView> sources) {
    copy_band_rows(band, sources[0], *m);
  };
}

// The swap is done on straight colours because premultiplied ones depend on alpha. With value 0x80
// and dst_shift 8, straight 0xFF102030 becomes 0xFF108030; with dst_shift 24 the final premultiply
// rescales the colours to the new alpha.
std::uint32_t channel_pixel(std::uint32_t s, std::uint32_t d, std::uint32_t src_shift,
                            std::uint32_t dst_shift) noexcept {
  const std::uint32_t value = (unpremultiply_argb(s) >> src_shift) & 0xFF;
  const std::uint32_t straight = unpremultiply_argb(d);
  return premultiply_argb((straight & ~(0xFFu << dst_shift)) | value << dst_shift);
}

// Clips the rectangle's rows to the band but not its columns, which must fit both planes.
void copy_channel_band_job(const render::BandView& band, std::span<const render::PlaneView> sources,
                           const ChannelCopy& c) {
  const render::PlaneView& src = sources[0];
  const std::int32_t y0 = std::max(band.y0, c.y0), y1 = std::min(band.y1, c.y1);
  for (std::int32_t y = y0; y < y1; ++y) {
    // The offset is source minus destination: a rectangle at y 10 read from source row 4 has
    // sy_off -6, so row 10 reads row 4.
    const std::int64_t sy = std::int64_t{y} + c.sy_off;
    if (sy < 0 || sy >= src.h || c.x0 < 0 || std::uint64_t(c.x1) > band.w ||
        std::int64_t{c.x0} + c.sx_off < 0 || std::int64_t{c.x1} + c.sx_off > src.w) {
      render::render_fatal("channel copy outside its planes");
    }
    const std::uint32_t* srow = src.pixels + static_cast<std::uint64_t>(sy) * src.w;
    std::uint32_t* drow = band.row(y);
    for (std::int32_t x = c.x0; x < c.x1; ++x) drow[x] = channel_pixel(srow[x + c.sx_off], drow[x], c.src_shift, c.dst_shift);
  }
}

}  // namespace orv::drawing
