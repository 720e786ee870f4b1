#include <immintrin.h>

#include <cstdint>

#include "runtime/render/mips.h"

namespace orv::render {

void average_row_pairs_avx2(const std::uint32_t* row0, std::size_t len0, const std::uint32_t* row1, std::size_t len1,
                            std::uint32_t* out, std::size_t n) noexcept {
  n = std::min(n, std::min(len0, len1) / 2);
  const __m256i mask = _mm256_set1_epi32(0x00FF00FF);
  const __m256i round_rb = _mm256_set1_epi32(0x00020002);
  const __m256i round_ag = _mm256_set1_epi32(0x00800080);
  const __m256i high = _mm256_set1_epi32(static_cast<int>(0xFF00FF00u));
  // Four outputs from eight pixels of each row: each 64-bit lane holds a pixel pair, whose
  // paired-channel sums meet in the lane's low half.
  const auto four = [&](const std::uint32_t* p0, const std::uint32_t* p1) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p0));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p1));
    __m256i rb = _mm256_add_epi32(_mm256_and_si256(a, mask), _mm256_and_si256(b, mask));
    __m256i ag = _mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(a, 8), mask),
                                  _mm256_and_si256(_mm256_srli_epi32(b, 8), mask));
    rb = _mm256_add_epi32(rb, _mm256_srli_epi64(rb, 32));
    ag = _mm256_add_epi32(ag, _mm256_srli_epi64(ag, 32));
    rb = _mm256_and_si256(_mm256_srli_epi32(_mm256_add_epi32(rb, round_rb), 2), mask);
    ag = _mm256_and_si256(_mm256_add_epi32(_mm256_slli_epi32(ag, 6), round_ag), high);
    return _mm256_castsi256_ps(_mm256_or_si256(rb, ag));
  };
  // Each step takes one cache line of each row. The lines 16 KiB further on are asked for
  // ahead: the processor's own prefetch stops at page ends, and for a plane's rows in sequence
  // that distance reaches the next row pair of planes up to 2048 wide. A hint never faults.
  constexpr std::uintptr_t kAhead = 4096 * sizeof(std::uint32_t);
  const auto ahead = [](const std::uint32_t* p) {
    return reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(p) + kAhead);
  };
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    _mm_prefetch(ahead(row0 + 2 * i), _MM_HINT_T0);
    _mm_prefetch(ahead(row1 + 2 * i), _MM_HINT_T0);
    const __m256 lo = four(row0 + 2 * i, row1 + 2 * i), hi = four(row0 + 2 * i + 8, row1 + 2 * i + 8);
    // The low halves of the lanes, back in order.
    const __m256i packed = _mm256_castps_si256(_mm256_shuffle_ps(lo, hi, 0x88));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(packed, 0xD8));
  }
  if (i < n) average_row_pairs(row0 + 2 * i, len0 - 2 * i, row1 + 2 * i, len1 - 2 * i, out + i, n - i);
}

}  // namespace orv::render
