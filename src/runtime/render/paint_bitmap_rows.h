#pragma once

#include <cstddef>
#include <cstdint>

// The row samplers of the bitmap paint. Positions are carried in 16.16 fixed point: pixel i of
// a run samples at (U + i dU, V + i dV). Nearest takes column U >> 16 and row V >> 16; bilinear
// takes col0 = (U - 0x8000) >> 16 and col1 = col0 + 1 with the weight fx = ((U - 0x8000) >> 8)
// & 0xFF (rows likewise) and sums the four pixels weighed by (256 - fx)(256 - fy), fx(256 - fy),
// (256 - fx)fy and fx fy, each channel truncated once (>> 16). Indices outside the plane wrap
// (Euclidean remainder) when repeating, else clamp to the edge. The wider forms give the
// scalar forms' bits.
namespace orv::render {

struct FixedStep {
  std::int64_t u, v, du, dv;
};

// The 16.16 value of x: x * 65536 clamped to -1e15..1e15 and truncated toward zero; not a
// number gives 0.
std::int64_t to_fixed(double x) noexcept;

// Plain loops over the rule, one pixel at a time.
void nearest_row_scalar(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, bool repeat, FixedStep s,
                        std::int32_t n, std::uint32_t* out) noexcept;
void bilinear_row_scalar(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, bool repeat, FixedStep s,
                         std::int32_t n, std::uint32_t* out) noexcept;

// The fast forms: nearest steps incrementally and, where the whole run stays inside, drops the
// clamps, or gathers eight pixels a step with AVX2; bilinear works on sixteen pixels a step with
// AVX2; both wide forms (when `avx2`) for clamped runs whose positions fit 32-bit lanes.
void nearest_row(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, bool repeat, FixedStep s,
                 std::int32_t n, std::uint32_t* out, bool avx2) noexcept;
void bilinear_row(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, bool repeat, FixedStep s,
                  std::int32_t n, std::uint32_t* out, bool avx2) noexcept;

// The AVX2 form of the clamped (not repeating) nearest row, eight pixels a step, under the
// bilinear form's conditions below.
void nearest_row_clamped_avx2(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, FixedStep s,
                              std::int32_t n, std::uint32_t* out) noexcept;

// The AVX2 form of the clamped (not repeating) bilinear row: every position of the run must
// satisfy |U|, |V| < 2^30 - 2^16, w and h below 2^15, |dU| and |dV| below 2^26 and n a multiple
// of 16. Call only where the processor has AVX2.
void bilinear_row_clamped_avx2(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, FixedStep s,
                               std::int32_t n, std::uint32_t* out) noexcept;

// Lanczos over six fixed source rows held as floats: for each column c of the run's range, eight
// floats, the four channels (B, G, R, A) of row q and then of row q + 3, pair q (0..2) after
// pair q - 1 (`columns` columns a pair). The sum for the taps at column `first` (an index into
// the range) with column weights `wx` and row weights `wy` is the rule's: per row the products
// added in tap order, then the rows' sums weighed and added in row order. out receives the
// totals B, G, R, A. The AVX2 form gives the same bits.
void lanczos_fixed_rows(const float* paired, std::size_t columns, std::size_t first, const float* wx,
                        const float* wy, float* out) noexcept;
void lanczos_fixed_rows_avx2(const float* paired, std::size_t columns, std::size_t first, const float* wx,
                             const float* wy, float* out) noexcept;
// Four pixels at once (firsts[p], the six weights wx[6p..6p+5], totals out[4p..4p+3]): the same
// sums, their chains of additions interleaved.
void lanczos_fixed_rows4(const float* paired, std::size_t columns, const std::size_t* firsts, const float* wx,
                         const float* wy, float* out) noexcept;
void lanczos_fixed_rows4_avx2(const float* paired, std::size_t columns, const std::size_t* firsts, const float* wx,
                              const float* wy, float* out) noexcept;

// The general Lanczos sum of two pixels side by side: pixel p (0, 1) reads rows[6p + j] at
// cols[6p + k] with weights wx[6p + k] and wy[6p + j]; per row the channels' products added in
// column order, then the rows' sums weighed and added in row order, as one pixel alone does.
// out[4p..4p + 3] receives pixel p's totals B, G, R, A. Call only where the processor has AVX2.
void lanczos_sum2_avx2(const std::uint32_t* const* rows, const std::size_t* cols, const float* wx, const float* wy,
                       float* out) noexcept;

}  // namespace orv::render
