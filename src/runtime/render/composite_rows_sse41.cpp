// Four pixels a step. Channels are widened to 16-bit lanes for products of two bytes, and to
// 32-bit lanes where a sum of products can pass 65535; the results are the scalar rules' bits.

#include <smmintrin.h>

#include "runtime/render/composite_rows_isa.h"
#include "runtime/render/unpremultiply.h"

namespace orv::render::rows {

namespace {

// Each pixel's alpha byte copied into its four bytes.
inline __m128i broadcast_alpha(__m128i p) {
  return _mm_shuffle_epi8(p, _mm_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15));
}

// div255 of 16-bit lanes holding at most 65025: (x + 128 + ((x + 128) >> 8)) >> 8.
inline __m128i div255_u16(__m128i x) {
  const __m128i t = _mm_add_epi16(x, _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// The same on 32-bit lanes.
inline __m128i div255_u32(__m128i x) {
  const __m128i t = _mm_add_epi32(x, _mm_set1_epi32(128));
  return _mm_srli_epi32(_mm_add_epi32(t, _mm_srli_epi32(t, 8)), 8);
}

inline __m128i load(const std::uint32_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void store(std::uint32_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

inline __m128i over4(__m128i d, __m128i s) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i k = _mm_xor_si128(broadcast_alpha(s), _mm_set1_epi32(-1));  // 255 - Sa
  const __m128i lo = div255_u16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(k, zero)));
  const __m128i hi = div255_u16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(k, zero)));
  return _mm_adds_epu8(s, _mm_packus_epi16(lo, hi));
}

// One pixel's four channels (16-bit lanes of s, d, 255 - Da and 255 - Sa, low half used):
// s (255 - Da) + d (s + 255 - Sa) in 32-bit lanes, then div255 of its minimum with 65025.
inline __m128i multiply_lanes(__m128i s, __m128i d, __m128i ida, __m128i isa, bool high) {
  const __m128i sd = high ? _mm_unpackhi_epi16(s, d) : _mm_unpacklo_epi16(s, d);
  const __m128i w2 = _mm_add_epi16(s, isa);
  const __m128i w = high ? _mm_unpackhi_epi16(ida, w2) : _mm_unpacklo_epi16(ida, w2);
  const __m128i t = _mm_min_epu32(_mm_madd_epi16(sd, w), _mm_set1_epi32(65025));
  return div255_u32(t);
}

inline __m128i multiply4(__m128i d, __m128i s) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi32(-1);
  const __m128i ida = _mm_xor_si128(broadcast_alpha(d), ones);
  const __m128i isa = _mm_xor_si128(broadcast_alpha(s), ones);
  const __m128i s_lo = _mm_unpacklo_epi8(s, zero), s_hi = _mm_unpackhi_epi8(s, zero);
  const __m128i d_lo = _mm_unpacklo_epi8(d, zero), d_hi = _mm_unpackhi_epi8(d, zero);
  const __m128i ida_lo = _mm_unpacklo_epi8(ida, zero), ida_hi = _mm_unpackhi_epi8(ida, zero);
  const __m128i isa_lo = _mm_unpacklo_epi8(isa, zero), isa_hi = _mm_unpackhi_epi8(isa, zero);
  const __m128i p0 = multiply_lanes(s_lo, d_lo, ida_lo, isa_lo, false);
  const __m128i p1 = multiply_lanes(s_lo, d_lo, ida_lo, isa_lo, true);
  const __m128i p2 = multiply_lanes(s_hi, d_hi, ida_hi, isa_hi, false);
  const __m128i p3 = multiply_lanes(s_hi, d_hi, ida_hi, isa_hi, true);
  const __m128i out = _mm_packus_epi16(_mm_packus_epi32(p0, p1), _mm_packus_epi32(p2, p3));
  // A source of alpha 0 leaves the destination, whatever its colour bytes.
  const __m128i clear = _mm_cmpeq_epi32(_mm_srli_epi32(s, 24), zero);
  return _mm_blendv_epi8(out, d, clear);
}

inline __m128i scale4(__m128i s, __m128i f16) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), f16), 8);
  const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), f16), 8);
  return _mm_packus_epi16(lo, hi);
}

// clamp(o + ((m * v) >> 8), 0, 255) on 32-bit lanes; |m|, |o| <= 65536 keeps it exact.
inline __m128i transform_lane(__m128i v, __m128i m, __m128i o) {
  const __m128i r = _mm_add_epi32(o, _mm_srai_epi32(_mm_mullo_epi32(m, v), 8));
  return _mm_min_epi32(_mm_max_epi32(r, _mm_setzero_si128()), _mm_set1_epi32(255));
}

// Each 32-bit lane is one pixel, so a channel is a shift and a mask away.
inline __m128i transform4(__m128i p, const __m128i (&m)[4], const __m128i (&o)[4]) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  const __m128i a = _mm_srli_epi32(p, 24);
  alignas(16) std::uint32_t alphas[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(alphas), a);
  __m128i t = _mm_setr_epi32(static_cast<int>(unpremultiply_table[alphas[0]]),
                             static_cast<int>(unpremultiply_table[alphas[1]]),
                             static_cast<int>(unpremultiply_table[alphas[2]]),
                             static_cast<int>(unpremultiply_table[alphas[3]]));
  // Alpha 255 is used as it is: a factor of exactly 1.0.
  t = _mm_blendv_epi8(t, _mm_set1_epi32(0x10000), _mm_cmpeq_epi32(a, byte));
  const __m128i round = _mm_set1_epi32(0x8000);
  auto straight = [&](int shift) {
    const __m128i c = _mm_and_si128(_mm_srli_epi32(p, shift), byte);
    return _mm_min_epu32(_mm_srli_epi32(_mm_add_epi32(_mm_mullo_epi32(c, t), round), 16), byte);
  };
  const __m128i r = transform_lane(straight(16), m[0], o[0]);
  const __m128i g = transform_lane(straight(8), m[1], o[1]);
  const __m128i b = transform_lane(straight(0), m[2], o[2]);
  const __m128i na = transform_lane(a, m[3], o[3]);
  // Premultiplying by an alpha of 255 gives the channel back, so no lane needs a test; a
  // pixel 0 comes out as the rule for it says, since its straight colour is 0.
  const __m128i pr = div255_u32(_mm_mullo_epi32(r, na));
  const __m128i pg = div255_u32(_mm_mullo_epi32(g, na));
  const __m128i pb = div255_u32(_mm_mullo_epi32(b, na));
  return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(na, 24), _mm_slli_epi32(pr, 16)),
                      _mm_or_si128(_mm_slli_epi32(pg, 8), pb));
}

}  // namespace

void over_sse41(std::uint32_t* dst, const std::uint32_t* src, std::size_t n) {
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i s = load(src + i);
    if (_mm_test_all_zeros(s, s)) continue;
    if (_mm_test_all_ones(_mm_or_si128(s, _mm_xor_si128(opaque, _mm_set1_epi32(-1))))) {
      store(dst + i, s);
      continue;
    }
    store(dst + i, over4(load(dst + i), s));
  }
  over_scalar(dst + i, src + i, n - i);
}

void add_sse41(std::uint32_t* dst, const std::uint32_t* src, std::size_t n) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) store(dst + i, _mm_adds_epu8(load(dst + i), load(src + i)));
  add_scalar(dst + i, src + i, n - i);
}

void multiply_sse41(std::uint32_t* dst, const std::uint32_t* src, std::size_t n) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) store(dst + i, multiply4(load(dst + i), load(src + i)));
  multiply_scalar(dst + i, src + i, n - i);
}

void scale_sse41(std::uint32_t* out, const std::uint32_t* src, std::size_t n, std::uint32_t f) {
  if (f >= 256) {
    for (std::size_t i = 0; i < n; ++i) out[i] = src[i];
    return;
  }
  const __m128i f16 = _mm_set1_epi16(static_cast<short>(f));
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) store(out + i, scale4(load(src + i), f16));
  scale_scalar(out + i, src + i, n - i, f);
}

void transform_sse41(std::uint32_t* out, const std::uint32_t* src, std::size_t n,
                     const RenderColorTransform& ct) {
  if (!transform_fits_lanes(ct)) {
    transform_scalar(out, src, n, ct);
    return;
  }
  const __m128i m[4] = {_mm_set1_epi32(ct.mul_r), _mm_set1_epi32(ct.mul_g),
                        _mm_set1_epi32(ct.mul_b), _mm_set1_epi32(ct.mul_a)};
  const __m128i o[4] = {_mm_set1_epi32(ct.off_r), _mm_set1_epi32(ct.off_g),
                        _mm_set1_epi32(ct.off_b), _mm_set1_epi32(ct.off_a)};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) store(out + i, transform4(load(src + i), m, o));
  transform_scalar(out + i, src + i, n - i, ct);
}

}  // namespace orv::render::rows
