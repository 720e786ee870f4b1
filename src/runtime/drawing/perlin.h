#pragma once

// BitmapData.perlinNoise: the turbulence function of the SVG 1.1 feTurbulence filter, with its
// random generator and lattice, sampled at the receiver's pixel positions.

#include <array>
#include <cstdint>
#include <vector>

#include "abi/value.h"

namespace orv::drawing {

struct PerlinParams {
  double base_x = 0, base_y = 0;
  std::int32_t octaves = 1;  // 0 to 64
  std::int64_t seed = 0;
  bool stitch = false, fractal = false, gray = false;
  std::uint32_t channels = 7;  // 1 red, 2 green, 4 blue, 8 alpha
  std::vector<std::array<double, 2>> offsets;  // per octave; missing ones are (0, 0)
};

// The seed as the reference generator takes it, and one step of that generator.
std::int64_t perlin_seed(std::int64_t seed) noexcept;
std::int64_t perlin_random(std::int64_t s) noexcept;

// Fills w x h premultiplied pixels (row-major) as perlinNoise does.
void perlin_fill(std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, bool transparent, const PerlinParams& p);

abi::NativeResult bitmap_data_perlin_noise(abi::Value receiver, const abi::Value* argv, std::uint64_t argc);

}  // namespace orv::drawing
