#pragma once

#include <cstddef>
#include <cstdint>

// The row kernels behind apply_mask_alpha: the scalar reference, and the AVX2 form, which scales
// the whole groups of eight pixels at the front of the row and returns how many it scaled.
namespace orv::render {

void mask_alpha_rows_scalar(std::uint32_t* content, const std::uint32_t* mask, std::size_t n) noexcept;
std::size_t mask_alpha_rows_avx2(std::uint32_t* content, const std::uint32_t* mask, std::size_t n) noexcept;

}  // namespace orv::render
