#pragma once

// The render-side description of one display filter: plain numbers that both renderers and
// BitmapData.applyFilter apply, built afresh from a flash.filters object whenever one draws.
// Data only, so the renderers include it without the drawing API. "No filter" is an empty
// optional<RenderFilter>; code that needs a kind byte numbers it kNoFilter.

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

namespace orv::drawing {

// BlurFilter.
struct RenderBlur {
  double bx = 0;  // blur amounts in pixels, as the game set them
  double by = 0;
  std::uint32_t q = 0;  // quality, 0 to 15
};

// GlowFilter and DropShadowFilter.
struct RenderShadow {
  std::uint32_t color = 0;  // 0xAARRGGBB, not premultiplied
  double bx = 0;
  double by = 0;
  double strength = 0;
  std::uint32_t q = 0;
  bool inner = false;
  bool knockout = false;
  bool composite = true;  // the source stays in the result beside the effect
  double dx = 0;          // offset of the effect in pixels
  double dy = 0;
};

struct RenderBevel {
  std::uint32_t hi = 0;  // highlight colour 0xAARRGGBB
  std::uint32_t sh = 0;  // shadow colour 0xAARRGGBB
  double bx = 0;
  double by = 0;
  double strength = 0;
  std::uint32_t q = 0;
  std::uint8_t kind = 1;  // 0 outer, 1 inner, 2 full
  bool knockout = false;
  double dx = 0;
  double dy = 0;
};

// ColorMatrixFilter: four rows (red, green, blue, alpha) of four multipliers and an offset in
// 0..255 units.
struct RenderMatrix {
  std::array<float, 20> m{};
};

// The alternative's index is the filter's kind: 0 blur, 1 shadow or glow, 2 bevel, 3 matrix.
using RenderFilter = std::variant<RenderBlur, RenderShadow, RenderBevel, RenderMatrix>;

inline constexpr std::uint8_t kNoFilter = 255;

inline std::uint8_t render_filter_kind(const std::optional<RenderFilter>& f) {
  return f ? static_cast<std::uint8_t>(f->index()) : kNoFilter;
}

}  // namespace orv::drawing
