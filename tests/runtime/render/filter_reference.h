/*
 * Computes the pixels that the blur, shadow, bevel and colour matrix filters should give on a
 * plane of premultiplied 0xAARRGGBB values. The entry point picks a model by the filter's variant
 * index and replaces the plane with the result. Shadow and bevel blur a copy of the alpha bytes,
 * read it at a rounded offset and combine it with each source pixel; the plain blur runs the same
 * box passes on all four channels. Nothing is kept between calls. Float sums are split into single
 * steps because their order decides the last bit.
 */
#pragma once

// Straightforward scalar models of the filters for the tests: direct window sums, naive
// transposes, and the per-pixel formula tables written out one case at a time. Nothing here
// calls the renderer's filter code.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "runtime/drawing/render_filter.h"
#include "runtime/render/unpremultiply.h"

namespace orv::render::testing::fref {

// NaN needs its own test: std::min(NaN, 255.0) returns NaN, which would fail the size tests in
// blur and switch the blur off instead of giving the largest one. Negative sizes pass through and
// are skipped there.
inline double cap(double b) { return std::isnan(b) ? 255.0 : std::min(b, 255.0); }

// One vertical box pass: the inner window summed directly for every output byte.
inline std::vector<std::uint8_t> box_pass(const std::vector<std::uint8_t>& x, std::uint32_t w, std::uint32_t h,
                                          double s) {
  // Splits a window of s rows into whole rows and two partial end rows. For s = 4, (4 - 1) / 2 =
  // 1.5 gives e = 1 and frac = 0.5: three full rows and two halves. The caller passes only s > 1.
  const double ed = std::floor((s - 1) / 2);
  const long e = static_cast<long>(ed);
  const float frac = static_cast<float>((s - 1) / 2 - ed);
  const float inv = 1.0f / static_cast<float>(s);
  // Rows outside the plane count as zero, so content fades towards the edges; the divisor is not
  // reduced there.
  const auto at = [&](long r, std::uint32_t c) -> int {
    return r < 0 || r >= static_cast<long>(h) ? 0 : x[static_cast<std::size_t>(r) * w + c];
  };
  std::vector<std::uint8_t> out(x.size(), 0);
  for (std::uint32_t c = 0; c < w; ++c)
    for (long i = 0; i < static_cast<long>(h); ++i) {
      int inner = 0;
      for (long r = i - e; r <= i + e; ++r) inner += at(r, c);
      const int outer = at(i - e - 1, c) + at(i + e + 1, c);
      const float sum_outer = static_cast<float>(outer) * frac;
      const float total = sum_outer + static_cast<float>(inner);
      // Multiplies by the rounded reciprocal; a division could differ in the last bit, and the
      // truncation below can turn that into a different byte.
      float v = total * inv;
      if (v > 255.0f) v = 255.0f;
      // The fraction is dropped, not rounded. A lone row of 255 with s = 4 gives 63.75, stored as
      // 63, and 31.875 two rows away, stored as 31.
      out[static_cast<std::size_t>(i) * w + c] = v > 0 ? static_cast<std::uint8_t>(v) : 0;
    }
  return out;
}

// Turns a plane w wide and h high into one h wide and w high, so the caller must swap the two
// sizes afterwards.
inline std::vector<std::uint8_t> transpose(const std::vector<std::uint8_t>& x, std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> out(x.size());
  for (std::uint32_t r = 0; r < h; ++r)
    for (std::uint32_t c = 0; c < w; ++c) out[std::size_t{c} * h + r] = x[std::size_t{r} * w + c];
  return out;
}

inline void blur(std::vector<std::uint8_t>& p, std::uint32_t w, std::uint32_t h, double bx, double by,
                 std::uint32_t q) {
  if (!w || !h || !q) return;
  bx = cap(bx);
  by = cap(by);
  for (std::uint32_t i = 0; i < q; ++i) {
    // The box pass only works down columns, so the horizontal blur runs on the transposed plane
    // and is turned back with the sizes swapped. Every pass truncates to bytes, so the order,
    // horizontal before vertical in each round, affects the result.
    if (bx > 1) p = transpose(box_pass(transpose(p, w, h), h, w, bx), h, w);
    if (by > 1) p = box_pass(p, w, h, by);
  }
}

inline void blur_filter(std::vector<std::uint32_t>& px, std::uint32_t w, std::uint32_t h, double bx, double by,
                        std::uint32_t q) {
  // Returning here leaves the pixels untouched, without even the clamp to alpha below. A NaN size
  // fails the comparison and goes on to count as 255.
  if (q == 0 || (bx <= 1 && by <= 1)) return;
  std::vector<std::uint8_t> ch[4];
  for (int k = 0; k < 4; ++k) {
    ch[k].resize(px.size());
    // Channel 0 is alpha, then red, green and blue, from shifts 24, 16, 8 and 0.
    for (std::size_t i = 0; i < px.size(); ++i) ch[k][i] = static_cast<std::uint8_t>(px[i] >> (24 - 8 * k));
    blur(ch[k], w, h, bx, by, q);
  }
  // No colour may exceed its blurred alpha, which keeps the plane premultiplied even if the input
  // was not.
  for (std::size_t i = 0; i < px.size(); ++i) {
    const std::uint32_t a = ch[0][i];
    px[i] = a << 24 | std::min<std::uint32_t>(ch[1][i], a) << 16 | std::min<std::uint32_t>(ch[2][i], a) << 8 |
            std::min<std::uint32_t>(ch[3][i], a);
  }
}

// Through the pixel planes' shared reciprocal table, the one convention taken as given.
inline std::uint32_t unpremul(std::uint32_t c, std::uint32_t a) {
  if (a == 255) return c;
  // The table is in 16-bit fixed point; adding 0x8000 rounds to nearest. The cap matters when a
  // colour is larger than its alpha.
  return std::min<std::uint32_t>((c * unpremultiply_table[a] + 0x8000) >> 16, 255);
}

inline std::uint32_t premul(std::uint32_t c, std::uint32_t a) { return (c * a + 127) / 255; }

inline std::uint32_t quantise(float v) {
  // Written as a negated comparison so that NaN also becomes 0; converting NaN to an integer would
  // be undefined.
  if (!(v > 0)) v = 0;
  if (v > 255) v = 255;
  return static_cast<std::uint32_t>(v + 0.5f);
}

// The general colour matrix, one pixel at a time.
inline std::uint32_t matrix_pixel(const float* m, std::uint32_t p) {
  const std::uint32_t a = p >> 24;
  const float r = static_cast<float>(unpremul(p >> 16 & 255, a)), g = static_cast<float>(unpremul(p >> 8 & 255, a)),
              b = static_cast<float>(unpremul(p & 255, a)), fa = static_cast<float>(a);
  std::uint32_t o[4];
  for (int k = 0; k < 4; ++k) {
    // Each output channel is a row of five: factors for red, green, blue and alpha, then an
    // offset. Colours are straight and on the 0 to 255 scale, so the offsets are too.
    float v = m[5 * k] * r;
    v = v + m[5 * k + 1] * g;
    v = v + m[5 * k + 2] * b;
    v = v + m[5 * k + 3] * fa;
    v = v + m[5 * k + 4];
    o[k] = quantise(v);
  }
  if (o[3] == 255) return 0xFF000000u | o[0] << 16 | o[1] << 8 | o[2];
  return o[3] << 24 | premul(o[0], o[3]) << 16 | premul(o[1], o[3]) << 8 | premul(o[2], o[3]);
}

// The alpha-only form through its table.
inline std::uint32_t alpha_table_pixel(float mul, float off, std::uint32_t p) {
  const std::uint32_t a = p >> 24;
  // Only alpha is transformed; the colours are made straight with the old alpha and premultiplied
  // again with the new one. With mul 0.5 and off 0, alpha 200 becomes 100.
  const std::uint32_t na = quantise(static_cast<float>(a) * mul + off);
  const std::uint32_t r = unpremul(p >> 16 & 255, a), g = unpremul(p >> 8 & 255, a), b = unpremul(p & 255, a);
  if (na == 255) return 0xFF000000u | r << 16 | g << 8 | b;
  return na << 24 | premul(r, na) << 16 | premul(g, na) << 8 | premul(b, na);
}

inline float clamp01(float v) {
  if (!(v > 0)) return 0;
  return v > 1 ? 1 : v;
}

// Takes red, green, blue, alpha in that order and limits each colour to the alpha after rounding,
// so rounding cannot break the premultiplied rule.
inline std::uint32_t pack(const float* v) {
  std::uint32_t q[4];
  for (int c = 0; c < 4; ++c) q[c] = static_cast<std::uint32_t>(clamp01(v[c]) * 255.0f + 0.5f);
  return q[3] << 24 | std::min(q[0], q[3]) << 16 | std::min(q[1], q[3]) << 8 | std::min(q[2], q[3]);
}

// Shadow and glow on one pixel: a is the moved blurred alpha byte; rgb and alpha are / 255.
inline std::uint32_t shadow_pixel(std::uint32_t p, std::uint8_t a, const float* rgb, float alpha, float sigma,
                                  bool inner, bool knockout, bool composite) {
  const bool behind = !inner && composite && !knockout;
  // An ordinary outer shadow adds nothing where it is empty or where the source is opaque, so the
  // source pixel is returned bit for bit.
  if (behind && (a == 0 || (p >> 24) == 255)) return p;
  const float s = static_cast<float>(a) / 255.0f;
  // An inner shadow is strongest where the blurred alpha is low. Strength is clamped before alpha
  // is applied: s = 0.4, sigma = 4 and alpha = 0.5 give 0.5, not 0.8.
  const float k = inner ? clamp01((1.0f - s) * sigma) * alpha : clamp01(s * sigma) * alpha;
  float S[4], D[4], R[4];
  const int shifts[4] = {16, 8, 0, 24};
  for (int c = 0; c < 4; ++c) {
    S[c] = static_cast<float>(p >> shifts[c] & 255) / 255.0f;
    D[c] = k * (c == 3 ? 1.0f : rgb[c]);
  }
  for (int c = 0; c < 4; ++c) {
    if (!inner && !knockout && composite) {
      const float t = (1.0f - S[3]) * D[c];
      R[c] = S[c] + t;
    } else if (!inner && knockout) {
      R[c] = (1.0f - S[3]) * D[c];
    } else if (!inner) {
      R[c] = D[c];
    } else if (!knockout && composite) {
      // The source fades by k while the shadow is scaled by the source's alpha, so the alpha sums
      // to S[3] and the shape keeps its outline.
      const float x = (1.0f - k) * S[c];
      const float y = S[3] * D[c];
      R[c] = x + y;
    } else {
      R[c] = S[3] * D[c];
    }
  }
  return pack(R);
}

// Bevel on one pixel: up and dn are the alpha bytes at +offset and -offset; hi and sh straight / 255.
inline std::uint32_t bevel_pixel(std::uint32_t p, std::uint8_t up, std::uint8_t dn, const float* hi, const float* sh,
                                 float sigma, int kind, bool knockout) {
  const float u = static_cast<float>(up) / 255.0f, v = static_cast<float>(dn) / 255.0f;
  // The two differences have opposite signs, so at most one of h and d is above zero.
  const float h = clamp01((u - v) * sigma), d = clamp01((v - u) * sigma);
  // A flat spot keeps its source pixel, but not under knockout, where it must go through the
  // formulas and come out empty.
  if (!knockout && h == 0 && d == 0) return p;
  float S[4], B[4], R[4];
  const int shifts[4] = {16, 8, 0, 24};
  for (int c = 0; c < 4; ++c) {
    S[c] = static_cast<float>(p >> shifts[c] & 255) / 255.0f;
    // The colours arrive straight, so each is multiplied by its own alpha; the alpha channel
    // itself is not.
    const float hp = c == 3 ? hi[3] : hi[c] * hi[3];
    const float sp = c == 3 ? sh[3] : sh[c] * sh[3];
    const float x = hp * h;
    const float y = sp * d;
    B[c] = x + y;
  }
  for (int c = 0; c < 4; ++c) {
    const float bsa = B[c] * S[3];
    // Kind 0 draws the bevel outside the source, kind 1 inside it and kind 2 over both. The kind
    // must be one of these three, as nothing else fills R.
    if (kind == 0) R[c] = knockout ? B[c] - bsa : (S[c] + B[c]) - bsa;
    if (kind == 1) {
      const float rest = S[c] * (1.0f - B[3]);
      R[c] = knockout ? bsa : bsa + rest;
    }
    if (kind == 2) R[c] = knockout ? B[c] : B[c] + (S[c] - S[c] * B[3]);
  }
  return pack(R);
}

// The blurred alpha patch and the offset reads, as whole-plane byte arrays.
inline std::vector<std::uint8_t> blurred_alpha(const std::vector<std::uint32_t>& px, std::uint32_t w, std::uint32_t h,
                                               double bx, double by, std::uint32_t q) {
  std::vector<std::uint8_t> a(px.size());
  for (std::size_t i = 0; i < px.size(); ++i) a[i] = static_cast<std::uint8_t>(px[i] >> 24);
  blur(a, w, h, bx, by, q);
  return a;
}

inline std::uint8_t alpha_at(const std::vector<std::uint8_t>& a, std::uint32_t w, std::uint32_t h, long x, long y) {
  if (x < 0 || y < 0 || x >= static_cast<long>(w) || y >= static_cast<long>(h)) return 0;
  return a[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
}

// Halves round away from zero, 2.5 to 3 and -2.5 to -3; a NaN offset counts as none.
inline long round_offset(double d) { return std::isnan(d) ? 0 : static_cast<long>(std::round(d)); }

using Plane = std::vector<std::uint32_t>;

// The whole filter by the model: full-plane blurred alpha, offset reads, per-pixel table.
inline Plane shadow_filter(const Plane& src, std::uint32_t w, std::uint32_t h, const drawing::RenderShadow& s) {
  const auto a = blurred_alpha(src, w, h, s.bx, s.by, s.q);
  const long ox = round_offset(s.dx), oy = round_offset(s.dy);
  const float rgb[3] = {static_cast<float>(s.color >> 16 & 255) / 255.0f,
                        static_cast<float>(s.color >> 8 & 255) / 255.0f, static_cast<float>(s.color & 255) / 255.0f};
  const float alpha = static_cast<float>(s.color >> 24) / 255.0f;
  Plane out = src;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Subtracting the offset moves the shadow towards positive dx and dy. The blurred alpha is a
      // separate array, so writing pixels in place does not disturb later reads.
      const std::uint8_t m = alpha_at(a, w, h, static_cast<long>(x) - ox, static_cast<long>(y) - oy);
      auto& p = out[std::size_t{y} * w + x];
      p = shadow_pixel(p, m, rgb, alpha, static_cast<float>(s.strength), s.inner, s.knockout, s.composite);
    }
  return out;
}

inline Plane bevel_filter(const Plane& src, std::uint32_t w, std::uint32_t h, const drawing::RenderBevel& b) {
  const auto a = blurred_alpha(src, w, h, b.bx, b.by, b.q);
  const long ox = round_offset(b.dx), oy = round_offset(b.dy);
  float hi[4], sh[4];
  const int shifts[4] = {16, 8, 0, 24};
  for (int c = 0; c < 4; ++c) {
    hi[c] = static_cast<float>(b.hi >> shifts[c] & 255) / 255.0f;
    sh[c] = static_cast<float>(b.sh >> shifts[c] & 255) / 255.0f;
  }
  Plane out = src;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Pixels just before a shape along the offset read it through up and take the highlight;
      // those just past it read it through dn and take the shadow colour.
      const std::uint8_t up = alpha_at(a, w, h, static_cast<long>(x) + ox, static_cast<long>(y) + oy);
      const std::uint8_t dn = alpha_at(a, w, h, static_cast<long>(x) - ox, static_cast<long>(y) - oy);
      auto& p = out[std::size_t{y} * w + x];
      p = bevel_pixel(p, up, dn, hi, sh, static_cast<float>(b.strength), b.kind, b.knockout);
    }
  return out;
}


// Any filter by the models above.
inline void apply(const drawing::RenderFilter& f, Plane& p, std::uint32_t w, std::uint32_t h) {
  switch (f.index()) {
    case 0: {
      const auto& b = std::get<0>(f);
      blur_filter(p, w, h, b.bx, b.by, b.q);
      return;
    }
    case 1:
      p = shadow_filter(p, w, h, std::get<1>(f));
      return;
    case 2:
      p = bevel_filter(p, w, h, std::get<2>(f));
      return;
    default: {
      const auto& m = std::get<3>(f).m;
      // True when the colour rows are exactly the identity with no offsets and the new alpha
      // depends on the old alpha alone; only m[18] and m[19] are then free.
      const bool alpha_only = [&] {
        for (int r = 0; r < 3; ++r)
          for (int k = 0; k < 5; ++k)
            if (m[static_cast<std::size_t>(5 * r + k)] != (k == r ? 1.0f : 0.0f)) return false;
        return m[15] == 0.0f && m[16] == 0.0f && m[17] == 0.0f;
      }();
      for (auto& v : p) v = alpha_only ? alpha_table_pixel(m[18], m[19], v) : matrix_pixel(m.data(), v);
      return;
    }
  }
}

}  // namespace orv::render::testing::fref
