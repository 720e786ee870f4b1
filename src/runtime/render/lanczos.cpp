#include "runtime/render/lanczos.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "runtime/render/fatal.h"

namespace orv::render {
namespace {

// Round half away from zero, then clamp to lo .. hi.
std::uint32_t round_clamp(float v, std::uint32_t lo, std::uint32_t hi) noexcept {
  const float r = std::round(v);
  if (!(r > static_cast<float>(lo))) return lo;
  if (r >= static_cast<float>(hi)) return hi;
  return static_cast<std::uint32_t>(r);
}

std::int64_t saturating_int64(double f) noexcept {
  if (std::isnan(f)) return 0;
  if (f >= 9.2e18) return INT64_MAX;
  if (f <= -9.2e18) return INT64_MIN;
  return static_cast<std::int64_t>(f);
}

// The source index of the first tap for floor(x) = f.
std::int64_t first_tap(double f) noexcept {
  const std::int64_t b = saturating_int64(f);
  return b == INT64_MIN ? b : b - 2;
}

}  // namespace

LanczosTaps lanczos_kernel(double x) noexcept {
  LanczosTaps out;
  const double f = std::floor(x);
  const float t = static_cast<float>(x - f) + 2.0f;
  for (int k = 0; k < 6; ++k) {
    const float d = std::fabs(t - static_cast<float>(k));
    float w;
    if (d < 0.000001f) {
      w = 1.0f;
    } else if (d >= 3.0f) {
      w = 0.0f;
    } else {
      const float p = d * 3.1415927f;
      w = std::sin(p / 3.0f) * (std::sin(p) * 3.0f) / (p * p);
    }
    out.weights[static_cast<std::size_t>(k)] = w;
  }
  float s = 0.0f;
  for (const float w : out.weights) s += w;
  for (float& w : out.weights) w /= s;
  out.base = first_tap(f);
  return out;
}

LanczosTaps LanczosTapCache::taps(double x) noexcept {
  if (!std::isfinite(x)) return lanczos_kernel(x);
  const double f = std::floor(x);
  const std::uint32_t key = std::bit_cast<std::uint32_t>(static_cast<float>(x - f));
  for (const Entry& e : entries_) {
    if (e.used && e.key == key) return LanczosTaps{first_tap(f), e.weights};
  }
  Entry& e = entries_[next_];
  next_ = (next_ + 1) % entries_.size();
  e.weights = lanczos_kernel(x).weights;
  e.key = key;
  e.used = true;
  return LanczosTaps{first_tap(f), e.weights};
}

LanczosTable lanczos_weights(std::int32_t start, std::int32_t end, double scale, std::uint32_t n) {
  LanczosTable table;
  if (end <= start) return table;
  if (n == 0) render_fatal("lanczos_weights: a source of no pixels");
  if (!(scale > 0) || !std::isfinite(scale)) render_fatal("lanczos_weights: the scale is not a positive number");
  const std::size_t count = static_cast<std::size_t>(static_cast<std::int64_t>(end) - start);
  table.indices.reserve(count * 6);
  table.weights.reserve(count * 6);
  table.least = n - 1;
  table.greatest = 0;
  for (std::int64_t i = start; i < end; ++i) {
    const LanczosTaps taps = lanczos_kernel((static_cast<double>(i) + 0.5) / scale - 0.5);
    for (int k = 0; k < 6; ++k) {
      const std::int64_t raw = taps.base > INT64_MAX - k ? INT64_MAX : taps.base + k;
      const std::uint32_t index = static_cast<std::uint32_t>(std::clamp<std::int64_t>(raw, 0, std::int64_t{n} - 1));
      table.indices.push_back(index);
      table.weights.push_back(taps.weights[static_cast<std::size_t>(k)]);
      table.least = std::min(table.least, index);
      table.greatest = std::max(table.greatest, index);
    }
  }
  return table;
}

void lanczos_resample(const std::array<const std::uint32_t*, 6>& rows, const std::array<float, 6>& row_weights,
                      const LanczosTable& columns, LanczosScratch& scratch, std::uint32_t* out, std::uint32_t width) {
  if (width == 0) return;
  if (columns.indices.size() < std::size_t{width} * 6) render_fatal("lanczos_resample: the column table is short");
  const std::uint32_t lo = columns.least, hi = columns.greatest;
  scratch.assign(std::size_t{hi} - lo + 1, std::array<float, 4>{0, 0, 0, 0});
  // Vertical: each distinct row once, at its first tap, with its taps' weights summed in order.
  for (int k = 0; k < 6; ++k) {
    const std::uint32_t* row = rows[static_cast<std::size_t>(k)];
    bool seen = false;
    for (int e = 0; e < k; ++e) seen = seen || rows[static_cast<std::size_t>(e)] == row;
    if (seen) continue;
    float w = 0.0f;
    for (int e = k; e < 6; ++e) {
      if (rows[static_cast<std::size_t>(e)] == row) w += row_weights[static_cast<std::size_t>(e)];
    }
    if (w == 0.0f) continue;
    for (std::uint32_t c = lo; c <= hi; ++c) {
      const std::uint32_t p = row[c];
      if (p == 0) continue;
      std::array<float, 4>& s = scratch[c - lo];
      s[0] += static_cast<float>(p >> 24) * w;
      s[1] += static_cast<float>((p >> 16) & 0xFF) * w;
      s[2] += static_cast<float>((p >> 8) & 0xFF) * w;
      s[3] += static_cast<float>(p & 0xFF) * w;
    }
  }
  // Horizontal: six look-ups per output pixel.
  for (std::uint32_t j = 0; j < width; ++j) {
    const std::uint32_t* index = columns.indices.data() + std::size_t{j} * 6;
    const float* weight = columns.weights.data() + std::size_t{j} * 6;
    float sum[4] = {0, 0, 0, 0};
    for (int k = 0; k < 6; ++k) {
      if (index[k] < lo || index[k] > hi) render_fatal("lanczos_resample: a column outside the table's range");
      const std::array<float, 4>& s = scratch[index[k] - lo];
      for (int ch = 0; ch < 4; ++ch) sum[ch] += s[static_cast<std::size_t>(ch)] * weight[k];
    }
    if (std::isnan(sum[0])) render_fatal("lanczos_resample: an alpha that is not a number");
    const std::uint32_t a = round_clamp(sum[0], 0, 255);
    out[j] = a << 24 | round_clamp(sum[1], 0, a) << 16 | round_clamp(sum[2], 0, a) << 8 | round_clamp(sum[3], 0, a);
  }
}

}  // namespace orv::render
