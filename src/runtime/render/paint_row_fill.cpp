#include "runtime/render/paint_row_fill.h"

#include "runtime/render/fill.h"
#include "runtime/startup/switches.h"

namespace orv::render {

// Runs from 512 pixels on go to the string store, which beats vector stores there; shorter
// runs that hold a 32-byte store go to the AVX2 form where the processor has it.
void fill_row(std::uint32_t* dst, std::int32_t n, std::uint32_t color) {
  static const bool avx2 = startup::switches::use_avx2();
  if (avx2 && n >= 8 && n < 512) {
    fill_row_avx2(dst, n, color);
    return;
  }
  if (n > 0) fill_pixels(dst, static_cast<std::uint64_t>(n), color);
}

}  // namespace orv::render
