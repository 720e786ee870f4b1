#include <immintrin.h>

#include "runtime/render/paint_row_copy.h"

namespace orv::render {

// From 8 pixels on the last store overlaps the ones before, which wrote the same values.
void copy_pixels_avx2(std::uint32_t* dst, const std::uint32_t* src, std::int32_t n) {
  if (n < 8) {
    copy_pixels_sse2(dst, src, n);
    return;
  }
  std::int32_t i = 0;
  for (; i + 8 <= n; i += 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)));
  if (i != n)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + n - 8),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + n - 8)));
}

}  // namespace orv::render
