#include <immintrin.h>

#include "runtime/render/lanczos.h"
#include "runtime/render/lanczos_sine_consts.h"

namespace orv::render {
namespace {

// lanczos_sine of four arguments below 120 in magnitude, lane by lane the same operations. The
// sign of n & 2 is put on the result: every step is odd in the sign of r and its coefficients,
// and a rounding to nearest is the same for a negated value, so this gives the bits of carrying
// the sign through.
[[gnu::always_inline]] inline __attribute__((target("avx2,fma"))) __m128 sine4(__m128 y) noexcept {
  using namespace lanczos_sine_consts;
  const __m256d x = _mm256_cvtps_pd(y);
  const __m128i n = _mm_srai_epi32(
      _mm_add_epi32(_mm256_cvttpd_epi32(_mm256_mul_pd(x, _mm256_set1_pd(kHalfPiInverse24))), _mm_set1_epi32(0x800000)),
      24);
  const __m256d r = _mm256_fnmadd_pd(_mm256_cvtepi32_pd(n), _mm256_set1_pd(kHalfPi), x);
  const __m256d r2 = _mm256_mul_pd(r, r);
  const __m256i n64 = _mm256_cvtepi32_epi64(n);
  const __m256d odd = _mm256_castsi256_pd(_mm256_slli_epi64(n64, 63));  // n & 1 in the sign bit
  const __m256d sign = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_srli_epi64(n64, 1), 63));  // n & 2
  // The sine of r (n even).
  const __m256d poly = _mm256_fmadd_pd(r2, _mm256_set1_pd(kS3), _mm256_set1_pd(kS2));
  const __m256d x3 = _mm256_mul_pd(r2, r);
  const __m256d x5 = _mm256_mul_pd(r2, x3);
  const __m256d s = _mm256_fmadd_pd(x3, _mm256_set1_pd(kS1), r);
  const __m256d by_sine = _mm256_fmadd_pd(poly, x5, s);
  // The cosine of r (n odd).
  const __m256d r4 = _mm256_mul_pd(r2, r2);
  const __m256d c1 = _mm256_fmadd_pd(r2, _mm256_set1_pd(kC1), _mm256_set1_pd(kC0));
  const __m256d c2 = _mm256_fmadd_pd(r2, _mm256_set1_pd(kC4), _mm256_set1_pd(kC3));
  const __m256d r6 = _mm256_mul_pd(r2, r4);
  const __m256d c = _mm256_fmadd_pd(r4, _mm256_set1_pd(kC2), c1);
  const __m256d by_cosine = _mm256_fmadd_pd(c2, r6, c);
  const __m128 out = _mm256_cvtpd_ps(_mm256_xor_pd(_mm256_blendv_pd(by_sine, by_cosine, odd), sign));
  // Below 2^-12 the argument itself.
  const __m128 tiny = _mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), y), _mm_set1_ps(0x1p-12f));
  return _mm_blendv_ps(out, y, tiny);
}

[[gnu::always_inline]] inline __attribute__((target("avx2,fma"))) __m256 sine8(__m256 y) noexcept {
  return _mm256_set_m128(sine4(_mm256_extractf128_ps(y, 1)), sine4(_mm256_castps256_ps128(y)));
}

// The single-precision fractions of four positions, plus two.
[[gnu::always_inline]] inline __attribute__((target("avx2,fma"))) __m128 shifted_fractions(const double* x) noexcept {
  const __m256d xd = _mm256_loadu_pd(x);
  return _mm_add_ps(_mm256_cvtpd_ps(_mm256_sub_pd(xd, _mm256_floor_pd(xd))), _mm_set1_ps(2.0f));
}

}  // namespace

__attribute__((target("avx2,fma"))) void lanczos_weights8_avx2(const double* x, LanczosTaps* out) noexcept {
  const __m256 t = _mm256_set_m128(shifted_fractions(x + 4), shifted_fractions(x));
  __m256 w[6];
  __m256 sum = _mm256_setzero_ps();
#pragma GCC unroll 6
  for (int k = 0; k < 6; ++k) {
    const __m256 d = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(t, _mm256_set1_ps(static_cast<float>(k))));
    const __m256 p = _mm256_mul_ps(d, _mm256_set1_ps(3.1415927f));
    const __m256 lobe =
        _mm256_mul_ps(sine8(_mm256_div_ps(p, _mm256_set1_ps(3.0f))), _mm256_mul_ps(sine8(p), _mm256_set1_ps(3.0f)));
    __m256 v = _mm256_div_ps(lobe, _mm256_mul_ps(p, p));
    v = _mm256_blendv_ps(v, _mm256_set1_ps(1.0f), _mm256_cmp_ps(d, _mm256_set1_ps(0.000001f), _CMP_LT_OQ));
    v = _mm256_blendv_ps(v, _mm256_setzero_ps(), _mm256_cmp_ps(d, _mm256_set1_ps(3.0f), _CMP_GE_OQ));
    w[k] = v;
    sum = _mm256_add_ps(sum, v);
  }
  alignas(32) float lanes[6][8];
  for (int k = 0; k < 6; ++k) _mm256_store_ps(lanes[k], _mm256_div_ps(w[k], sum));
  for (int q = 0; q < 8; ++q)
    for (int k = 0; k < 6; ++k) out[q].weights[static_cast<std::size_t>(k)] = lanes[k][q];
}

}  // namespace orv::render
