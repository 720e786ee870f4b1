#pragma once

// The three-lobed Lanczos kernel in double precision, sinc(d) sinc(d / 3) for |d| < 3: the
// independent reference the renderer's tables are checked against.

#include <cmath>

namespace orv::test {

inline double lanczos3(double d) {
  d = std::fabs(d);
  if (d < 1e-9) return 1;
  if (d >= 3) return 0;
  const double p = d * M_PI;
  return 3 * std::sin(p) * std::sin(p / 3) / (p * p);
}

}  // namespace orv::test
