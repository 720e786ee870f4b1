#pragma once

// The three-lobed Lanczos kernel in double precision, sinc(d) sinc(d / 3) for |d| < 3: the
// independent reference the renderer's tables are checked against.

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace orv::test {

inline double lanczos3(double d) {
  d = std::fabs(d);
  if (d < 1e-9) return 1;
  if (d >= 3) return 0;
  const double p = d * M_PI;
  return 3 * std::sin(p) * std::sin(p / 3) / (p * p);
}

// The output row routine written plainly in single precision, one channel at a time: each
// distinct source row once, at its first tap, with its taps' weights added in tap order, its
// non-zero pixels' channels times that weight added per column; then per output pixel the six
// column sums times their weights added in tap order, rounded half away from zero, alpha held to
// 0..255 and the colours to 0..alpha. `indices` and `weights` hold six entries per output pixel;
// `lo`..`hi` is the column range they use.
inline void lanczos_row_reference(const std::array<const std::uint32_t*, 6>& rows, const std::array<float, 6>& row_w,
                                  const std::vector<std::uint32_t>& indices, const std::vector<float>& weights,
                                  std::uint32_t lo, std::uint32_t hi, std::uint32_t* out, std::uint32_t width) {
  std::vector<float> sums((hi - lo + 1) * 4, 0.0f);
  for (int k = 0; k < 6; ++k) {
    bool seen = false;
    for (int e = 0; e < k; ++e) seen = seen || rows[e] == rows[k];
    if (seen) continue;
    float w = 0.0f;
    for (int e = k; e < 6; ++e)
      if (rows[e] == rows[k]) w += row_w[e];
    for (std::uint32_t c = lo; c <= hi; ++c) {
      const std::uint32_t p = rows[k][c];
      if (p == 0) continue;
      for (int ch = 0; ch < 4; ++ch) sums[(c - lo) * 4 + ch] += static_cast<float>((p >> (24 - 8 * ch)) & 0xFF) * w;
    }
  }
  const auto held = [](float v, float top) {
    const float r = std::round(v);
    return r > 0 ? (r < top ? r : top) : 0.0f;
  };
  for (std::uint32_t j = 0; j < width; ++j) {
    float t[4] = {0, 0, 0, 0};
    for (int k = 0; k < 6; ++k)
      for (int ch = 0; ch < 4; ++ch) t[ch] += sums[(indices[j * 6 + k] - lo) * 4 + ch] * weights[j * 6 + k];
    const float a = held(t[0], 255.0f);
    out[j] = static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(held(t[1], a)) << 16 |
             static_cast<std::uint32_t>(held(t[2], a)) << 8 | static_cast<std::uint32_t>(held(t[3], a));
  }
}

}  // namespace orv::test
