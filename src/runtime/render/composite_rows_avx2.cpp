// Eight pixels a step, the SSE4.1 forms widened: every 256-bit operation here works within its
// 128-bit halves, so unpacking and packing keep the pixel order. This unit calls no shared
// inline function, so no copy built for AVX2 can stand in for one used elsewhere.

#include <immintrin.h>

#include "runtime/render/composite_rows_isa.h"
#include "runtime/render/unpremultiply.h"

namespace orv::render::rows {

namespace {

// Alpha is byte 3 of each little-endian pixel. The shuffle indexes within its own 128-bit half, so
// the same sixteen indices are given twice.
inline __m256i broadcast_alpha(__m256i p) {
  return _mm256_shuffle_epi8(p, _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15,
                                                 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15));
}

// Rounded x / 255 for lanes of at most 65025. The largest intermediate is 65153 + 254 = 65407, so
// nothing wraps in 16 bits. For 200 * 100 = 20000, t is 20128, t >> 8 is 78, and 20206 >> 8 gives
// 78.
inline __m256i div255_u16(__m256i x) {
  const __m256i t = _mm256_add_epi16(x, _mm256_set1_epi16(128));
  return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

// The 32-bit form has the same input limit of 65025; multiply_lanes clamps its sums to meet it.
inline __m256i div255_u32(__m256i x) {
  const __m256i t = _mm256_add_epi32(x, _mm256_set1_epi32(128));
  return _mm256_srli_epi32(_mm256_add_epi32(t, _mm256_srli_epi32(t, 8)), 8);
}

inline __m256i load(const std::uint32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

inline void store(std::uint32_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Source-over on eight pixels. With d = 200, Sa = 128 and s = 50, k is 127, 25400 divides to 100,
// and the channel becomes 150. The final add saturates, as the scalar rule does when a colour
// exceeds its alpha.
inline __m256i over8(__m256i d, __m256i s) {
  const __m256i zero = _mm256_setzero_si256();
  // Flipping all bits of a byte v gives 255 - v, so k holds 255 - Sa in each byte.
  const __m256i k = _mm256_xor_si256(broadcast_alpha(s), _mm256_set1_epi32(-1));
  const __m256i lo = div255_u16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi8(k, zero)));
  const __m256i hi = div255_u16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi8(k, zero)));
  return _mm256_adds_epu8(s, _mm256_packus_epi16(lo, hi));
}

// Works on one pixel per 128-bit half, the second of the two widened there when high is set.
// Interleaving s with d and ida with s + isa lets one madd form s * ida + d * (s + isa). The
// factors stay at or below 510, so the signed multiply is exact, but the sum can pass 65535 and
// needs 32 bits. For s = 100, d = 200 and both alphas 255 it is 20000, giving 78.
inline __m256i multiply_lanes(__m256i s, __m256i d, __m256i ida, __m256i isa, bool high) {
  const __m256i sd = high ? _mm256_unpackhi_epi16(s, d) : _mm256_unpacklo_epi16(s, d);
  const __m256i w2 = _mm256_add_epi16(s, isa);
  const __m256i w = high ? _mm256_unpackhi_epi16(ida, w2) : _mm256_unpacklo_epi16(ida, w2);
  const __m256i t = _mm256_min_epu32(_mm256_madd_epi16(sd, w), _mm256_set1_epi32(65025));
  return div255_u32(t);
}

inline __m256i multiply8(__m256i d, __m256i s) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ones = _mm256_set1_epi32(-1);
  const __m256i ida = _mm256_xor_si256(broadcast_alpha(d), ones);
  const __m256i isa = _mm256_xor_si256(broadcast_alpha(s), ones);
  const __m256i s_lo = _mm256_unpacklo_epi8(s, zero), s_hi = _mm256_unpackhi_epi8(s, zero);
  const __m256i d_lo = _mm256_unpacklo_epi8(d, zero), d_hi = _mm256_unpackhi_epi8(d, zero);
  const __m256i ida_lo = _mm256_unpacklo_epi8(ida, zero), ida_hi = _mm256_unpackhi_epi8(ida, zero);
  const __m256i isa_lo = _mm256_unpacklo_epi8(isa, zero), isa_hi = _mm256_unpackhi_epi8(isa, zero);
  const __m256i p0 = multiply_lanes(s_lo, d_lo, ida_lo, isa_lo, false);
  const __m256i p1 = multiply_lanes(s_lo, d_lo, ida_lo, isa_lo, true);
  const __m256i p2 = multiply_lanes(s_hi, d_hi, ida_hi, isa_hi, false);
  const __m256i p3 = multiply_lanes(s_hi, d_hi, ida_hi, isa_hi, true);
  // The packs reverse the two unpacking steps, so p0 to p3 must be passed in this order to put the
  // pixels back in place.
  const __m256i out =
      _mm256_packus_epi16(_mm256_packus_epi32(p0, p1), _mm256_packus_epi32(p2, p3));
  // Lanes with source alpha 0 take d unchanged. Without this, a source of 0x00100000 over an empty
  // pixel would leave red at 16.
  const __m256i clear = _mm256_cmpeq_epi32(_mm256_srli_epi32(s, 24), zero);
  return _mm256_blendv_epi8(out, d, clear);
}

// f16 repeats the factor in each 16-bit lane. The shift truncates as scale_pixel does: 200 at f =
// 128 is 25600 >> 8 = 100.
inline __m256i scale8(__m256i s, __m256i f16) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lo = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), f16), 8);
  const __m256i hi = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), f16), 8);
  return _mm256_packus_epi16(lo, hi);
}

// The arithmetic shift rounds towards minus infinity, so negative multipliers keep their sign.
// With v = 201, m = 128 and o = 10, 25728 >> 8 is 100 and the result is 110.
inline __m256i transform_lane(__m256i v, __m256i m, __m256i o) {
  const __m256i r = _mm256_add_epi32(o, _mm256_srai_epi32(_mm256_mullo_epi32(m, v), 8));
  return _mm256_min_epi32(_mm256_max_epi32(r, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

// Takes one channel back to its unpremultiplied value: t is a 16.16 factor for the pixel's alpha,
// and 0x8000 adds the half that rounds. The minimum caps a colour larger than its alpha at 255.
inline __m256i straight8(__m256i p, int shift, __m256i t) {
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256i c = _mm256_and_si256(_mm256_srlv_epi32(p, _mm256_set1_epi32(shift)), byte);
  const __m256i v = _mm256_add_epi32(_mm256_mullo_epi32(c, t), _mm256_set1_epi32(0x8000));
  return _mm256_min_epu32(_mm256_srli_epi32(v, 16), byte);
}

// Undoes the premultiplication, transforms the four channels separately, then premultiplies by the
// new alpha. The order matters because the offsets apply to straight colour.
inline __m256i transform8(__m256i p, const __m256i (&m)[4], const __m256i (&o)[4]) {
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256i a = _mm256_srli_epi32(p, 24);
  const int* table = reinterpret_cast<const int*>(&unpremultiply_table);
  // Reads eight table entries at once, indexed by alpha (0 to 255) with a stride of 4 bytes.
  __m256i t = _mm256_i32gather_epi32(table, a, 4);
  t = _mm256_blendv_epi8(t, _mm256_set1_epi32(0x10000), _mm256_cmpeq_epi32(a, byte));
  const __m256i r = transform_lane(straight8(p, 16, t), m[0], o[0]);
  const __m256i g = transform_lane(straight8(p, 8, t), m[1], o[1]);
  const __m256i b = transform_lane(straight8(p, 0, t), m[2], o[2]);
  const __m256i na = transform_lane(a, m[3], o[3]);
  // Both factors were clamped to 0..255, so the product stays within the range of div255_u32.
  const __m256i pr = div255_u32(_mm256_mullo_epi32(r, na));
  const __m256i pg = div255_u32(_mm256_mullo_epi32(g, na));
  const __m256i pb = div255_u32(_mm256_mullo_epi32(b, na));
  return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(na, 24), _mm256_slli_epi32(pr, 16)),
                         _mm256_or_si256(_mm256_slli_epi32(pg, 8), pb));
}

}  // namespace

void over_avx2(std::uint32_t* dst, const std::uint32_t* src, std::size_t n) {
  const __m256i ones = _mm256_set1_epi32(-1);
  const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
  auto step = [&](std::size_t at, __m256i s) {
    // Eight zero pixels change nothing, so the destination is neither read nor written.
    if (_mm256_testz_si256(s, s)) return;
    // Setting the colour bits leaves only alpha to decide the test, which passes when all eight
    // alphas are 255; the source is then stored as it is.
    if (_mm256_testc_si256(_mm256_or_si256(s, colour), ones)) {
      store(dst + at, s);
      return;
    }
    store(dst + at, over8(load(dst + at), s));
  };
  std::size_t i = 0;
  // Sixteen pixels a step, so that opaque runs go at the speed of a copy.
  for (; i + 16 <= n; i += 16) {
    const __m256i s0 = load(src + i);
    const __m256i s1 = load(src + i + 8);
    if (_mm256_testc_si256(_mm256_and_si256(_mm256_or_si256(s0, colour), _mm256_or_si256(s1, colour)), ones)) {
      store(dst + i, s0);
      store(dst + i + 8, s1);
      continue;
    }
    step(i, s0);
    step(i + 8, s1);
  }
  // At most one step of eight runs here, leaving up to seven pixels for the SSE4.1 form.
  for (; i + 8 <= n; i += 8) step(i, load(src + i));
  over_sse41(dst + i, src + i, n - i);
}

void add_avx2(std::uint32_t* dst, const std::uint32_t* src, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) store(dst + i, _mm256_adds_epu8(load(dst + i), load(src + i)));
  add_sse41(dst + i, src + i, n - i);
}

void multiply_avx2(std::uint32_t* dst, const std::uint32_t* src, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) store(dst + i, multiply8(load(dst + i), load(src + i)));
  multiply_sse41(dst + i, src + i, n - i);
}

// With f at 256 or more the loop is skipped, i stays 0, and scale_sse41 copies the whole row.
void scale_avx2(std::uint32_t* out, const std::uint32_t* src, std::size_t n, std::uint32_t f) {
  std::size_t i = 0;
  if (f < 256) {
    const __m256i f16 = _mm256_set1_epi16(static_cast<short>(f));
    for (; i + 8 <= n; i += 8) store(out + i, scale8(load(src + i), f16));
  }
  scale_sse41(out + i, src + i, n - i, f);
}

// If a field is out of range, i stays 0 and transform_sse41 gets the whole row, repeats the test
// and goes to the scalar loop.
void transform_avx2(std::uint32_t* out, const std::uint32_t* src, std::size_t n,
                    const RenderColorTransform& ct) {
  std::size_t i = 0;
  if (transform_fits_lanes(ct)) {
    const __m256i m[4] = {_mm256_set1_epi32(ct.mul_r), _mm256_set1_epi32(ct.mul_g),
                          _mm256_set1_epi32(ct.mul_b), _mm256_set1_epi32(ct.mul_a)};
    const __m256i o[4] = {_mm256_set1_epi32(ct.off_r), _mm256_set1_epi32(ct.off_g),
                          _mm256_set1_epi32(ct.off_b), _mm256_set1_epi32(ct.off_a)};
    for (; i + 8 <= n; i += 8) store(out + i, transform8(load(src + i), m, o));
  }
  transform_sse41(out + i, src + i, n - i, ct);
}

}  // namespace orv::render::rows
