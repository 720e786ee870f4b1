/*
 * Runs the shadow and bevel kernels on eight pixels at a time. V8 supplies the AVX2 operations,
 * the templates from the included .inc are instantiated with it, and the two exported functions
 * hand leftover pixels to the scalar forms. The anonymous namespace keeps these instantiations
 * private to this unit, so they cannot be merged with those of another. Callers must first know
 * that the processor has AVX2, as the row functions do through use_avx2.
 */
#include <immintrin.h>

#include "runtime/render/shadow_kernels.h"

namespace orv::render::sk {
namespace {

// Eight-pixel counterpart of V4. Its rounding, clamping and operand order have to stay in step
// with the narrower types.
struct V8 {
  static constexpr std::size_t N = 8;
  using F = __m256;
  using I = __m256i;
  using M = __m256;
  static F f(float v) { return _mm256_set1_ps(v); }
  static F add(F a, F b) { return _mm256_add_ps(a, b); }
  static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
  static F div(F a, F b) { return _mm256_div_ps(a, b); }
  // v is the first operand so that NaN turns into 0, as in the scalar clamp.
  static F clamp01(F v) { return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f)); }
  static I pixels(const std::uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void store(std::uint32_t* p, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static F chan(I p, int shift) {
    return _mm256_cvtepi32_ps(
        _mm256_and_si256(_mm256_srl_epi32(p, _mm_cvtsi32_si128(shift)), _mm256_set1_epi32(255)));
  }
  // Reads exactly eight bytes and widens each to a 32-bit lane; bytes and untouched_behind share
  // it.
  static I byte_lanes(const std::uint8_t* a) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)));
  }
  static F bytes(const std::uint8_t* a) { return _mm256_cvtepi32_ps(byte_lanes(a)); }
  static I quant(F v) {
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(clamp01(v), _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
  }
  static I pack(F r, F g, F b, F a) {
    const I qa = quant(a);
    // Colours are capped at the rounded alpha, which keeps the pixel validly premultiplied.
    const I qr = _mm256_min_epu32(quant(r), qa), qg = _mm256_min_epu32(quant(g), qa);
    const I qb = _mm256_min_epu32(quant(b), qa);
    return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(qa, 24), _mm256_slli_epi32(qr, 16)),
                           _mm256_or_si256(_mm256_slli_epi32(qg, 8), qb));
  }
  static F fsel(M m, F y, F n) { return _mm256_blendv_ps(n, y, m); }
  static I isel(M m, I y, I n) {
    return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(n), _mm256_castsi256_ps(y), m));
  }
  static M mask(bool b) { return _mm256_castsi256_ps(_mm256_set1_epi32(b ? -1 : 0)); }
  static M untouched_behind(const std::uint8_t* a, I p) {
    const I az = _mm256_cmpeq_epi32(byte_lanes(a), _mm256_setzero_si256());
    const I op = _mm256_cmpeq_epi32(_mm256_srli_epi32(p, 24), _mm256_set1_epi32(255));
    return _mm256_castsi256_ps(_mm256_or_si256(az, op));
  }
  // The ordered comparison is false for NaN, matching == in the scalar form, and both treat -0.0
  // as zero.
  static M both_zero(F h, F d) {
    return _mm256_and_ps(_mm256_cmp_ps(h, _mm256_setzero_ps(), _CMP_EQ_OQ),
                         _mm256_cmp_ps(d, _mm256_setzero_ps(), _CMP_EQ_OQ));
  }
  static M mask_and_not(M m, M k) { return _mm256_andnot_ps(k, m); }
};

#include "runtime/render/shadow_kernels.inc"

}  // namespace

void shadow_avx2(ShadowKernel k, const ShadowArgs& s, std::uint32_t* px, const std::uint8_t* a, std::size_t n) {
  std::size_t done = 0;
  shadow_lanes<V8>(k, s, px, a, n, done);
  // Fewer than eight pixels cannot fill a vector: of 21, two groups take 16 and the scalar form
  // gets 5.
  shadow_scalar(k, s, px + done, a + done, n - done);
}

void bevel_avx2(BevelKernel k, const BevelArgs& b, std::uint32_t* px, const std::uint8_t* up, const std::uint8_t* dn,
                std::size_t n) {
  std::size_t done = 0;
  bevel_lanes<V8>(k, b, px, up, dn, n, done);
  bevel_scalar(k, b, px + done, up + done, dn + done, n - done);
}

}  // namespace orv::render::sk
