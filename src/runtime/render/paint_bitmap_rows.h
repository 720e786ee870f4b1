#pragma once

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
// clamps; bilinear works on sixteen pixels a step with AVX2 (when `avx2`) for runs whose
// positions fit 32-bit lanes.
void nearest_row(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, bool repeat, FixedStep s,
                 std::int32_t n, std::uint32_t* out) noexcept;
void bilinear_row(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, bool repeat, FixedStep s,
                  std::int32_t n, std::uint32_t* out, bool avx2) noexcept;

// The AVX2 form of the clamped (not repeating) bilinear row: every position of the run must
// satisfy |U|, |V| < 2^30 - 2^16, w and h below 2^15, |dU| and |dV| below 2^26 and n a multiple
// of 16. Call only where the processor has AVX2.
void bilinear_row_clamped_avx2(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, FixedStep s,
                               std::int32_t n, std::uint32_t* out) noexcept;

}  // namespace orv::render
