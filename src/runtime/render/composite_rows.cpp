/*
 * Holds the plain one-pixel loops and binds each instruction set's five kernels into a constant
 * table. The loops apply the per-pixel rules one word at a time and also finish the rows of the
 * SSE4.1 kernels, which in turn finish those of the AVX2 kernels. composite_row_kernels chooses
 * between the two vector tables; the scalar table is handed out only by scalar_row_kernels.
 */
#include "runtime/render/composite_rows.h"

#include "runtime/render/composite.h"
#include "runtime/render/composite_rows_isa.h"
#include "runtime/startup/switches.h"

namespace orv::render {

namespace rows {

void over_scalar(std::uint32_t* dst, const std::uint32_t* src, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) dst[i] = source_over(dst[i], src[i]);
}

void add_scalar(std::uint32_t* dst, const std::uint32_t* src, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) dst[i] = add_pixels_saturating(dst[i], src[i]);
}

void multiply_scalar(std::uint32_t* dst, const std::uint32_t* src, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) dst[i] = multiply_pixel(dst[i], src[i]);
}

// A factor of 256 or more copies the row, because scale_destination skips the multiplication
// there.
void scale_scalar(std::uint32_t* out, const std::uint32_t* src, std::size_t n, std::uint32_t f) {
  for (std::size_t i = 0; i < n; ++i) out[i] = scale_destination(src[i], f);
}

void transform_scalar(std::uint32_t* out, const std::uint32_t* src, std::size_t n,
                      const RenderColorTransform& ct) {
  for (std::size_t i = 0; i < n; ++i) out[i] = transform_pixel_general(src[i], ct);
}

// Both bounds are inclusive. At the limit a multiplier times a channel is 65536 * 255 = 16711680,
// well inside a signed 32-bit lane. One field outside the range sends the whole row to
// transform_scalar.
bool transform_fits_lanes(const RenderColorTransform& ct) {
  for (std::int32_t v : {ct.mul_r, ct.mul_g, ct.mul_b, ct.mul_a, ct.off_r, ct.off_g, ct.off_b,
                         ct.off_a}) {
    if (v < -65536 || v > 65536) return false;
  }
  return true;
}

}  // namespace rows

const CompositeRowKernels& scalar_row_kernels() {
  static constexpr CompositeRowKernels kernels{rows::over_scalar, rows::add_scalar,
                                               rows::multiply_scalar, rows::scale_scalar,
                                               rows::transform_scalar};
  return kernels;
}

const CompositeRowKernels& sse41_row_kernels() {
  static constexpr CompositeRowKernels kernels{rows::over_sse41, rows::add_sse41,
                                               rows::multiply_sse41, rows::scale_sse41,
                                               rows::transform_sse41};
  return kernels;
}

const CompositeRowKernels& avx2_row_kernels() {
  static constexpr CompositeRowKernels kernels{rows::over_avx2, rows::add_avx2,
                                               rows::multiply_avx2, rows::scale_avx2,
                                               rows::transform_avx2};
  return kernels;
}

const CompositeRowKernels& composite_row_kernels() {
  // The reference is bound once, during the first call, and the language makes that initialisation
  // thread-safe. A later change of the switch does not alter the table in use.
  static const CompositeRowKernels& kernels =
      startup::switches::use_avx2() ? avx2_row_kernels() : sse41_row_kernels();
  return kernels;
}

}  // namespace orv::render
