#pragma once

#include <array>
#include <cstdint>
#include <vector>

// An independent, deliberately plain model of the renderer's pixel rules: one channel at a
// time, no packed words, no shortcuts the rules do not name. Tests compare the renderer's
// optimised forms with it, and build the expected pictures of simple scenes from it.
namespace orv::test::reference {

// Pixels are 0xAARRGGBB with premultiplied colour.
std::uint32_t channel(std::uint32_t pixel, int index);  // 0 B, 1 G, 2 R, 3 A
std::uint32_t make_pixel(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b);

std::uint32_t div255(std::uint32_t x);

// The 16.16 reciprocal table by alpha, and a premultiplied channel made straight with it.
extern const std::array<std::uint32_t, 256> kUnpremultiplyTable;
std::uint32_t unpremultiply(std::uint32_t c, std::uint32_t a);

// The source scaled by coverage k (0 < k); k >= 1 leaves it.
std::uint32_t scale_by_coverage(std::uint32_t src, float k);

// The destination after SRC at COVERAGE is composited into it in blend mode MODE (0..13; any
// other number draws as normal). A coverage not above 0 leaves the destination.
std::uint32_t composite(std::uint32_t dst, std::uint32_t src, float coverage, std::uint8_t mode);

// Multipliers R, G, B, A in 8.8 fixed point, then offsets R, G, B, A.
struct ColorTransform {
  std::array<std::int32_t, 4> mul{256, 256, 256, 256};
  std::array<std::int32_t, 4> off{0, 0, 0, 0};
};

// The colour transform of a premultiplied pixel, with the identity and alpha-only roads.
std::uint32_t transform(std::uint32_t p, const ColorTransform& ct);

// A picture with its top-left pixel at (origin_x, origin_y).
struct Picture {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t origin_x = 0;
  std::int64_t origin_y = 0;
  std::vector<std::uint32_t> pixels;  // row-major, width pixels a row

  Picture() = default;
  Picture(std::int64_t w, std::int64_t h, std::uint32_t fill = 0)
      : width(w), height(h), pixels(static_cast<std::size_t>(w * h), fill) {}
  std::uint32_t& at(std::int64_t x, std::int64_t y) {
    return pixels[static_cast<std::size_t>((y - origin_y) * width + (x - origin_x))];
  }
  std::uint32_t at(std::int64_t x, std::int64_t y) const {
    return pixels[static_cast<std::size_t>((y - origin_y) * width + (x - origin_x))];
  }
};

struct Box {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 exclusive
};

// Every pixel (x, y) of DST inside CLIP whose source point (x - ox, y - oy) lies in SOURCE_BOX
// (in SRC's coordinates) and in SRC takes that source pixel, transformed, composited at full
// coverage in MODE.
void blit(Picture& dst, const Box& clip, const Picture& src, const Box& source_box,
          std::int64_t ox, std::int64_t oy, const ColorTransform& ct, std::uint8_t mode);

}  // namespace orv::test::reference
