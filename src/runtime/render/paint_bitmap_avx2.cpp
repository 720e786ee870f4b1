/*
 * Samples runs of bitmap pixels eight at a time, and sums six-by-six Lanczos taps, in AVX2
 * registers. The two row samplers step 16.16 positions in signed 32-bit lanes, so the whole run
 * must be known to fit beforehand; they write whole steps only and leave a shorter tail untouched.
 * The Lanczos functions take taps and weights already worked out and hand back four unrounded
 * float totals a pixel. Their additions keep tap and row order, because regrouping
 * single-precision sums can change the last bits.
 */
#include <immintrin.h>

#include "runtime/render/paint_bitmap_rows.h"

namespace orv::render {
namespace {

// Pixels k and k + 4 of an eight-pixel step (k = 0..3): their 16-bit channels, each tap pair
// interleaved, weighed by the pair of weights held in the 32-bit lanes of `w`.
template <int K>
__m256i weigh_pairs(__m256i lo, __m256i hi, __m256i w) {
  const __m256i zero = _mm256_setzero_si256();
  // Unpacking works inside each 128-bit half, so `lo` holds the tap pairs of pixels 0, 1, 4 and 5
  // and `hi` those of 2, 3, 6 and 7. K = 2 thus takes the lower part of `hi`: pixels 2 and 6.
  const __m256i half = K < 2 ? lo : hi;
  const __m256i q = (K & 1) == 0 ? _mm256_unpacklo_epi8(half, zero) : _mm256_unpackhi_epi8(half, zero);
  // K * 0x55 repeats the two-bit index K four times (K = 2 gives 0xAA), spreading one pixel's
  // weight pair over its four channels. The pair adds up to 256, so a channel reaches at most 255
  // * 256 = 65280.
  return _mm256_madd_epi16(q, _mm256_shuffle_epi32(w, K * 0x55));
}

// Mixes the two horizontal sums vertically. No bits are dropped before the final shift, so each
// channel is truncated once; the largest sum, 65280 * 256, fits a 32-bit lane.
template <int K>
__m256i blend_rows(__m256i tlo, __m256i thi, __m256i blo, __m256i bhi, __m256i wx, __m256i wy0, __m256i wy1) {
  const __m256i top = weigh_pairs<K>(tlo, thi, wx);
  const __m256i bottom = weigh_pairs<K>(blo, bhi, wx);
  const __m256i sum = _mm256_add_epi32(_mm256_mullo_epi32(top, _mm256_shuffle_epi32(wy0, K * 0x55)),
                                       _mm256_mullo_epi32(bottom, _mm256_shuffle_epi32(wy1, K * 0x55)));
  return _mm256_srli_epi32(sum, 16);
}

}  // namespace

void nearest_row_clamped_avx2(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, FixedStep s,
                              std::int32_t n, std::uint32_t* out) noexcept {
  const auto* base = reinterpret_cast<const int*>(pixels);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const auto du = static_cast<std::int32_t>(s.du), dv = static_cast<std::int32_t>(s.dv);
  __m256i u = _mm256_add_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(s.u)),
                               _mm256_mullo_epi32(lane, _mm256_set1_epi32(du)));
  __m256i v = _mm256_add_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(s.v)),
                               _mm256_mullo_epi32(lane, _mm256_set1_epi32(dv)));
  // With |du| below 2^26 this stays below 2^29, so even the advance after the last pixel remains
  // inside a signed lane.
  const __m256i step_u = _mm256_set1_epi32(8 * du), step_v = _mm256_set1_epi32(8 * dv);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i last_col = _mm256_set1_epi32(static_cast<std::int32_t>(w) - 1);
  const __m256i last_row = _mm256_set1_epi32(static_cast<std::int32_t>(h) - 1);
  const __m256i stride = _mm256_set1_epi32(static_cast<std::int32_t>(w));
  for (std::int32_t i = 0; i + 8 <= n; i += 8) {
    const __m256i c = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(u, 16), zero), last_col);
    const __m256i r = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(v, 16), zero), last_row);
    // w and h below 2^15 keep row * w + column below 2^30, as the gather reads its indices as
    // signed.
    const __m256i px = _mm256_i32gather_epi32(base, _mm256_add_epi32(_mm256_mullo_epi32(r, stride), c), 4);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), px);
    u = _mm256_add_epi32(u, step_u);
    v = _mm256_add_epi32(v, step_v);
  }
}

void bilinear_row_clamped_avx2(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, FixedStep s,
                               std::int32_t n, std::uint32_t* out) noexcept {
  const auto* base = reinterpret_cast<const int*>(pixels);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const auto du = static_cast<std::int32_t>(s.du), dv = static_cast<std::int32_t>(s.dv);
  // The half pixel comes off in 64 bits before narrowing, so the whole part names the pixel whose
  // centre lies at or before the point. U = 0x2C000 (2.75) becomes 0x24000: column 2 with fx = 64,
  // a quarter of the way to column 3.
  __m256i u = _mm256_add_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(s.u - 0x8000)),
                               _mm256_mullo_epi32(lane, _mm256_set1_epi32(du)));
  __m256i v = _mm256_add_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(s.v - 0x8000)),
                               _mm256_mullo_epi32(lane, _mm256_set1_epi32(dv)));
  const __m256i step_u = _mm256_set1_epi32(8 * du), step_v = _mm256_set1_epi32(8 * dv);
  const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
  const __m256i last_col = _mm256_set1_epi32(static_cast<std::int32_t>(w) - 1);
  const __m256i last_row = _mm256_set1_epi32(static_cast<std::int32_t>(h) - 1);
  const __m256i stride = _mm256_set1_epi32(static_cast<std::int32_t>(w));
  const __m256i full = _mm256_set1_epi32(256), low = _mm256_set1_epi32(0xFF);
  const auto clamp = [&](__m256i x, __m256i hi) { return _mm256_min_epi32(_mm256_max_epi32(x, zero), hi); };
  // Writes eight pixels and advances u and v, so calls must follow the output order.
  const auto eight = [&](std::uint32_t* to) {
    const __m256i c = _mm256_srai_epi32(u, 16), r = _mm256_srai_epi32(v, 16);
    const __m256i fx = _mm256_and_si256(_mm256_srai_epi32(u, 8), low);
    const __m256i fy = _mm256_and_si256(_mm256_srai_epi32(v, 8), low);
    // Each neighbour is clamped on its own: at c = -1 both become column 0 and at c = w - 1 both
    // are the last column, so the weights mix a pixel with itself.
    const __m256i c0 = clamp(c, last_col), c1 = clamp(_mm256_add_epi32(c, one), last_col);
    const __m256i o0 = _mm256_mullo_epi32(clamp(r, last_row), stride);
    const __m256i o1 = _mm256_mullo_epi32(clamp(_mm256_add_epi32(r, one), last_row), stride);
    const __m256i p00 = _mm256_i32gather_epi32(base, _mm256_add_epi32(o0, c0), 4);
    const __m256i p10 = _mm256_i32gather_epi32(base, _mm256_add_epi32(o0, c1), 4);
    const __m256i p01 = _mm256_i32gather_epi32(base, _mm256_add_epi32(o1, c0), 4);
    const __m256i p11 = _mm256_i32gather_epi32(base, _mm256_add_epi32(o1, c1), 4);
    // (256 - fx, fx) in each lane's 16-bit halves, matching the interleaved taps.
    const __m256i wx = _mm256_or_si256(_mm256_sub_epi32(full, fx), _mm256_slli_epi32(fx, 16));
    const __m256i wy0 = _mm256_sub_epi32(full, fy);
    const __m256i tlo = _mm256_unpacklo_epi8(p00, p10), thi = _mm256_unpackhi_epi8(p00, p10);
    const __m256i blo = _mm256_unpacklo_epi8(p01, p11), bhi = _mm256_unpackhi_epi8(p01, p11);
    const __m256i r0 = blend_rows<0>(tlo, thi, blo, bhi, wx, wy0, fy);
    const __m256i r1 = blend_rows<1>(tlo, thi, blo, bhi, wx, wy0, fy);
    const __m256i r2 = blend_rows<2>(tlo, thi, blo, bhi, wx, wy0, fy);
    const __m256i r3 = blend_rows<3>(tlo, thi, blo, bhi, wx, wy0, fy);
    // r0 to r3 hold pixels (0, 4), (1, 5), (2, 6) and (3, 7), and the packs work inside 128-bit
    // halves, so the result is in order without a permute. Values are at most 255, so saturation
    // changes nothing.
    const __m256i packed = _mm256_packus_epi16(_mm256_packus_epi32(r0, r1), _mm256_packus_epi32(r2, r3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), packed);
    u = _mm256_add_epi32(u, step_u);
    v = _mm256_add_epi32(v, step_v);
  };
  for (std::int32_t i = 0; i + 16 <= n; i += 16) {
    eight(out + i);
    eight(out + i + 8);
  }
}

void lanczos_fixed_rows_avx2(const float* paired, std::size_t columns, std::size_t first, const float* wx,
                             const float* wy, float* out) noexcept {
  __m256 pair[3];
  for (std::size_t q = 0; q < 3; ++q) {
    __m256 s = _mm256_setzero_ps();
    // A column takes eight floats: with columns = 10, first = 2 and q = 1, reading starts at float
    // (10 + 2) * 8 = 96.
    const float* at = paired + (q * columns + first) * 8;
    for (std::size_t k = 0; k < 6; ++k, at += 8) s = _mm256_add_ps(s, _mm256_mul_ps(_mm256_loadu_ps(at), _mm256_set1_ps(wx[k])));
    pair[q] = s;
  }
  // Lower halves hold rows 0 to 2 and upper halves rows 3 to 5; this listing restores row order
  // for the weighted sum.
  const __m128 sums[6] = {_mm256_castps256_ps128(pair[0]),   _mm256_castps256_ps128(pair[1]),
                          _mm256_castps256_ps128(pair[2]),   _mm256_extractf128_ps(pair[0], 1),
                          _mm256_extractf128_ps(pair[1], 1), _mm256_extractf128_ps(pair[2], 1)};
  __m128 total = _mm_setzero_ps();
  for (std::size_t j = 0; j < 6; ++j) total = _mm_add_ps(total, _mm_mul_ps(sums[j], _mm_set1_ps(wy[j])));
  _mm_storeu_ps(out, total);
}

// The four pixels share the six rows and `wy`, but each has its own first column and column
// weights. Their independent sums take turns, so an addition need not wait for the one just before
// it.
void lanczos_fixed_rows4_avx2(const float* paired, std::size_t columns, const std::size_t* firsts, const float* wx,
                              const float* wy, float* out) noexcept {
  __m256 pair[4][3];
  for (std::size_t q = 0; q < 3; ++q) {
    const float* at[4];
    for (int p = 0; p < 4; ++p) {
      at[p] = paired + (q * columns + firsts[p]) * 8;
      pair[p][q] = _mm256_setzero_ps();
    }
    for (std::size_t k = 0; k < 6; ++k) {
      for (int p = 0; p < 4; ++p)
        pair[p][q] = _mm256_add_ps(pair[p][q], _mm256_mul_ps(_mm256_loadu_ps(at[p] + 8 * k), _mm256_set1_ps(wx[6 * p + k])));
    }
  }
  __m128 total[4];
  for (int p = 0; p < 4; ++p) total[p] = _mm_setzero_ps();
  for (std::size_t j = 0; j < 6; ++j) {
    const __m128 w = _mm_set1_ps(wy[j]);
    for (int p = 0; p < 4; ++p) {
      const __m256 s = pair[p][j % 3];
      const __m128 row = j < 3 ? _mm256_castps256_ps128(s) : _mm256_extractf128_ps(s, 1);
      total[p] = _mm_add_ps(total[p], _mm_mul_ps(row, w));
    }
  }
  for (int p = 0; p < 4; ++p) _mm_storeu_ps(out + 4 * p, total[p]);
}

void lanczos_sum2_avx2(const std::uint32_t* const* rows, const std::size_t* cols, const float* wx, const float* wy,
                       float* out) noexcept {
  __m256 sums[6];
  for (__m256& s : sums) s = _mm256_setzero_ps();
  // Taps run in the outer loop, yet each row's sum still receives its products in column order.
  // Pixel 0 keeps to the lower half of the registers and pixel 1 to the upper.
  for (int k = 0; k < 6; ++k) {
    const __m256 wk = _mm256_set_m128(_mm_set1_ps(wx[6 + k]), _mm_set1_ps(wx[k]));
    for (int j = 0; j < 6; ++j) {
      const __m128i two = _mm_insert_epi32(_mm_cvtsi32_si128(static_cast<int>(rows[j][cols[k]])),
                                           static_cast<int>(rows[6 + j][cols[6 + k]]), 1);
      sums[j] = _mm256_add_ps(sums[j], _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(two)), wk));
    }
  }
  __m256 total = _mm256_setzero_ps();
  for (int j = 0; j < 6; ++j)
    total = _mm256_add_ps(total, _mm256_mul_ps(sums[j], _mm256_set_m128(_mm_set1_ps(wy[6 + j]), _mm_set1_ps(wy[j]))));
  _mm256_storeu_ps(out, total);
}

}  // namespace orv::render
