#pragma once

#include <array>
#include <cstdint>
#include <vector>

// The three-lobed Lanczos filter for enlarged bitmap pixels: the kernel at one source position,
// the per-axis table of six taps and weights for a range of destination indices, and the routine
// that makes one output row from six source rows (a vertical pass into a float scratch row, then
// six look-ups per output pixel).
namespace orv::render {

// The first tap's source index and the six normalised weights of taps base .. base + 5.
struct LanczosTaps {
  std::int64_t base = 0;
  std::array<float, 6> weights{};
};

// One axis: six clamped source indices and six weights per destination index, in tap order,
// with the least and greatest index any tap uses (both 0 for an empty range).
struct LanczosTable {
  std::vector<std::uint32_t> indices;
  std::vector<float> weights;
  std::uint32_t least = 0;
  std::uint32_t greatest = 0;
};

// The kernel at source position x, pixel centres at whole numbers.
LanczosTaps lanczos_kernel(double x) noexcept;
// Its first tap's index alone.
std::int64_t lanczos_kernel_base(double x) noexcept;
// The kernels at n source positions, each exactly as lanczos_kernel gives it; eight at a time
// where the processor has AVX2 and FMA.
void lanczos_kernels(const double* x, std::size_t n, LanczosTaps* out) noexcept;

// The kernel's sine, on single-precision arguments below 120 in magnitude: computed in double
// precision by a fixed reduction and polynomial with fused products, so that every form of the
// kernel (one at a time or four in a vector) gives the same bits on every machine. Larger
// arguments go to the library's sine.
float lanczos_sine(float y) noexcept;
// The six normalised weights of each of eight finite positions x[0..7] into out[0..7].weights
// (their bases are left as they are); the AVX2 and FMA form of lanczos_kernel's weights.
void lanczos_weights8_avx2(const double* x, LanczosTaps* out) noexcept;

// The table for destination indices start .. end - 1 at `scale` destination pixels per source
// pixel over n source pixels. n = 0 with a non-empty range, or a scale that is not a positive
// number, stops the program: callers never pass them.
LanczosTable lanczos_weights(std::int32_t start, std::int32_t end, double scale, std::uint32_t n);

// Scratch sums A, R, G, B per source column of the column table; owned by the caller.
using LanczosScratch = std::vector<std::array<float, 4>>;

// One output row of `width` premultiplied pixels from the six source rows the row table names
// (each at least greatest + 1 pixels long) and their weights, through the column table. Edge taps
// naming the same row are folded in tap order and transparent pixels skipped.
void lanczos_resample(const std::array<const std::uint32_t*, 6>& rows, const std::array<float, 6>& row_weights,
                      const LanczosTable& columns, LanczosScratch& scratch, std::uint32_t* out, std::uint32_t width);

}  // namespace orv::render
