#include "runtime/render/lanczos.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <emmintrin.h>

#include "runtime/render/fatal.h"
#include "runtime/render/lanczos_sine_consts.h"
#include "runtime/startup/switches.h"

namespace orv::render {
namespace {

// Round half away from zero, then clamp to lo .. hi.
std::uint32_t round_clamp(float v, std::uint32_t lo, std::uint32_t hi) noexcept {
  const float r = std::round(v);
  if (!(r > static_cast<float>(lo))) return lo;
  if (r >= static_cast<float>(hi)) return hi;
  return static_cast<std::uint32_t>(r);
}

// A pixel's channels as floats in the order A, R, G, B.
inline __m128 argb_floats(std::uint32_t p) noexcept {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bgra = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(p)), zero), zero);
  return _mm_cvtepi32_ps(_mm_shuffle_epi32(bgra, 0x1B));
}

// Totals A, R, G, B (alpha a number) rounded half away from zero, alpha held to 0..255 and the
// colours to 0..alpha.
std::uint32_t pack_argb(const float* t) noexcept {
  const __m128 v = _mm_loadu_ps(t);
  const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
  if (_mm_movemask_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(1e6f))) != 0xF) {
    const std::uint32_t a = round_clamp(t[0], 0, 255);
    return a << 24 | round_clamp(t[1], 0, a) << 16 | round_clamp(t[2], 0, a) << 8 | round_clamp(t[3], 0, a);
  }
  // Half away from zero without branches: the whole part, then one more when the exact fraction
  // reaches a half.
  const __m128 whole = _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
  const __m128 fraction = _mm_sub_ps(v, whole);
  const __m128 one = _mm_set1_ps(1.0f);
  __m128 r = _mm_add_ps(whole, _mm_and_ps(_mm_cmpge_ps(fraction, _mm_set1_ps(0.5f)), one));
  r = _mm_sub_ps(r, _mm_and_ps(_mm_cmple_ps(fraction, _mm_set1_ps(-0.5f)), one));
  const __m128 a = _mm_min_ps(_mm_max_ps(_mm_shuffle_ps(r, r, 0x00), _mm_setzero_ps()), _mm_set1_ps(255.0f));
  alignas(16) std::int32_t c[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(c), _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(r, _mm_setzero_ps()), a)));
  return static_cast<std::uint32_t>(c[0]) << 24 | static_cast<std::uint32_t>(c[1]) << 16 |
         static_cast<std::uint32_t>(c[2]) << 8 | static_cast<std::uint32_t>(c[3]);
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

bool has_avx2_and_fma() noexcept {
  static const bool yes = startup::switches::use_avx2() && __builtin_cpu_supports("fma");
  return yes;
}

}  // namespace

float lanczos_sine(float y) noexcept {
  const std::uint32_t top = (std::bit_cast<std::uint32_t>(y) >> 20) & 0x7FF;
  if (top <= 0x397) return y;  // below 2^-12: the sine rounds to the argument itself
  if (top > 0x42E) return std::sin(y);
  // y = r + n pi / 2 with |r| <= pi / 4, then the sine or cosine of r, negated for n & 2.
  using namespace lanczos_sine_consts;
  const double x = y;
  const int n = (static_cast<int>(x * kHalfPiInverse24) + 0x800000) >> 24;
  const double r = std::fma(-static_cast<double>(n), kHalfPi, x);
  const double r2 = r * r;
  if ((n & 1) == 0) {
    const double xs = (n & 2) != 0 ? -r : r;
    const double poly = std::fma(r2, kS3, kS2);
    const double x3 = r2 * xs, x5 = r2 * x3;
    const double s = std::fma(x3, kS1, xs);
    return static_cast<float>(std::fma(poly, x5, s));
  }
  const double sign = (n & 2) != 0 ? -1.0 : 1.0;
  const double r4 = r2 * r2;
  const double c1 = std::fma(r2, sign * kC1, sign * kC0);
  const double c2 = std::fma(r2, sign * kC4, sign * kC3);
  const double r6 = r2 * r4;
  const double c = std::fma(r4, sign * kC2, c1);
  return static_cast<float>(std::fma(c2, r6, c));
}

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
      w = lanczos_sine(p / 3.0f) * (lanczos_sine(p) * 3.0f) / (p * p);
    }
    out.weights[static_cast<std::size_t>(k)] = w;
  }
  float s = 0.0f;
  for (const float w : out.weights) s += w;
  for (float& w : out.weights) w /= s;
  out.base = first_tap(f);
  return out;
}

std::int64_t lanczos_kernel_base(double x) noexcept { return first_tap(std::floor(x)); }

void lanczos_kernels(const double* x, std::size_t n, LanczosTaps* out) noexcept {
  if (!has_avx2_and_fma()) {
    for (std::size_t i = 0; i < n; ++i) out[i] = lanczos_kernel(x[i]);
    return;
  }
  for (std::size_t i = 0; i < n; i += 8) {
    // A short last group is filled up with its last position; the extra kernels are dropped.
    const std::size_t m = std::min<std::size_t>(8, n - i);
    double group[8];
    bool finite = true;
    for (std::size_t q = 0; q < 8; ++q) {
      group[q] = x[i + std::min(q, m - 1)];
      finite = finite && std::isfinite(group[q]);
    }
    if (!finite) {
      for (std::size_t q = 0; q < m; ++q) out[i + q] = lanczos_kernel(x[i + q]);
      continue;
    }
    if (m == 8) {
      lanczos_weights8_avx2(group, out + i);
    } else {
      LanczosTaps last[8];
      lanczos_weights8_avx2(group, last);
      std::copy(last, last + m, out + i);
    }
    for (std::size_t q = 0; q < m; ++q) out[i + q].base = first_tap(std::floor(group[q]));
  }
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
    // The four channels side by side (A, R, G, B), each summed as alone. A transparent pixel
    // adds a zero, which leaves a sum as it was, as skipping it does.
    const __m128 wv = _mm_set1_ps(w);
    float* sums = scratch.data()->data();
    for (std::uint32_t c = lo; c <= hi; ++c) {
      float* at = sums + std::size_t{c - lo} * 4;
      _mm_storeu_ps(at, _mm_add_ps(_mm_loadu_ps(at), _mm_mul_ps(argb_floats(row[c]), wv)));
    }
  }
  // Horizontal: six look-ups per output pixel.
  const float* sums = scratch.data()->data();
  for (std::uint32_t j = 0; j < width; ++j) {
    const std::uint32_t* index = columns.indices.data() + std::size_t{j} * 6;
    const float* weight = columns.weights.data() + std::size_t{j} * 6;
    __m128 sum = _mm_setzero_ps();
    for (int k = 0; k < 6; ++k) {
      if (index[k] < lo || index[k] > hi) render_fatal("lanczos_resample: a column outside the table's range");
      sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(sums + std::size_t{index[k] - lo} * 4), _mm_set1_ps(weight[k])));
    }
    alignas(16) float t[4];
    _mm_store_ps(t, sum);
    if (std::isnan(t[0])) render_fatal("lanczos_resample: an alpha that is not a number");
    out[j] = pack_argb(t);
  }
}

}  // namespace orv::render
