/*
 * Builds the starting drawing state for a stage render or for the bands of a bitmap draw, leaving
 * what it does not set at the defaults, with recording, vector collection and leaf measuring off.
 */
#include "runtime/render/render_context.h"

#include <cmath>

#include "runtime/render/output_scale.h"
#include "runtime/startup/switches.h"

namespace orv::render {

RenderContext make_stage_context(double sx, double sy) {
  RenderContext c;
  c.base_matrix = {sx, 0, 0, sy, 0, 0};
  // A NaN side gives the other.
  c.pixel_scale = std::fmin(sx, sy);
  // The switch's mere presence turns high quality off.
  c.high_quality = startup::switches::present(startup::Switch::RenderLogical) ? 0 : 1;
  c.interpolate = render_interpolation() ? 1 : 0;
  return c;
}

RenderContext make_identity_context(double pixel_scale, bool high_quality) {
  RenderContext c;
  c.pixel_scale = pixel_scale;
  c.high_quality = high_quality ? 1 : 0;
  return c;
}

RenderContext make_matrix_context(const Matrix& matrix, double pixel_scale, bool high_quality) {
  RenderContext c;
  c.base_matrix = matrix;
  c.pixel_scale = pixel_scale;
  c.high_quality = high_quality ? 1 : 0;
  return c;
}

}  // namespace orv::render
