#include <immintrin.h>

#include "runtime/render/mips.h"

namespace orv::render {

void average_row_pairs_avx2(const std::uint32_t* row0, std::size_t len0, const std::uint32_t* row1, std::size_t len1,
                            std::uint32_t* out, std::size_t n) noexcept {
  n = std::min(n, std::min(len0, len1) / 2);
  const __m256i mask = _mm256_set1_epi32(0x00FF00FF);
  const __m256i round = _mm256_set1_epi32(0x00020002);
  const __m256i even = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // Sixteen source pixels of each row; pairs split into even and odd columns.
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + 2 * i));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + 2 * i + 8));
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + 2 * i));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + 2 * i + 8));
    const __m256i pa0 = _mm256_permutevar8x32_epi32(a0, even), pa1 = _mm256_permutevar8x32_epi32(a1, even);
    const __m256i pb0 = _mm256_permutevar8x32_epi32(b0, even), pb1 = _mm256_permutevar8x32_epi32(b1, even);
    const __m256i ea = _mm256_permute2x128_si256(pa0, pa1, 0x20), oa = _mm256_permute2x128_si256(pa0, pa1, 0x31);
    const __m256i eb = _mm256_permute2x128_si256(pb0, pb1, 0x20), ob = _mm256_permute2x128_si256(pb0, pb1, 0x31);
    __m256i rb = _mm256_add_epi32(_mm256_and_si256(ea, mask), _mm256_and_si256(oa, mask));
    rb = _mm256_add_epi32(rb, _mm256_add_epi32(_mm256_and_si256(eb, mask), _mm256_and_si256(ob, mask)));
    rb = _mm256_and_si256(_mm256_srli_epi32(_mm256_add_epi32(rb, round), 2), mask);
    __m256i ag = _mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(ea, 8), mask),
                                  _mm256_and_si256(_mm256_srli_epi32(oa, 8), mask));
    ag = _mm256_add_epi32(ag, _mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(eb, 8), mask),
                                               _mm256_and_si256(_mm256_srli_epi32(ob, 8), mask)));
    ag = _mm256_and_si256(_mm256_slli_epi32(_mm256_srli_epi32(_mm256_add_epi32(ag, round), 2), 8),
                          _mm256_set1_epi32(static_cast<int>(0xFF00FF00u)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_or_si256(rb, ag));
  }
  if (i < n) average_row_pairs(row0 + 2 * i, len0 - 2 * i, row1 + 2 * i, len1 - 2 * i, out + i, n - i);
}

}  // namespace orv::render
