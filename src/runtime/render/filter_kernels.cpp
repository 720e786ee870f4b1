/*
 * Steps the inner loops of the blur, the colour matrix, the byte transpose and the channel merge
 * over buffers the caller owns, keeping no state of its own. The scalar loops define each result;
 * a vector form works whole groups from the front, then passes the moved pointers and the
 * remaining count to its scalar twin. Float steps follow one order in both, since another order
 * could round to another byte. The unsuffixed functions at the end choose the form on each call.
 */
#include "runtime/render/filter_kernels.h"

#include <smmintrin.h>

#include "runtime/startup/switches.h"

namespace orv::render::fk {

void add_byte_row_scalar(std::int32_t* s, const std::uint8_t* row, std::size_t n) {
  for (std::size_t c = 0; c < n; ++c) s[c] += row[c];
}

void add_byte_row_sse41(std::int32_t* s, const std::uint8_t* row, std::size_t n) {
  std::size_t c = 0;
  for (; c + 4 <= n; c += 4) {
    std::int32_t word;
    __builtin_memcpy(&word, row + c, 4);
    const __m128i b = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(word));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + c));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s + c), _mm_add_epi32(v, b));
  }
  add_byte_row_scalar(s + c, row + c, n - c);
}

void box_pass_row_step_scalar(const std::uint8_t* top, const std::uint8_t* bot, const std::uint8_t* mid,
                              std::int32_t* s, std::uint8_t* out, std::size_t n, float frac, float inv) {
  for (std::size_t c = 0; c < n; ++c) {
    const float outer = static_cast<float>(static_cast<std::int32_t>(top[c]) + bot[c]);
    float v = (outer * frac + static_cast<float>(s[c])) * inv;
    // A NaN fails the comparison and becomes 255. Both bounds are applied before the cast, which
    // is undefined for values outside the integer's range.
    v = v < 255.0f ? v : 255.0f;
    out[c] = v > 0.0f ? static_cast<std::uint8_t>(static_cast<std::int32_t>(v)) : 0;
    s[c] += static_cast<std::int32_t>(bot[c]) - mid[c];
  }
}

namespace {

inline __m128i load4(const std::uint8_t* p) {
  std::int32_t word;
  __builtin_memcpy(&word, p, 4);
  return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(word));
}

}  // namespace

void box_pass_row_step_sse41(const std::uint8_t* top, const std::uint8_t* bot, const std::uint8_t* mid,
                             std::int32_t* s, std::uint8_t* out, std::size_t n, float frac, float inv) {
  const __m128 vf = _mm_set1_ps(frac), vi = _mm_set1_ps(inv), cap = _mm_set1_ps(255.0f), zero = _mm_setzero_ps();
  std::size_t c = 0;
  for (; c + 4 <= n; c += 4) {
    const __m128i t = load4(top + c), b = load4(bot + c), m = load4(mid + c);
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + c));
    const __m128 outer = _mm_cvtepi32_ps(_mm_add_epi32(t, b));
    __m128 v = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(outer, vf), _mm_cvtepi32_ps(sv)), vi);
    // min_ps gives its second operand when either one is a NaN, so v must stand first to match the
    // scalar form's 255.
    v = _mm_max_ps(_mm_min_ps(v, cap), zero);
    const __m128i q = _mm_cvttps_epi32(v);
    const __m128i packed = _mm_packus_epi16(_mm_packus_epi32(q, q), _mm_setzero_si128());
    const std::int32_t word = _mm_cvtsi128_si32(packed);
    __builtin_memcpy(out + c, &word, 4);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s + c), _mm_add_epi32(sv, _mm_sub_epi32(b, m)));
  }
  box_pass_row_step_scalar(top + c, bot + c, mid + c, s + c, out + c, n - c, frac, inv);
}

void extract_alpha_row_scalar(const std::uint32_t* px, std::uint8_t* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(px[i] >> 24);
}

bool all_opaque_scalar(const std::uint32_t* px, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if ((px[i] >> 24) != 255) return false;
  return true;
}

// Compares the whole word, so a pixel with zero alpha but some colour bits set is not clear.
bool all_clear_scalar(const std::uint32_t* px, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (px[i] != 0) return false;
  return true;
}

// Input alpha is taken as 255 without being read, so the caller must know that the pixels are
// opaque, for instance from all_opaque. Each matrix row is four factors and a constant on the 0 to
// 255 scale: 0.5, 0, 0, 0, 10 turns red 100 into 60.
void color_matrix_opaque_block_scalar(const float* m, std::uint32_t* px, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t v = px[i];
    const float ch[4] = {static_cast<float>(v >> 16 & 255), static_cast<float>(v >> 8 & 255),
                         static_cast<float>(v & 255), 255.0f};
    std::uint32_t out[4];
    for (int k = 0; k < 4; ++k) {
      const float* r = m + 5 * k;
      float s = (((r[0] * ch[0] + r[1] * ch[1]) + r[2] * ch[2]) + r[3] * ch[3]) + r[4];
      // The lower bound comes first, so a NaN becomes 0 here, not 255 as in the box pass.
      s = s > 0.0f ? s : 0.0f;
      s = s < 255.0f ? s : 255.0f;
      out[k] = static_cast<std::uint32_t>(s + 0.5f);
    }
    const std::uint32_t a = out[3];
    // At full alpha (c * 255 + 127) / 255 is c itself, so the divisions can be skipped. At alpha
    // 128 a colour of 200 gives (25600 + 127) / 255 = 100.
    if (a == 255) {
      px[i] = 0xFF000000u | out[0] << 16 | out[1] << 8 | out[2];
    } else {
      px[i] = a << 24 | (out[0] * a + 127) / 255 << 16 | (out[1] * a + 127) / 255 << 8 | (out[2] * a + 127) / 255;
    }
  }
}

void color_matrix_opaque_block_sse41(const float* m, std::uint32_t* px, std::size_t n) {
  __m128 mv[20];
  for (int k = 0; k < 20; ++k) mv[k] = _mm_set1_ps(m[k]);
  const __m128i byte = _mm_set1_epi32(255);
  const __m128 zero = _mm_setzero_ps(), cap = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f), opaque = _mm_set1_ps(255.0f);
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + i));
    const __m128 ch[3] = {_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 16), byte)),
                          _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 8), byte)),
                          _mm_cvtepi32_ps(_mm_and_si128(v, byte))};
    __m128i out[4];
    for (int k = 0; k < 4; ++k) {
      const __m128* r = mv + 5 * k;
      __m128 s = _mm_add_ps(_mm_mul_ps(r[0], ch[0]), _mm_mul_ps(r[1], ch[1]));
      s = _mm_add_ps(s, _mm_mul_ps(r[2], ch[2]));
      s = _mm_add_ps(s, _mm_mul_ps(r[3], opaque));
      s = _mm_add_ps(s, r[4]);
      s = _mm_min_ps(_mm_max_ps(s, zero), cap);
      out[k] = _mm_cvttps_epi32(_mm_add_ps(s, half));
    }
    const __m128i a = out[3];
    const __m128i full = _mm_cmpeq_epi32(a, byte);
    // SSE has no integer division, so x / 255 is done as x * 0x8081 >> 23, which is exact for the
    // x that occur here, at most 255 * 255 + 127 = 65152. For x = 25727 both give 100.
    const __m128i bias = _mm_set1_epi32(127), magic = _mm_set1_epi32(0x8081);
    __m128i res = _mm_slli_epi32(a, 24);
    for (int k = 0; k < 3; ++k) {
      const __m128i pm = _mm_srli_epi32(_mm_mullo_epi32(_mm_add_epi32(_mm_mullo_epi32(out[k], a), bias), magic), 23);
      res = _mm_or_si128(res, _mm_slli_epi32(_mm_blendv_epi8(pm, out[k], full), 16 - 8 * k));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(px + i), res);
  }
  color_matrix_opaque_block_scalar(m, px + i, n - i);
}

void transpose_bytes_tiled(const std::uint8_t* src, std::uint8_t* dst, std::size_t w, std::size_t h) {
  transpose_block_tiled(src, w, dst, h, w, h);
}

// Tiles of 16 x 16 keep nearby reads and writes together, where going by whole rows would touch a
// new destination row for each byte. Tiles at the right and bottom edges are cut to what is left.
// The byte at row 1, column 2 goes to dst[2 * ds + 1]; src and dst must not overlap.
void transpose_block_tiled(const std::uint8_t* src, std::size_t ss, std::uint8_t* dst, std::size_t ds, std::size_t w,
                           std::size_t h) {
  constexpr std::size_t kTile = 16;
  for (std::size_t r0 = 0; r0 < h; r0 += kTile) {
    const std::size_t r1 = r0 + kTile < h ? r0 + kTile : h;
    for (std::size_t c0 = 0; c0 < w; c0 += kTile) {
      const std::size_t c1 = c0 + kTile < w ? c0 + kTile : w;
      for (std::size_t r = r0; r < r1; ++r)
        for (std::size_t c = c0; c < c1; ++c) dst[c * ds + r] = src[r * ss + c];
    }
  }
}

void merge_channel_planes_scalar(std::uint32_t* out, const std::uint8_t* a, const std::uint8_t* r,
                                 const std::uint8_t* g, const std::uint8_t* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t al = a[i];
    out[i] = std::uint32_t{al} << 24 | std::uint32_t{r[i] < al ? r[i] : al} << 16 |
             std::uint32_t{g[i] < al ? g[i] : al} << 8 | (b[i] < al ? b[i] : al);
  }
}

void merge_channel_planes_sse41(std::uint32_t* out, const std::uint8_t* a, const std::uint8_t* r,
                                const std::uint8_t* g, const std::uint8_t* b, std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i vr = _mm_min_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i)), va);
    const __m128i vg = _mm_min_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(g + i)), va);
    const __m128i vb = _mm_min_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)), va);
    // Interleaving blue with green and red with alpha, then the pairs, lays each pixel down as b,
    // g, r, a from the lowest byte, which puts alpha in the top byte of a little-endian word.
    const __m128i bg0 = _mm_unpacklo_epi8(vb, vg), bg1 = _mm_unpackhi_epi8(vb, vg);
    const __m128i ra0 = _mm_unpacklo_epi8(vr, va), ra1 = _mm_unpackhi_epi8(vr, va);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi16(bg0, ra0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm_unpackhi_epi16(bg0, ra0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpacklo_epi16(bg1, ra1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 12), _mm_unpackhi_epi16(bg1, ra1));
  }
  merge_channel_planes_scalar(out + i, a + i, r + i, g + i, b + i, n - i);
}

// The AVX2 forms fault on a processor without those instructions, so they may be reached only
// behind this test.
void add_byte_row(std::int32_t* s, const std::uint8_t* row, std::size_t n) {
  if (startup::switches::use_avx2()) return add_byte_row_avx2(s, row, n);
  add_byte_row_sse41(s, row, n);
}

void box_pass_row_step(const std::uint8_t* top, const std::uint8_t* bot, const std::uint8_t* mid, std::int32_t* s,
                       std::uint8_t* out, std::size_t n, float frac, float inv) {
  if (startup::switches::use_avx2()) return box_pass_row_step_avx2(top, bot, mid, s, out, n, frac, inv);
  box_pass_row_step_sse41(top, bot, mid, s, out, n, frac, inv);
}

// This one and the two scans below have no SSE4.1 form, so the scalar loop is the other choice.
void extract_alpha_row(const std::uint32_t* px, std::uint8_t* out, std::size_t n) {
  if (startup::switches::use_avx2()) return extract_alpha_row_avx2(px, out, n);
  extract_alpha_row_scalar(px, out, n);
}

bool all_opaque(const std::uint32_t* px, std::size_t n) {
  return startup::switches::use_avx2() ? all_opaque_avx2(px, n) : all_opaque_scalar(px, n);
}

bool all_clear(const std::uint32_t* px, std::size_t n) {
  return startup::switches::use_avx2() ? all_clear_avx2(px, n) : all_clear_scalar(px, n);
}

void color_matrix_opaque_block(const float* m, std::uint32_t* px, std::size_t n) {
  if (startup::switches::use_avx2()) return color_matrix_opaque_block_avx2(m, px, n);
  color_matrix_opaque_block_sse41(m, px, n);
}

void merge_channel_planes(std::uint32_t* out, const std::uint8_t* a, const std::uint8_t* r, const std::uint8_t* g,
                          const std::uint8_t* b, std::size_t n) {
  if (startup::switches::use_avx2()) return merge_channel_planes_avx2(out, a, r, g, b, n);
  merge_channel_planes_sse41(out, a, r, g, b, n);
}

}  // namespace orv::render::fk
