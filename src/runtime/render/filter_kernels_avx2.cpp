/*
 * Carries out the row kernels, the colour matrix, the transpose and the channel merge with AVX2
 * instructions, eight 32-bit lanes or 32 bytes at a time. The packs and unpacks used here work
 * inside each 128-bit half, so a permute or a split is needed to bring results into order. Loops
 * go from the widest step to narrower ones and end in a scalar loop. Loads and stores are the
 * unaligned kinds, so buffers need no alignment.
 */
#include <immintrin.h>

#include "runtime/render/filter_kernels.h"

namespace orv::render::fk {

namespace {

inline __m256i load8(const std::uint8_t* p) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

}  // namespace

void add_byte_row_avx2(std::int32_t* s, const std::uint8_t* row, std::size_t n) {
  std::size_t c = 0;
  for (; c + 8 <= n; c += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + c));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(s + c), _mm256_add_epi32(v, load8(row + c)));
  }
  add_byte_row_scalar(s + c, row + c, n - c);
}

void box_pass_row_step_avx2(const std::uint8_t* top, const std::uint8_t* bot, const std::uint8_t* mid,
                            std::int32_t* s, std::uint8_t* out, std::size_t n, float frac, float inv) {
  const __m256 vf = _mm256_set1_ps(frac), vi = _mm256_set1_ps(inv), cap = _mm256_set1_ps(255.0f);
  const __m256 zero = _mm256_setzero_ps();
  // The eight columns from c: their truncated results as 32-bit lanes, and the sums stepped.
  const auto columns = [&](std::size_t c) {
    // Stepping the sums is part of the call, so each group of eight columns must go through
    // exactly once.
    const __m256i t = load8(top + c), b = load8(bot + c), m = load8(mid + c);
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + c));
    const __m256 outer = _mm256_cvtepi32_ps(_mm256_add_epi32(t, b));
    __m256 v = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(outer, vf), _mm256_cvtepi32_ps(sv)), vi);
    // The cap is applied first, with v as the first operand, so that a NaN gives 255 as in the
    // scalar form.
    v = _mm256_max_ps(_mm256_min_ps(v, cap), zero);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(s + c), _mm256_add_epi32(sv, _mm256_sub_epi32(b, m)));
    return _mm256_cvttps_epi32(v);
  };
  // Thirty-two columns a step: the packs work within halves, so the 4-byte groups come out as
  // columns 0-3, 8-11, 16-19, 24-27, 4-7, ... and one permutation puts them in order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  std::size_t c = 0;
  for (; c + 32 <= n; c += 32) {
    const __m256i q0 = columns(c), q1 = columns(c + 8), q2 = columns(c + 16), q3 = columns(c + 24);
    const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(q0, q1), _mm256_packus_epi32(q2, q3));
    // Group 1 of the output is taken from 4-byte group 4, which holds columns 4-7, and group 2
    // from group 1, which holds columns 8-11.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c), _mm256_permutevar8x32_epi32(bytes, order));
  }
  for (; c + 8 <= n; c += 8) {
    const __m256i q = columns(c);
    // Taking the halves apart first lets the 128-bit packs keep column order with no permute. The
    // second pack repeats its input, and only the low eight bytes are stored.
    const __m128i lo = _mm256_castsi256_si128(q), hi = _mm256_extracti128_si256(q, 1);
    const __m128i w16 = _mm_packus_epi32(lo, hi);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + c), _mm_packus_epi16(w16, w16));
  }
  box_pass_row_step_scalar(top + c, bot + c, mid + c, s + c, out + c, n - c, frac, inv);
}

void extract_alpha_row_avx2(const std::uint32_t* px, std::uint8_t* out, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i v = _mm256_srli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + i)), 24);
    const __m128i w16 = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(w16, w16));
  }
  extract_alpha_row_scalar(px + i, out + i, n - i);
}

bool all_opaque_avx2(const std::uint32_t* px, std::size_t n) {
  std::size_t i = 0;
  const __m256i top = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 8 <= n; i += 8) {
    const __m256i v = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + i)), top);
    // Each equal lane sets four mask bits, so eight opaque pixels set all 32, which is -1 as an
    // int.
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(v, top)) != -1) return false;
  }
  return all_opaque_scalar(px + i, n - i);
}

bool all_clear_avx2(const std::uint32_t* px, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + i));
    // testz gives 1 only when v & v is all zero, so one set bit anywhere ends the scan.
    if (!_mm256_testz_si256(v, v)) return false;
  }
  return all_clear_scalar(px + i, n - i);
}

void color_matrix_opaque_block_avx2(const float* m, std::uint32_t* px, std::size_t n) {
  __m256 mv[20];
  for (int k = 0; k < 20; ++k) mv[k] = _mm256_set1_ps(m[k]);
  const __m256i byte = _mm256_set1_epi32(255);
  const __m256 zero = _mm256_setzero_ps(), cap = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f);
  const __m256 opaque = _mm256_set1_ps(255.0f);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + i));
    const __m256 ch[3] = {_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 16), byte)),
                          _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 8), byte)),
                          _mm256_cvtepi32_ps(_mm256_and_si256(v, byte))};
    __m256i out[4];
    for (int k = 0; k < 4; ++k) {
      const __m256* r = mv + 5 * k;
      // Products and sums stay separate steps: a fused multiply-add rounds once instead of twice
      // and could end in another byte than the scalar form.
      __m256 s = _mm256_add_ps(_mm256_mul_ps(r[0], ch[0]), _mm256_mul_ps(r[1], ch[1]));
      s = _mm256_add_ps(s, _mm256_mul_ps(r[2], ch[2]));
      s = _mm256_add_ps(s, _mm256_mul_ps(r[3], opaque));
      s = _mm256_add_ps(s, r[4]);
      s = _mm256_min_ps(_mm256_max_ps(s, zero), cap);
      out[k] = _mm256_cvttps_epi32(_mm256_add_ps(s, half));
    }
    const __m256i a = out[3];
    const __m256i full = _mm256_cmpeq_epi32(a, byte);
    const __m256i bias = _mm256_set1_epi32(127), magic = _mm256_set1_epi32(0x8081);
    __m256i res = _mm256_slli_epi32(a, 24);
    for (int k = 0; k < 3; ++k) {
      // The largest product, 65152 * 0x8081, is below 2^32, so the low 32 bits that mullo keeps
      // are the whole of it.
      const __m256i pm =
          _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_add_epi32(_mm256_mullo_epi32(out[k], a), bias), magic), 23);
      // Lanes with alpha 255 take the plain colour; red, green and blue move up by 16, 8 and 0
      // bits.
      res = _mm256_or_si256(res, _mm256_slli_epi32(_mm256_blendv_epi8(pm, out[k], full), 16 - 8 * k));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(px + i), res);
  }
  color_matrix_opaque_block_scalar(m, px + i, n - i);
}

// One round of a tile transpose: row i interleaved with row i + 8, from in to out, so the rows
// pass between two register sets instead of being copied back.
template <class V, class Lo, class Hi>
inline void interleave_round(const V* in, V* out, Lo lo, Hi hi) {
#pragma GCC unroll 8
  // in and out must be different arrays: step i = 1 writes rows 2 and 3 while those rows are still
  // to be read. A round takes the byte at row r, column c to row 2r mod 16 plus the top bit of c,
  // and to column 2c mod 16 plus the top bit of r. Over four rounds that swaps row and column: (1,
  // 2) goes through (2, 4), (4, 8) and (9, 0) to (2, 1).
  for (int i = 0; i < 8; ++i) {
    out[2 * i] = lo(in[i], in[i + 8]);
    out[2 * i + 1] = hi(in[i], in[i + 8]);
  }
}

// 16 x 16 byte tiles: four rounds of interleaving row i with row i + 8 transpose a tile. Two
// tiles side by side go through at once, one in each half of 32-byte rows (the interleaves
// stay within a half); a last single tile by 16-byte rows; the edges by the tiled form.
void transpose_block_wide(const std::uint8_t* src, std::size_t ss, std::uint8_t* dst, std::size_t ds, std::size_t w,
                          std::size_t h) {
  // The masks round down to whole tiles: w = 50 and h = 35 give w32 = 32, w16 = 48 and h16 = 32.
  const std::size_t w16 = w & ~std::size_t{15}, w32 = w & ~std::size_t{31}, h16 = h & ~std::size_t{15};
  // Down each column strip, so the destination rows fill one after another.
  for (std::size_t c0 = 0; c0 < w32; c0 += 32) {
    for (std::size_t r0 = 0; r0 < h16; r0 += 16) {
      __m256i r[16];
#pragma GCC unroll 16
      for (std::size_t k = 0; k < 16; ++k)
        r[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + (r0 + k) * ss + c0));
      __m256i t[16];
      const auto lo = [](__m256i x, __m256i y) { return _mm256_unpacklo_epi8(x, y); };
      const auto hi = [](__m256i x, __m256i y) { return _mm256_unpackhi_epi8(x, y); };
      // Four rounds alternate between the two sets, so the result ends in r.
      interleave_round(r, t, lo, hi);
      interleave_round(t, r, lo, hi);
      interleave_round(r, t, lo, hi);
      interleave_round(t, r, lo, hi);
#pragma GCC unroll 16
      for (std::size_t k = 0; k < 16; ++k) {
        // Row k of the result is source column c0 + k, so it goes to that destination row,
        // starting at byte r0.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (c0 + k) * ds + r0), _mm256_castsi256_si128(r[k]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (c0 + 16 + k) * ds + r0), _mm256_extracti128_si256(r[k], 1));
      }
    }
  }
  for (std::size_t r0 = 0; r0 < h16; r0 += 16) {
    for (std::size_t c0 = w32; c0 < w16; c0 += 16) {
      __m128i r[16];
#pragma GCC unroll 16
      for (std::size_t k = 0; k < 16; ++k)
        r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + (r0 + k) * ss + c0));
      __m128i t[16];
      const auto lo = [](__m128i x, __m128i y) { return _mm_unpacklo_epi8(x, y); };
      const auto hi = [](__m128i x, __m128i y) { return _mm_unpackhi_epi8(x, y); };
      interleave_round(r, t, lo, hi);
      interleave_round(t, r, lo, hi);
      interleave_round(r, t, lo, hi);
      interleave_round(t, r, lo, hi);
#pragma GCC unroll 16
      for (std::size_t k = 0; k < 16; ++k)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (c0 + k) * ds + r0), r[k]);
    }
  }
  // Rows within h16 have only the columns from w16 on left, while the rows below need all of
  // theirs. For 50 x 35 that is columns 48 and 49 of rows 0 to 31, then rows 32 to 34 whole.
  for (std::size_t r = 0; r < h; ++r)
    for (std::size_t c = r < h16 ? w16 : 0; c < w; ++c) dst[c * ds + r] = src[r * ss + c];
}

void transpose_bytes_wide(const std::uint8_t* src, std::uint8_t* dst, std::size_t w, std::size_t h) {
  transpose_block_wide(src, w, dst, h, w, h);
}

void merge_channel_planes_avx2(std::uint32_t* out, const std::uint8_t* a, const std::uint8_t* r,
                               const std::uint8_t* g, const std::uint8_t* b, std::size_t n) {
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i vr = _mm256_min_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + i)), va);
    const __m256i vg = _mm256_min_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + i)), va);
    const __m256i vb = _mm256_min_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i)), va);
    // The unpacks work within each 128-bit half: q0 holds pixels 0-3 and 16-19, q1 4-7 and
    // 20-23, q2 8-11 and 24-27, q3 12-15 and 28-31.
    const __m256i bg0 = _mm256_unpacklo_epi8(vb, vg), bg1 = _mm256_unpackhi_epi8(vb, vg);
    const __m256i ra0 = _mm256_unpacklo_epi8(vr, va), ra1 = _mm256_unpackhi_epi8(vr, va);
    const __m256i q0 = _mm256_unpacklo_epi16(bg0, ra0), q1 = _mm256_unpackhi_epi16(bg0, ra0);
    const __m256i q2 = _mm256_unpacklo_epi16(bg1, ra1), q3 = _mm256_unpackhi_epi16(bg1, ra1);
    // 0x20 joins the low halves, here pixels 0-3 and 4-7, and 0x31 the high halves, 16-19 and
    // 20-23, so the four stores run in pixel order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute2x128_si256(q0, q1, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 8), _mm256_permute2x128_si256(q2, q3, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 16), _mm256_permute2x128_si256(q0, q1, 0x31));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 24), _mm256_permute2x128_si256(q2, q3, 0x31));
  }
  // Up to 31 pixels are left for the scalar loop, since there is no narrower vector step here.
  merge_channel_planes_scalar(out + i, a + i, r + i, g + i, b + i, n - i);
}

}  // namespace orv::render::fk
