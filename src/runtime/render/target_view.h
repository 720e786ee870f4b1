#pragma once

#include <cstdint>

// The pixels one drawing call may write. Destination pixel (x, y) lives at
// pixels[stride * (y - origin_y) + (x - origin_x)]; nothing outside the clip is written.
// A target with no pixels (length 0) is legal: recording and vector-collecting contexts
// draw into one and never write.
namespace orv::render {

struct TargetView {
  std::uint32_t* pixels = nullptr;
  std::uint64_t length = 0;  // in pixels
  std::int32_t clip_x0 = 0;
  std::int32_t clip_y0 = 0;
  std::int32_t clip_x1 = 0;  // exclusive
  std::int32_t clip_y1 = 0;  // exclusive
  std::int32_t stride = 0;   // pixels per row of the slice
  std::int32_t origin_x = 0;
  std::int32_t origin_y = 0;

  bool clip_empty() const noexcept { return clip_x0 >= clip_x1 || clip_y0 >= clip_y1; }

  // The destination pixel at (x, y); (x, y) must lie inside the clip of a target with pixels.
  std::uint32_t* at(std::int32_t x, std::int32_t y) const noexcept {
    return pixels + static_cast<std::int64_t>(stride) * (y - origin_y) + (x - origin_x);
  }
};

}  // namespace orv::render
