#include "runtime/render/paint_row_fill.h"

#include <cstddef>

#include "runtime/render/fill.h"
#include "runtime/startup/switches.h"

namespace orv::render {

// Runs from 512 pixels on go to the string store, which beats vector stores there; shorter
// runs that hold a 32-byte store go to the AVX2 form where the processor has it.
namespace {

bool avx2() {
  static const bool on = startup::switches::use_avx2();
  return on;
}

}  // namespace

void fill_row(std::uint32_t* dst, std::int32_t n, std::uint32_t color) {
  if (n >= 8 && n < 512 && avx2()) {
    fill_row_avx2(dst, n, color);
    return;
  }
  if (n > 0) fill_pixels(dst, static_cast<std::uint64_t>(n), color);
}

void fill_rows(std::uint32_t* dst, std::int32_t stride, std::int32_t n, std::int32_t rows, std::uint32_t color) {
  if (n >= 8 && n < 512 && avx2()) {
    fill_rows_avx2(dst, stride, n, rows, color);
    return;
  }
  for (std::int32_t k = 0; k < rows; ++k) fill_row(dst + static_cast<std::ptrdiff_t>(stride) * k, n, color);
}

}  // namespace orv::render
