/*
 * Does the matrix and box arithmetic for display geometry on plain values, keeping nothing between
 * calls. A matrix can be split into axis lengths and angles and rebuilt from them, and boxes are
 * mapped by sending their corners through the point transform. The remaining functions quantise or
 * fold single numbers, or solve for the scales that fit a wanted size.
 */
#include "runtime/flash/geometry.h"

#include <array>
#include <bit>
#include <cmath>
#include <utility>

namespace orv::flash {

void Bounds::unite(const Bounds& other) {
  if (empty()) {
    *this = other;
    return;
  }
  if (other.min_x < min_x) min_x = other.min_x;
  if (other.min_y < min_y) min_y = other.min_y;
  if (other.max_x > max_x) max_x = other.max_x;
  if (other.max_y > max_y) max_y = other.max_y;
}

namespace {

// ilogb of a finite non-zero value; normal numbers read from their bits.
int binary_exponent(double v) {
  const int field = static_cast<int>((std::bit_cast<std::uint64_t>(v) >> 52) & 0x7FF);
  return field != 0 ? field - 1023 : std::ilogb(v);
}

}  // namespace

namespace hypot_detail {

double scaled_hypot(double x, double y) {
  if (std::isinf(x) || std::isinf(y)) return std::numeric_limits<double>::infinity();
  if (std::isnan(x) || std::isnan(y)) return std::numeric_limits<double>::quiet_NaN();
  // y == 0 must be tested first: ilogb of 0 is an extreme negative int, and subtracting it could
  // overflow.
  if (y == 0 || binary_exponent(x) - binary_exponent(y) >= 65) return x + y;
  double z = 1;
  // Powers of two scale without rounding here. An x below 2^1024 drops under 2^324, so its square
  // stays finite; the smallest subnormal, 2^-1074, rises to 2^-374, whose square is still normal.
  if (x >= 0x1p511) {
    z = 0x1p700;
    x *= 0x1p-700;
    y *= 0x1p-700;
  } else if (y < 0x1p-450) {
    z = 0x1p-700;
    x *= 0x1p700;
    y *= 0x1p700;
  }
  const auto [hx, lx] = exact_square(x);
  const auto [hy, ly] = exact_square(y);
  return z * std::sqrt(ly + lx + hy + hx);
}

}  // namespace hypot_detail

DerivedTransform derive_transform(const DisplayMatrix& m) {
  // Lengths are never negative, so a mirror shows in the angles: a = -1, d = 1 with b and c 0
  // gives scales 1 and 1, angles pi and 0.
  return {careful_hypot(m.a, m.b), careful_hypot(m.c, m.d), std::atan2(m.b, m.a), std::atan2(-m.c, m.d)};
}

void rebuild_linear_part(const DerivedTransform& d, DisplayMatrix& m) {
  m.a = std::cos(d.x_axis_angle) * d.scale_x;
  m.b = std::sin(d.x_axis_angle) * d.scale_x;
  m.c = -std::sin(d.y_axis_angle) * d.scale_y;
  m.d = std::cos(d.y_axis_angle) * d.scale_y;
}

DisplayMatrix matrix_concat(const DisplayMatrix& o, const DisplayMatrix& i) {
  // Order matters: an outer scale of 2 with tx 10 and an inner tx of 5 give 5 * 2 + 10 = 20;
  // exchanged, they give 10 + 5 = 15.
  return {i.a * o.a + i.b * o.c,        i.a * o.b + i.b * o.d,        i.c * o.a + i.d * o.c,
          i.c * o.b + i.d * o.d,        i.tx * o.a + i.ty * o.c + o.tx, i.tx * o.b + i.ty * o.d + o.ty};
}

DisplayMatrix matrix_invert(const DisplayMatrix& m) {
  const double det = m.a * m.d - m.b * m.c;
  if (det == 0) return {1, 0, 0, 1, -m.tx, -m.ty};
  const double a = m.d / det;
  const double b = -m.b / det;
  const double c = -m.c / det;
  const double d = m.a / det;
  return {a, b, c, d, -(a * m.tx + c * m.ty), -(b * m.tx + d * m.ty)};
}

std::array<double, 2> transform_point(const DisplayMatrix& m, double x, double y) {
  return {m.a * x + m.c * y + m.tx, m.b * x + m.d * y + m.ty};
}

Bounds transform_rect_bounds(const DisplayMatrix& m, const Bounds& box) {
  Bounds out;
  if (box.empty()) return out;
  const double xs[2] = {box.min_x, box.max_x};
  const double ys[2] = {box.min_y, box.max_y};
  // A turned box needs all four corners: a quarter turn (a = 0, b = 1, c = -1, d = 0) takes (0, 0,
  // 10, 20) to (-20, 0, 0, 10).
  for (double y : ys) {
    for (double x : xs) {
      const auto [px, py] = transform_point(m, x, y);
      if (px < out.min_x) out.min_x = px;
      if (px > out.max_x) out.max_x = px;
      if (py < out.min_y) out.min_y = py;
      if (py > out.max_y) out.max_y = py;
    }
  }
  return out;
}

double snap_to_twips(double v) {
  const double t = v * 20;
  std::int32_t twips;
  // NaN and range are settled before the cast, which is undefined for values int32 cannot hold.
  // 1.07 becomes 21.4, then 21, then 1.05.
  if (std::isnan(t)) {
    twips = 0;
  } else if (t >= 2147483647.0) {
    twips = 2147483647;
  } else if (t <= -2147483648.0) {
    twips = -2147483647 - 1;
  } else {
    twips = static_cast<std::int32_t>(t);
  }
  return twips / 20.0;
}

double quantize_alpha(double v) {
  if (std::isnan(v)) return 0;
  double t = v * 256;
  if (t > 32767) t = 32767;
  if (t < -32768) t = -32768;
  return static_cast<std::int16_t>(t) / 256.0;
}

std::optional<double> fold_rotation_degrees(double v) {
  // fmod keeps the sign, so 270 ends as -90 and -270 as 90. An infinity becomes NaN here and fails
  // the check below.
  double r = std::fmod(v, 360.0);
  if (r > 180) {
    r -= 360;
  } else if (r < -180) {
    r += 360;
  }
  if (!std::isfinite(r)) return std::nullopt;
  return r;
}

namespace {

double finite_or_zero(double d) { return std::isfinite(d) ? d : 0; }

// The width form with `along` the measured axis and `across` the other one: the new scales of
// the two axes, in that order.
std::pair<double, double> fit_axis(double v, double along, double across, double angle, double scale_along, double scale_across) {
  // At angle 0 this reduces to v / along with the other scale unchanged: v 200, along 100 and
  // across 50 give 2. An along of 0 makes r infinite or NaN, and both results end as 0.
  const double c = std::fabs(std::cos(angle));
  const double s = std::fabs(std::sin(angle));
  const double r = across / along;
  const double q_along = along == 0 ? 0 : v / along;
  const double q_across = across == 0 ? 0 : v / across;
  const double new_along = (q_along * c + q_across * s) * r / ((r * s + c) * (s + r * c));
  const double new_across = (r * c * scale_across + scale_along * s) / (s + r * c);
  return {finite_or_zero(new_along), finite_or_zero(new_across)};
}

}  // namespace

ScalePair scales_for_width(double v, double w, double h, const DerivedTransform& d) {
  const auto [sx, sy] = fit_axis(v, w, h, d.x_axis_angle, d.scale_x, d.scale_y);
  return {sx, sy};
}

ScalePair scales_for_height(double v, double w, double h, const DerivedTransform& d) {
  const auto [sy, sx] = fit_axis(v, h, w, d.x_axis_angle, d.scale_y, d.scale_x);
  return {sx, sy};
}

}  // namespace orv::flash
