#include "runtime/render/mask_alpha.h"

#include <algorithm>

#include "runtime/render/composite.h"

namespace orv::render {

void apply_mask_alpha(std::span<std::uint32_t> content, std::span<const std::uint32_t> mask) noexcept {
  const std::size_t n = std::min(content.size(), mask.size());
  // The same scaling as the "alpha" blend mode with the mask as source.
  for (std::size_t i = 0; i < n; ++i) {
    content[i] = scale_destination(content[i], alpha_mode_factor(pixel_alpha(mask[i])));
  }
}

}  // namespace orv::render
