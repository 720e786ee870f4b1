#pragma once

// Window pixels to stage coordinates, through the same fit that letterboxes the stage into the
// surface, so a pointer over a stage pixel maps to that pixel.

#include <cstdint>

namespace orv::window {

struct StagePoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const StagePoint&, const StagePoint&) = default;
};

// (x, y) in a w x h surface showing a stage of sw x sh units; points in the letterbox map outside
// the stage and are kept as they are.
StagePoint window_to_stage(float x, float y, std::int32_t w, std::int32_t h, double sw, double sh);

}  // namespace orv::window
