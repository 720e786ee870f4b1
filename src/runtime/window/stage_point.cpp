#include "runtime/window/stage_point.h"

#include <algorithm>

#include "runtime/render/frame.h"

namespace orv::window {

StagePoint window_to_stage(float x, float y, std::int32_t w, std::int32_t h, double sw, double sh) {
  const render::StageFit fit = render::fit_stage(w, h, sw, sh);
  // A surface side of 0 (a minimised window) fits the stage into 0 pixels; the point is then
  // mapped as if into 1, so nothing posted is infinite or NaN.
  const double fw = std::max(fit.width, 1);
  const double fh = std::max(fit.height, 1);
  return {(static_cast<double>(x) - fit.x) * sw / fw, (static_cast<double>(y) - fit.y) * sh / fh};
}

}  // namespace orv::window
