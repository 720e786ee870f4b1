#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Float-to-integer conversions of the renderer: saturating at the type's range, NaN giving 0.
namespace orv::render {

template <class Int>
Int saturate_trunc(double v) noexcept {
  if (std::isnan(v)) return 0;
  constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
  if (v <= lo) return std::numeric_limits<Int>::min();
  if (v >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(v);
}

// Nearest, halves away from zero.
template <class Int>
Int saturate_round(double v) noexcept {
  return saturate_trunc<Int>(std::round(v));
}

inline std::int32_t sat_trunc_i32(double v) noexcept { return saturate_trunc<std::int32_t>(v); }
inline std::int32_t sat_round_i32(double v) noexcept { return saturate_round<std::int32_t>(v); }

}  // namespace orv::render
