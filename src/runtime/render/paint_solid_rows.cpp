#include "runtime/render/paint_solid_rows.h"

#include <smmintrin.h>

#include <cstddef>

#include "runtime/render/composite.h"

namespace orv::render {

void solid_over_row_scalar(std::uint32_t color, std::uint32_t* dst, std::int32_t n, const float* coverage) {
  const bool opaque = pixel_alpha(color) == 255;
  for (std::int32_t i = 0; i < n; ++i) {
    const float k = coverage[i];
    if (!(k > 0.0f)) continue;
    // An opaque colour at full coverage is what source-over gives: a plain store.
    dst[i] = opaque && k >= 1.0f ? color : source_over(dst[i], scale_by_coverage(color, k));
  }
}

void solid_over_full_scalar(std::uint32_t color, std::uint32_t* dst, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) dst[i] = source_over(dst[i], color);
}

namespace {

// Two pixels in 16-bit lanes: s + div255((255 - Sa) * d), with s the source already scaled
// (Sa in lanes 3 and 7). The sum is saturated to 255 when packed.
inline __m128i over_pair(__m128i d16, __m128i s) {
  const __m128i c255 = _mm_set1_epi16(255), c128 = _mm_set1_epi16(128);
  const __m128i sa = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
  const __m128i t = _mm_add_epi16(_mm_mullo_epi16(d16, _mm_sub_epi16(c255, sa)), c128);
  return _mm_add_epi16(s, _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8));
}

}  // namespace

void solid_over_full(std::uint32_t color, std::uint32_t* dst, std::int32_t n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i s = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<std::int32_t>(color)), zero);
  std::int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    auto* p = reinterpret_cast<__m128i*>(dst + i);
    const __m128i d = _mm_loadu_si128(p);
    _mm_storeu_si128(p, _mm_packus_epi16(over_pair(_mm_unpacklo_epi8(d, zero), s), over_pair(_mm_unpackhi_epi8(d, zero), s)));
  }
  solid_over_full_scalar(color, dst + i, n - i);
}

// Four pixels a step in 16-bit lanes: c * m >> 8 for the scaled source (at most 255 * 256),
// then source-over. The last one to three pixels go through the same step, their missing lanes
// at coverage 0.
[[gnu::always_inline]] inline void over_row(std::uint32_t color, std::uint32_t* dst, std::int32_t n, const float* coverage) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i c16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<std::int32_t>(color)), zero);
  const __m128 one = _mm_set1_ps(1.0f), scale = _mm_set1_ps(256.0f);
  const auto over = [&](__m128i d16, __m128i m) { return over_pair(d16, _mm_srli_epi16(_mm_mullo_epi16(c16, m), 8)); };
  // The four pixels at p with their coverage k, or p itself when none is covered.
  const auto step = [&](__m128i d, __m128 k) {
    const __m128 inside = _mm_cmpgt_ps(k, _mm_setzero_ps());  // false for NaN
    const int mask = _mm_movemask_ps(inside);
    if (mask == 0) return d;
    // min(k, 1) * 256 truncated: 256 (the colour unscaled) from k = 1 on.
    const __m128i m32 = _mm_cvttps_epi32(_mm_mul_ps(_mm_min_ps(k, one), scale));
    const __m128i m16 = _mm_unpacklo_epi16(_mm_packs_epi32(m32, m32), _mm_packs_epi32(m32, m32));
    const __m128i lo = over(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi32(m16, m16));
    const __m128i hi = over(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi32(m16, m16));
    const __m128i out = _mm_packus_epi16(lo, hi);
    return mask == 0xF ? out : _mm_blendv_epi8(d, out, _mm_castps_si128(inside));
  };
  std::int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    auto* p = reinterpret_cast<__m128i*>(dst + i);
    const __m128 k = _mm_loadu_ps(coverage + i);
    if (_mm_movemask_ps(_mm_cmpgt_ps(k, _mm_setzero_ps())) == 0) continue;
    _mm_storeu_si128(p, step(_mm_loadu_si128(p), k));
  }
  // One, two or three pixels: loaded and stored as 32- and 64-bit pieces, the other lanes 0.
  switch (n - i) {
    case 1: {
      const __m128i d = _mm_cvtsi32_si128(static_cast<std::int32_t>(dst[i]));
      dst[i] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(step(d, _mm_load_ss(coverage + i))));
      break;
    }
    case 2: {
      const __m128i d = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst + i));
      const __m128 k = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(coverage + i)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), step(d, k));
      break;
    }
    case 3: {
      const __m128i d = _mm_insert_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst + i)),
                                         static_cast<std::int32_t>(dst[i + 2]), 2);
      const __m128 k = _mm_movelh_ps(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(coverage + i))),
                                     _mm_load_ss(coverage + i + 2));
      const __m128i out = step(d, k);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), out);
      dst[i + 2] = static_cast<std::uint32_t>(_mm_extract_epi32(out, 2));
      break;
    }
    default:
      break;
  }
}

void solid_over_row(std::uint32_t color, std::uint32_t* dst, std::int32_t n, const float* coverage) {
  over_row(color, dst, n, coverage);
}

void solid_over_rows(std::uint32_t color, std::uint32_t* dst, std::int32_t stride, std::int32_t n, const float* coverage,
                     std::int32_t rows) {
  for (std::int32_t k = 0; k < rows; ++k) over_row(color, dst + static_cast<std::ptrdiff_t>(stride) * k, n, coverage);
}

}  // namespace orv::render
