#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/render/composite_rows.h"

// The row kernels of each instruction set, for the tables in composite_rows.cpp. Wider forms
// hand their last few pixels to the next narrower one. Only declarations here: the AVX2 unit
// must not emit copies of shared inline functions.
namespace orv::render::rows {

void over_scalar(std::uint32_t* dst, const std::uint32_t* src, std::size_t n);
void add_scalar(std::uint32_t* dst, const std::uint32_t* src, std::size_t n);
void multiply_scalar(std::uint32_t* dst, const std::uint32_t* src, std::size_t n);
void scale_scalar(std::uint32_t* out, const std::uint32_t* src, std::size_t n, std::uint32_t f);
void transform_scalar(std::uint32_t* out, const std::uint32_t* src, std::size_t n,
                      const RenderColorTransform& ct);

void over_sse41(std::uint32_t* dst, const std::uint32_t* src, std::size_t n);
void add_sse41(std::uint32_t* dst, const std::uint32_t* src, std::size_t n);
void multiply_sse41(std::uint32_t* dst, const std::uint32_t* src, std::size_t n);
void scale_sse41(std::uint32_t* out, const std::uint32_t* src, std::size_t n, std::uint32_t f);
void transform_sse41(std::uint32_t* out, const std::uint32_t* src, std::size_t n,
                     const RenderColorTransform& ct);

void over_avx2(std::uint32_t* dst, const std::uint32_t* src, std::size_t n);
void add_avx2(std::uint32_t* dst, const std::uint32_t* src, std::size_t n);
void multiply_avx2(std::uint32_t* dst, const std::uint32_t* src, std::size_t n);
void scale_avx2(std::uint32_t* out, const std::uint32_t* src, std::size_t n, std::uint32_t f);
void transform_avx2(std::uint32_t* out, const std::uint32_t* src, std::size_t n,
                    const RenderColorTransform& ct);

// Whether every field lies in -65536..65536, the range color_transform_to_fixed gives; the
// vector forms of the general transform work in 32-bit lanes, exact only inside it.
bool transform_fits_lanes(const RenderColorTransform& ct);

}  // namespace orv::render::rows
