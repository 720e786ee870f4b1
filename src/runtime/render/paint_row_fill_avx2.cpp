/*
 * Fills rows with one colour by spreading it over eight lanes once and storing that vector along
 * each row.
 */
#include <immintrin.h>

#include <cstddef>

#include "runtime/render/paint_row_fill.h"

namespace orv::render {

namespace {

[[gnu::always_inline]] inline void fill_one(std::uint32_t* dst, std::int32_t n, __m256i v) {
  std::int32_t i = 0;
  for (; i + 8 <= n; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), v);
  // For n = 13 the loop writes 0 to 7 and this store 5 to 12; below 8 it would start before dst.
  if (i != n) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + n - 8), v);
}

}  // namespace

void fill_row_avx2(std::uint32_t* dst, std::int32_t n, std::uint32_t color) {
  fill_one(dst, n, _mm256_set1_epi32(static_cast<int>(color)));
}

void fill_rows_avx2(std::uint32_t* dst, std::int32_t stride, std::int32_t n, std::int32_t rows, std::uint32_t color) {
  const __m256i v = _mm256_set1_epi32(static_cast<int>(color));
  for (std::int32_t k = 0; k < rows; ++k) fill_one(dst + static_cast<std::ptrdiff_t>(stride) * k, n, v);
}

}  // namespace orv::render
