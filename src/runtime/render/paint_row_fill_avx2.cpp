#include <immintrin.h>

#include "runtime/render/paint_row_fill.h"

namespace orv::render {

void fill_row_avx2(std::uint32_t* dst, std::int32_t n, std::uint32_t color) {
  const __m256i v = _mm256_set1_epi32(static_cast<int>(color));
  std::int32_t i = 0;
  for (; i + 8 <= n; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), v);
  if (i != n) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + n - 8), v);
}

}  // namespace orv::render
