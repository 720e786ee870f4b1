/*
 * Scales a row of content pixels by the alpha of the mask row beside it.
 */
#include "runtime/render/mask_alpha.h"

#include <algorithm>

#include "runtime/render/composite.h"
#include "runtime/render/mask_alpha_kernels.h"
#include "runtime/startup/switches.h"

namespace orv::render {

void mask_alpha_rows_scalar(std::uint32_t* content, const std::uint32_t* mask, std::size_t n) noexcept {
  // The same scaling as the "alpha" blend mode with the mask as source.
  for (std::size_t i = 0; i < n; ++i) content[i] = scale_destination(content[i], alpha_mode_factor(pixel_alpha(mask[i])));
}

void apply_mask_alpha(std::span<std::uint32_t> content, std::span<const std::uint32_t> mask) noexcept {
  const std::size_t n = std::min(content.size(), mask.size());
  const std::size_t done = startup::switches::use_avx2() ? mask_alpha_rows_avx2(content.data(), mask.data(), n) : 0;
  // The AVX2 kernel stops at a multiple of eight: with n = 19 it returns 16 and this loop does the
  // last 3. Without AVX2, done is 0 and it does all 19.
  mask_alpha_rows_scalar(content.data() + done, mask.data() + done, n - done);
}

}  // namespace orv::render
