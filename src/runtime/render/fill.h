#pragma once

#include <cstdint>

namespace orv::render {

// Sets n pixels to one colour. Long runs use the processor's string store, which fills as fast
// as memset does; its start-up cost is not worth it for short runs.
inline void fill_pixels(std::uint32_t* p, std::uint64_t n, std::uint32_t color) noexcept {
#if defined(__x86_64__)
  if (n >= 512) {
    asm volatile("rep stosl" : "+D"(p), "+c"(n) : "a"(color) : "memory");
    return;
  }
#endif
  for (std::uint64_t i = 0; i < n; ++i) p[i] = color;
}

}  // namespace orv::render
