#pragma once

// The three leading arguments of the BitmapData natives that read a rectangle of another bitmap
// (copyPixels, copyChannel, applyFilter, paletteMap, threshold, merge): sourceBitmapData,
// sourceRect and destPoint, read in that order before anything else.

#include <array>
#include <cstdint>

#include "abi/value.h"

namespace orv::drawing {

struct SourceRectArgs {
  abi::Value source = abi::kUndefined;
  std::array<double, 4> rect{};
  std::array<double, 2> point{};
};

// False with the exception pending: TypeError #2007 naming the first argument that is null or
// undefined, or what reading the rectangle or point threw.
bool read_source_rect_args(const abi::Value* argv, std::uint64_t argc, SourceRectArgs& out);

}  // namespace orv::drawing
