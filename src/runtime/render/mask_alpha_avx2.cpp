#include <immintrin.h>

#include "runtime/render/mask_alpha_kernels.h"

namespace orv::render {

// Eight pixels a step: each channel times f = a + (a >> 7) of its mask pixel, shifted down by 8.
// f = 256 gives the channel back exactly, so the kept pixels need no case of their own.
std::size_t mask_alpha_rows_avx2(std::uint32_t* content, const std::uint32_t* mask, std::size_t n) noexcept {
  const __m256i zero = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(content + i));
    const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + i));
    const __m256i a = _mm256_srli_epi32(m, 24);
    const __m256i f = _mm256_add_epi32(a, _mm256_srli_epi32(a, 7));  // 0 .. 256, one per pixel
    // The channels as words: pixels 0, 1 (4, 5 in the upper lane) low, 2, 3 (6, 7) high; each
    // pixel's f repeated over its four words beside them.
    const __m256i f_lo = _mm256_unpacklo_epi32(f, f);
    const __m256i f_hi = _mm256_unpackhi_epi32(f, f);
    const __m256i w_lo = _mm256_or_si256(f_lo, _mm256_slli_epi32(f_lo, 16));
    const __m256i w_hi = _mm256_or_si256(f_hi, _mm256_slli_epi32(f_hi, 16));
    const __m256i r_lo = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(c, zero), w_lo), 8);
    const __m256i r_hi = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(c, zero), w_hi), 8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(content + i), _mm256_packus_epi16(r_lo, r_hi));
  }
  return i;
}

}  // namespace orv::render
