#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orv::render {

// The reference: one pixel at a time.
inline void fill_pixels_scalar(std::uint32_t* p, std::uint64_t n, std::uint32_t color) noexcept {
  for (std::uint64_t i = 0; i < n; ++i) p[i] = color;
}

// Sets n pixels to one colour, the same pixels as fill_pixels_scalar. Long runs use the
// processor's string store, which fills as fast as memset does; its start-up cost is not worth
// it for short runs, which store four pixels at a time.
inline void fill_pixels(std::uint32_t* p, std::uint64_t n, std::uint32_t color) noexcept {
#if defined(__x86_64__)
  if (n >= 512) {
    asm volatile("rep stosl" : "+D"(p), "+c"(n) : "a"(color) : "memory");
    return;
  }
#endif
#if defined(__SSE2__)
  if (n >= 4) {
    const __m128i v = _mm_set1_epi32(static_cast<int>(color));
    std::uint64_t i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v);
    // The last four pixels, overlapping the stores before.
    if (i != n) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + n - 4), v);
    return;
  }
#endif
  fill_pixels_scalar(p, n, color);
}

}  // namespace orv::render
