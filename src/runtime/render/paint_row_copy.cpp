/*
 * Copies pixel rows in blocks, with the AVX2 or SSE2 form chosen on the first copy_pixels call and
 * kept for later ones.
 */
#include "runtime/render/paint_row_copy.h"

#include <emmintrin.h>

#include "runtime/startup/switches.h"

namespace orv::render {

void copy_pixels_scalar(std::uint32_t* dst, const std::uint32_t* src, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) dst[i] = src[i];
}

void copy_pixels_sse2(std::uint32_t* dst, const std::uint32_t* src, std::int32_t n) {
  std::int32_t i = 0;
  for (; i + 4 <= n; i += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
  // The zero to three pixels left over: n = 10 leaves two, from i = 8.
  copy_pixels_scalar(dst + i, src + i, n - i);
}

void copy_pixels(std::uint32_t* dst, const std::uint32_t* src, std::int32_t n) {
  static const auto copy = startup::switches::use_avx2() ? copy_pixels_avx2 : copy_pixels_sse2;
  copy(dst, src, n);
}

}  // namespace orv::render
