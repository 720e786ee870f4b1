#pragma once

// Display geometry as plain arithmetic: the stored 2x3 matrix (a, b, c, d, tx, ty mapping
// x' = a·x + c·y + tx, y' = b·x + d·y + ty), its derived form (axis lengths and directions),
// composition, inversion, boxes, and the quantisation of the values script writes.

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "runtime/flash/display_node.h"

namespace orv::flash {

// The axis lengths and directions (radians) of a matrix; rotation is the x-axis angle.
struct DerivedTransform {
  double scale_x = 1;
  double scale_y = 1;
  double x_axis_angle = 0;
  double y_axis_angle = 0;
};

// min x, min y, max x, max y. Empty is (+inf, +inf, -inf, -inf); a NaN bound is empty too.
struct Bounds {
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = std::numeric_limits<double>::infinity();
  double max_x = -std::numeric_limits<double>::infinity();
  double max_y = -std::numeric_limits<double>::infinity();

  bool empty() const { return !(min_x <= max_x) || !(min_y <= max_y); }
  // An empty box is replaced; otherwise min and max per coordinate, a NaN in `other` skipped.
  void unite(const Bounds& other);
};

namespace hypot_detail {
// v * v as the rounded square and its exact rounding error, by splitting v into two halves of 26
// bits whose products are exact (no fused multiply-add, which is a library call on machines built
// without it). Exact when v * v neither overflows nor comes near the subnormal range: for |v| in
// [2^-480, 2^511], which holds all that careful_hypot squares.
[[gnu::always_inline]] inline std::array<double, 2> exact_square(double v) {
  constexpr double kSplitter = 0x1p27 + 1;
  const double t = kSplitter * v;
  const double high = t - (t - v);
  const double low = v - high;
  const double square = v * v;
  return {square, ((high * high - square) + 2 * high * low) + low * low};
}
// The exponent field of a positive normal number, unbiased.
inline int normal_exponent(double v) { return static_cast<int>(std::bit_cast<std::uint64_t>(v) >> 52) - 1023; }
// careful_hypot of |a| >= |b| when it takes scaling, an infinity, a NaN, a zero or a subnormal.
double scaled_hypot(double x, double y);
}  // namespace hypot_detail

// sqrt(a² + b²) without intermediate overflow or underflow, to within rounding of the exact
// value: the exact squares summed and rounded once before the root.
[[gnu::always_inline]] inline double careful_hypot(double a, double b) {
  const double abs_a = std::fabs(a);
  const double abs_b = std::fabs(b);
  // The larger first, without a branch (either order is as likely); a NaN leaves the order.
  const double x = abs_a < abs_b ? abs_b : abs_a;
  const double y = abs_a < abs_b ? abs_a : abs_b;
  // The usual case in line: both normal and in a range that needs no scaling (false for NaN).
  if (!(x < 0x1p511 && y >= 0x1p-450)) [[unlikely]] return hypot_detail::scaled_hypot(x, y);
  // The smaller adds nothing when it is more than 2^64 times smaller.
  if (hypot_detail::normal_exponent(x) - hypot_detail::normal_exponent(y) >= 65) [[unlikely]] return x + y;
  const auto [hx, lx] = hypot_detail::exact_square(x);
  const auto [hy, ly] = hypot_detail::exact_square(y);
  // Summed smallest first.
  return std::sqrt(ly + lx + hy + hx);
}

DerivedTransform derive_transform(const DisplayMatrix& m);
// a, b, c, d from the derived form; tx and ty stay.
void rebuild_linear_part(const DerivedTransform& d, DisplayMatrix& m);

// outer ∘ inner: inner applied first.
DisplayMatrix matrix_concat(const DisplayMatrix& outer, const DisplayMatrix& inner);
// A singular matrix (determinant exactly 0) gives the identity with the negated translation.
DisplayMatrix matrix_invert(const DisplayMatrix& m);
std::array<double, 2> transform_point(const DisplayMatrix& m, double x, double y);
// The box of the four transformed corners; NaN coordinates skipped.
Bounds transform_rect_bounds(const DisplayMatrix& m, const Bounds& box);

// ×20, cut toward zero into int32 (saturating, NaN 0), ÷20.
double snap_to_twips(double v);
// Steps of 1/256 within int16 range; NaN gives 0.
double quantize_alpha(double v);
// Degrees folded into [-180, 180]; none when NaN or infinite.
std::optional<double> fold_rotation_degrees(double v);

inline constexpr double kDegreesPerRadian = 57.29577951308232;
inline constexpr double kRadiansPerDegree = 0.017453292519943295;

// New scale_x and scale_y that give the object a bounding width of v in its parent while keeping
// its bounding height; w and h are its own-space content size. Non-finite results become 0.
// scales_for_height is the same with the axes exchanged.
struct ScalePair {
  double scale_x;
  double scale_y;
};
ScalePair scales_for_width(double v, double w, double h, const DerivedTransform& d);
ScalePair scales_for_height(double v, double w, double h, const DerivedTransform& d);

}  // namespace orv::flash
