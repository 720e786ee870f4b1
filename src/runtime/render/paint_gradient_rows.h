#pragma once

#include <cstdint>

#include "runtime/render/paint.h"

// The gradient painter's positions: t of the gradient (before its spread) at the centres of n
// pixels of row y from x0 on. Linear t = (u + 819.2) / 1638.4; radial t is the distance from
// the centre in units of 819.2; focal t solves for the circle through the pixel seen from the
// focal point (clamped to +-0.98), 0 within 1e-12 of it. The SSE2 form, two pixels a step,
// gives the scalar reference's bits: each lane rounds every operation as the scalar code does.
namespace orv::render {

void gradient_positions(const PreparedPaint& paint, std::int32_t x0, std::int32_t y, std::int32_t n, double* t);
void gradient_positions_scalar(const PreparedPaint& paint, std::int32_t x0, std::int32_t y, std::int32_t n, double* t);

}  // namespace orv::render
