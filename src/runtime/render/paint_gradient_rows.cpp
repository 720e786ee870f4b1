/*
 * Maps a run of pixel centres through the paint's inverse matrix and turns each mapped point into
 * a gradient position written to t. Both entry points rest on the same per-point formula: the
 * vector loop repeats it on pairs of pixels, and an odd last pixel goes through the scalar one. A
 * change to the order of operations in one form has to be made in the other, or their bits part.
 */
#include "runtime/render/paint_gradient_rows.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace orv::render {

namespace {

constexpr double kGradientHalf = 819.2;

// The focal ratio in use: clamped, NaN as 0.
double focal_ratio(const PreparedPaint& p) { return std::isnan(p.focal) ? 0.0 : std::clamp(p.focal, -0.98, 0.98); }

// The focal branch finds the r at which the ray from (f, 0) through the point meets the unit
// circle, the larger root of q*r*r + b*r + f*f - 1 = 0, and returns 1 / r. With f = 0.5 and the
// point (0.75, 0), q = 0.0625, b = 0.25 and d = 0.25, so r = 2 and t = 0.5: halfway from focal
// point to edge.
double position(const PreparedPaint& p, double f, double u, double v) {
  if (!p.radial) return (u + kGradientHalf) / (2 * kGradientHalf);
  const double gu = u / kGradientHalf, gv = v / kGradientHalf;
  if (p.focal == 0) return std::sqrt(gu * gu + gv * gv);
  const double uu = gu - f;
  const double q = uu * uu + gv * gv;
  if (q < 1e-12) return 0;
  const double b = 2 * f * uu;
  const double d = b * b - 4 * q * (f * f - 1);
  const double r = (std::sqrt(std::max(d, 0.0)) - b) / (2 * q);
  return r <= 0 ? 1.0 : 1 / r;
}

}  // namespace

void gradient_positions_scalar(const PreparedPaint& p, std::int32_t x0, std::int32_t y, std::int32_t n, double* t) {
  const PaintMatrix& m = p.inverse;
  const double yc = y + 0.5, f = focal_ratio(p);
  for (std::int32_t i = 0; i < n; ++i) {
    // Widened before i is added, so a large x0 cannot overflow 32 bits.
    const double xc = static_cast<double>(x0) + i + 0.5;
    t[i] = position(p, f, m.a * xc + m.c * yc + m.tx, m.b * xc + m.d * yc + m.ty);
  }
}

void gradient_positions(const PreparedPaint& p, std::int32_t x0, std::int32_t y, std::int32_t n, double* t) {
  const PaintMatrix& m = p.inverse;
  const double yc = y + 0.5, f = focal_ratio(p);
  const __m128d half = _mm_set1_pd(kGradientHalf), zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
  const __m128d ma = _mm_set1_pd(m.a), mb = _mm_set1_pd(m.b);
  // m.c * yc + ... is added after m.a * xc, as in the scalar sum.
  const __m128d cy = _mm_set1_pd(m.c * yc), dy = _mm_set1_pd(m.d * yc);
  const __m128d tx = _mm_set1_pd(m.tx), ty = _mm_set1_pd(m.ty);
  const __m128d vf = _mm_set1_pd(f), two_f = _mm_set1_pd(2 * f), ff1 = _mm_set1_pd(f * f - 1);
  const __m128d four = _mm_set1_pd(4.0), two = _mm_set1_pd(2.0), tiny = _mm_set1_pd(1e-12);
  const __m128d width = _mm_set1_pd(2 * kGradientHalf);
  // Tests the unclamped focal as position does: NaN takes the focal path with f = 0.
  const int kind = !p.radial ? 0 : p.focal == 0 ? 1 : 2;
  std::int32_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const double x = static_cast<double>(x0) + i;
    // (x0 + i + 0.5) for both lanes, summed in the scalar order.
    const __m128d xc = _mm_add_pd(_mm_set_pd(x + 1, x), _mm_set1_pd(0.5));
    const __m128d u = _mm_add_pd(_mm_add_pd(_mm_mul_pd(ma, xc), cy), tx);
    const __m128d v = _mm_add_pd(_mm_add_pd(_mm_mul_pd(mb, xc), dy), ty);
    __m128d r;
    if (kind == 0) {
      r = _mm_div_pd(_mm_add_pd(u, half), width);
    } else {
      const __m128d gu = _mm_div_pd(u, half), gv = _mm_div_pd(v, half);
      if (kind == 1) {
        r = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(gu, gu), _mm_mul_pd(gv, gv)));
      } else {
        const __m128d uu = _mm_sub_pd(gu, vf);
        const __m128d q = _mm_add_pd(_mm_mul_pd(uu, uu), _mm_mul_pd(gv, gv));
        const __m128d b = _mm_mul_pd(two_f, uu);
        const __m128d d = _mm_sub_pd(_mm_mul_pd(b, b), _mm_mul_pd(_mm_mul_pd(four, q), ff1));
        // max(0, d) keeps a NaN d, as std::max(d, 0.0) does.
        const __m128d root = _mm_div_pd(_mm_sub_pd(_mm_sqrt_pd(_mm_max_pd(zero, d)), b), _mm_mul_pd(two, q));
        const __m128d inv = _mm_div_pd(one, root);
        // Both outcomes are computed and picked by lane; a NaN root fails the comparison and stays
        // NaN, as in the scalar test.
        r = _mm_or_pd(_mm_and_pd(_mm_cmple_pd(root, zero), one), _mm_andnot_pd(_mm_cmple_pd(root, zero), inv));
        r = _mm_andnot_pd(_mm_cmplt_pd(q, tiny), r);  // 0 at the focal point
      }
    }
    _mm_storeu_pd(t + i, r);
  }
  for (; i < n; ++i) {
    const double xc = static_cast<double>(x0) + i + 0.5;
    t[i] = position(p, f, m.a * xc + m.c * yc + m.tx, m.b * xc + m.d * yc + m.ty);
  }
}

}  // namespace orv::render
