// Drop shadows, glows and bevels against the per-pixel tables of filter_reference.h, the
// named edge cases, and the SIMD forms of the five kernels against their scalar form.
#include "runtime/render/shadow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "filter_reference.h"
#include "platform/system_info.h"
#include "runtime/render/filters.h"
#include "runtime/render/shadow_kernels.h"

namespace orv::render::testing {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Plane = std::vector<std::uint32_t>;

// Builds premultiplied ARGB pixels: a colour channel is drawn from 0 to a, so it can't exceed its
// alpha, which is what expect_valid demands of the results. About a quarter of the pixels are
// forced transparent and another quarter opaque (3/4 * 1/3), since plain random bytes would give
// either extreme only about once in 256.
Plane random_plane(std::mt19937& rng, std::size_t n) {
  Plane p(n);
  for (auto& v : p) {
    const std::uint32_t a = rng() % 4 == 0 ? 0 : (rng() % 3 == 0 ? 255 : rng() % 256);
    const auto c = [&] { return a == 0 ? 0u : rng() % (a + 1); };
    v = a << 24 | c() << 16 | c() << 8 | c();
  }
  return p;
}

// An opaque rectangle [x0, x1) x [y0, y1) of one colour on a transparent w x h plane.
Plane rect(std::uint32_t w, std::uint32_t h, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
           std::uint32_t color = 0xFF3366CCu) {
  // The colour is stored as given, so a translucent one has to be passed in already premultiplied.
  Plane p(std::size_t{w} * h, 0);
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x) p[std::size_t{y} * w + x] = color;
  return p;
}

drawing::RenderShadow shadow(std::uint32_t color, double b, double strength, std::uint32_t q, bool inner,
                             bool knockout, bool composite, double dx, double dy) {
  drawing::RenderShadow s;
  s.color = color;
  s.bx = s.by = b;
  s.strength = strength;
  s.q = q;
  s.inner = inner;
  s.knockout = knockout;
  s.composite = composite;
  s.dx = dx;
  s.dy = dy;
  return s;
}

// Highlight and shade differ in alpha as well as in colour, so a result with the two swapped can't
// match by symmetry. Blur and q are fixed here; callers vary the rest.
drawing::RenderBevel bevel(std::uint8_t kind, bool knockout, double strength, double dx, double dy) {
  drawing::RenderBevel b;
  b.hi = 0xFFFFFFFFu;
  b.sh = 0xC0000000u;
  b.bx = b.by = 4;
  b.strength = strength;
  b.q = 2;
  b.kind = kind;
  b.knockout = knockout;
  b.dx = dx;
  b.dy = dy;
  return b;
}

// ASSERT_LE leaves this helper at the first bad pixel, but the calling test carries on.
void expect_valid(const Plane& p) {
  for (const std::uint32_t v : p) ASSERT_LE(std::max({v >> 16 & 255, v >> 8 & 255, v & 255}), v >> 24);
}

TEST(ShadowFilter, EveryModeMatchesTheModel) {
  std::mt19937 rng(11);
  const double strengths[] = {1, 2.5, 0, -1, kNaN, 1e30};
  int round = 0;
  for (const bool inner : {false, true})
    for (const bool knockout : {false, true})
      for (const bool composite : {false, true})
        for (const double st : strengths) {
          // Widths run from 37 to 41, so the rows end at different remainders of 4 and 8 pixels.
          const std::uint32_t w = 37 + round % 5, h = 23;
          Plane src = round % 2 ? random_plane(rng, std::size_t{w} * h) : rect(w, h, 8, 6, 25, 17);
          // round % 6 moves in step with the strengths, so strength 1 is drawn with blur 1 and
          // 1e30 with blur 6; likewise 2.5, -1 and 1e30 fall on random planes and the others on
          // the rectangle. Adding or removing a strength shifts these pairings.
          const auto s = shadow(0xB0FF8020u, 1 + round % 6, st, 1 + round % 3, inner, knockout, composite,
                                round % 3 == 0 ? 2.5 : -2.5, round % 4 == 0 ? -1.5 : 3);
          // The filter works in place, so src is kept unchanged for the model to start from.
          Plane p = src;
          apply_filter(s, p.data(), w, h);
          EXPECT_EQ(p, fref::shadow_filter(src, w, h, s))
              << "inner " << inner << " knockout " << knockout << " composite " << composite << " strength " << st;
          expect_valid(p);
          ++round;
        }
}

TEST(ShadowFilter, NamedCases) {
  const std::uint32_t w = 30, h = 20;
  const Plane src = rect(w, h, 10, 5, 20, 15);
  // Strength 0 or NaN: behind and inner-over leave the plane; knockout and hidden clear it.
  for (const double st : {0.0, kNaN, -3.0}) {
    for (const bool inner : {false, true}) {
      Plane p = src;
      apply_filter(shadow(0xFF000000u, 4, st, 1, inner, false, true, 2, 2), p.data(), w, h);
      EXPECT_EQ(p, src) << st << " inner " << inner;
    }
    Plane k = src;
    apply_filter(shadow(0xFF000000u, 4, st, 1, false, true, true, 2, 2), k.data(), w, h);
    EXPECT_EQ(k, Plane(src.size(), 0)) << st;
    Plane hidden = src;
    apply_filter(shadow(0xFF000000u, 4, st, 1, false, false, false, 2, 2), hidden.data(), w, h);
    EXPECT_EQ(hidden, Plane(src.size(), 0)) << st;
  }
  // Offsets of 2.5 and -2.5 move a hidden object's unblurred shadow by 3 and -3.
  for (const double d : {2.5, -2.5}) {
    Plane p = src;
    apply_filter(shadow(0xFF000000u, 1, 1, 1, false, false, false, d, 0), p.data(), w, h);
    // With the object hidden, the row holds just the opaque shadow or nothing. The object covers
    // columns 10 to 19, so the shadow is expected on 13 to 22 for 2.5 and on 7 to 16 for -2.5:
    // halves round away from zero. The cast to long lets x - 3 go negative at the left border
    // instead of wrapping.
    const long move = d > 0 ? 3 : -3;
    for (std::uint32_t x = 0; x < w; ++x) {
      const bool in = long(x) - move >= 10 && long(x) - move < 20;
      EXPECT_EQ(p[10 * w + x], in ? 0xFF000000u : 0u) << d << " x " << x;
    }
  }
  // An opaque pixel under a shadow behind the object is unchanged.
  Plane p = src;
  apply_filter(shadow(0xFF00FF00u, 6, 3, 2, false, false, true, 1, 1), p.data(), w, h);
  EXPECT_EQ(p[10 * w + 15], 0xFF3366CCu);
  // The object's last pixel is (19, 14), so whatever is found at (21, 16) came from the shadow.
  EXPECT_NE(p[16 * w + 21], 0u);
  // A very large strength: outer coverage is the colour alpha wherever any blurred alpha lands.
  Plane big = src;
  apply_filter(shadow(0x80FF0000u, 4, 1e30, 1, false, false, false, 0, 0), big.data(), w, h);
  // Column 8 is two pixels left of the rectangle, where the blurred alpha is small but not zero,
  // and the strength lifts it to full coverage. The straight colour 0x80FF0000 then lands
  // premultiplied, its red cut from 0xFF to 0x80. Column 5 is out of the blur's reach and stays
  // empty.
  EXPECT_EQ(big[10 * w + 8], 0x80800000u);
  EXPECT_EQ(big[10 * w + 5], 0u);
}

TEST(ShadowFilter, InnerKnockoutGlowLeavesOnlyTheRimInside) {
  const std::uint32_t w = 40, h = 30;
  const Plane src = rect(w, h, 10, 8, 30, 22);
  Plane p = src;
  apply_filter(shadow(0xFFFF0000u, 6, 2, 2, true, true, true, 0, 0), p.data(), w, h);
  // The nearest edge is 7 rows away, further than this blur reaches.
  EXPECT_EQ(p[15 * w + 20], 0u) << "the middle is far from every edge";
  // The glow colour is opaque pure red, so premultiplied red must equal alpha at whatever coverage
  // the rim has.
  EXPECT_EQ(p[15 * w + 10] >> 16 & 255, p[15 * w + 10] >> 24);
  EXPECT_GT(p[15 * w + 10] >> 24, 100u) << "the rim";
  EXPECT_EQ(p[15 * w + 9], 0u) << "nothing outside the shape";
  expect_valid(p);
}

TEST(BevelFilter, EveryKindMatchesTheModel) {
  std::mt19937 rng(12);
  int round = 0;
  for (const std::uint8_t kind : {0, 1, 2})
    for (const bool knockout : {false, true})
      for (const double st : {1.0, 3.0, -1.0, 0.0, kNaN}) {
        const std::uint32_t w = 33 + round % 7, h = 27;
        Plane src = round % 2 ? random_plane(rng, std::size_t{w} * h) : rect(w, h, 6, 7, 26, 20);
        // Round 0 offsets by (-3, -1), round 1 by (2.5, 2.5) and round 2 by (2.5, -1), which mixes
        // signs and halves. The vertical offset shares its parity with the choice of source, so
        // random planes go with 2.5.
        const auto b = bevel(kind, knockout, st, round % 3 ? 2.5 : -3, round % 2 ? 2.5 : -1);
        Plane p = src;
        apply_filter(b, p.data(), w, h);
        EXPECT_EQ(p, fref::bevel_filter(src, w, h, b)) << int(kind) << " knockout " << knockout << " strength " << st;
        expect_valid(p);
        ++round;
      }
}

TEST(BevelFilter, HighlightOnTheUpperLeftAt45Degrees) {
  const std::uint32_t w = 40, h = 40;
  const Plane src = rect(w, h, 10, 10, 30, 30, 0xFF808080u);
  // 45 degrees at distance 4: the offset is (+2.83, +2.83), rounded to (3, 3).
  auto b = bevel(1, false, 1, 4 * std::cos(M_PI / 4), 4 * std::sin(M_PI / 4));
  b.sh = 0xFF000000u;
  Plane p = src;
  apply_filter(b, p.data(), w, h);
  // The square spans 10 to 29, so 11 and 28 sample one pixel inside its edges. Reading the blue
  // byte is enough, as the fill and both bevel colours are greys.
  EXPECT_GT(p[11 * w + 20] & 255, 0x80u) << "top edge lightened";
  EXPECT_GT(p[20 * w + 11] & 255, 0x80u) << "left edge lightened";
  EXPECT_LT(p[28 * w + 20] & 255, 0x80u) << "bottom edge darkened";
  EXPECT_LT(p[20 * w + 28] & 255, 0x80u) << "right edge darkened";
  EXPECT_EQ(p[20 * w + 20], 0xFF808080u);
  // Strength 0 leaves the plane without knockout and clears it with.
  Plane z = src;
  apply_filter(bevel(2, false, 0, 3, 3), z.data(), w, h);
  EXPECT_EQ(z, src);
  // z can be reused because the call before has just been shown to leave it equal to src.
  apply_filter(bevel(2, true, 0, 3, 3), z.data(), w, h);
  EXPECT_EQ(z, Plane(src.size(), 0));
}

TEST(ShadowKernels, VectorFormsEqualScalarAtEveryWidth) {
  std::mt19937 rng(13);
  std::uniform_real_distribution<float> u(0, 1);
  const bool avx2 = platform::cpu_has_avx2();
  for (int round = 0; round < 400; ++round) {
    // Lengths 0 to 40 cover the empty run, whole vectors and the leftover tails. The buffers hold
    // 8 more pixels than n and are compared in full, so a vector form that writes past n where the
    // scalar form doesn't is caught.
    const std::size_t n = static_cast<std::size_t>(round % 41);
    Plane px = random_plane(rng, n + 8);
    std::vector<std::uint8_t> a(n + 8), b(n + 8);
    for (std::size_t i = 0; i < n + 8; ++i) {
      a[i] = rng() % 5 == 0 ? 0 : static_cast<std::uint8_t>(rng());
      // Copying a[i] makes equal pairs common; independent bytes would match about once in 256.
      b[i] = rng() % 5 == 0 ? a[i] : static_cast<std::uint8_t>(rng());
    }
    const float strengths[] = {1, 0, -2, 7.5f, std::numeric_limits<float>::quiet_NaN(), 1e20f};
    sk::ShadowArgs s;
    s.rgb[0] = u(rng), s.rgb[1] = u(rng), s.rgb[2] = u(rng);
    s.alpha = u(rng);
    s.strength = strengths[round % 6];
    // The flags are the low bits of round and repeat every 8 rounds. Bit 0 has the same parity as
    // the strength index, so inner goes with strengths 0, 7.5 and 1e20.
    s.inner = round & 1, s.knockout = round & 2, s.composite = round & 4;
    for (const auto k : {sk::ShadowKernel::Behind, sk::ShadowKernel::Inner, sk::ShadowKernel::Any}) {
      Plane want = px, got = px;
      sk::shadow_scalar(k, s, want.data(), a.data(), n);
      sk::shadow_sse41(k, s, got.data(), a.data(), n);
      ASSERT_EQ(got, want) << "sse41 shadow " << int(k) << " n " << n;
      // Running AVX2 instructions on a CPU without them would kill the process, so these forms
      // wait for the check.
      if (avx2) {
        got = px;
        sk::shadow_avx2(k, s, got.data(), a.data(), n);
        ASSERT_EQ(got, want) << "avx2 shadow " << int(k) << " n " << n;
      }
    }
    sk::BevelArgs bv;
    for (int c = 0; c < 4; ++c) bv.hi[c] = u(rng), bv.sh[c] = u(rng);
    // The sign flips every six rounds, so -2 also appears as 2 and 0 as -0.
    bv.strength = strengths[round % 6] * (round % 12 < 6 ? 1 : -1);
    bv.has_inner = round & 8, bv.has_outer = round & 16, bv.knockout = round & 32;
    for (const auto k : {sk::BevelKernel::Inner, sk::BevelKernel::Any}) {
      Plane want = px, got = px;
      sk::bevel_scalar(k, bv, want.data(), a.data(), b.data(), n);
      sk::bevel_sse41(k, bv, got.data(), a.data(), b.data(), n);
      ASSERT_EQ(got, want) << "sse41 bevel " << int(k) << " n " << n;
      if (avx2) {
        got = px;
        sk::bevel_avx2(k, bv, got.data(), a.data(), b.data(), n);
        ASSERT_EQ(got, want) << "avx2 bevel " << int(k) << " n " << n;
      }
    }
  }
}

}  // namespace
}  // namespace orv::render::testing
