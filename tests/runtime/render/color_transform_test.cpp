/*
 * Checks how a premultiplied pixel passes through a colour transform, with worked numbers for the
 * different classes and then random pixels against the reference composer. The local apply
 * classifies the transform and hands the class to transform_pixel, since the two must belong
 * together. The other tests pin down the unpremultiply table and the conversion from
 * floating-point to fixed-point transforms.
 */
#include "runtime/render/color_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/render/pixel_fuzz.h"
#include "runtime/render/unpremultiply.h"
#include "support/reference_composer.h"

namespace orv::render {
namespace {

namespace ref = orv::test::reference;

std::uint32_t apply(std::uint32_t p, const RenderColorTransform& ct) {
  return transform_pixel(p, ct, classify_transform(ct));
}

TEST(TransformPixel, OffsetsOnTheTransparentPixel) {
  RenderColorTransform ct;
  // Offsets act on straight colour and are clamped before premultiplying: green -5 becomes 0, blue
  // 300 becomes 255, and red 200 * 128 / 255 = 100.4 rounds to 100.
  ct.off_r = 200, ct.off_g = -5, ct.off_b = 300, ct.off_a = 128;
  // Straight (200, 0, 255) at alpha 128, premultiplied: div255(c * 128).
  EXPECT_EQ(apply(0, ct), (128u << 24) | (100u << 16) | (0u << 8) | 128u);
  ct.off_a = 255;
  EXPECT_EQ(apply(0, ct), 0xFFC800FFu);
  // With a resulting alpha of zero or less, the colour offsets vanish in premultiplying.
  ct.off_a = 0;
  EXPECT_EQ(apply(0, ct), 0u);
  ct.off_a = -40;
  EXPECT_EQ(apply(0, ct), 0u);
}

TEST(TransformPixel, ClassesTakeTheirRoads) {
  RenderColorTransform identity;
  EXPECT_TRUE(classify_transform(identity).identity);
  EXPECT_EQ(apply(0x80402010, identity), 0x80402010u);

  RenderColorTransform half;
  // One factor scales all four bytes: 255 * 128 >> 8 is 127 and 3 * 128 >> 8 is 1.
  half.mul_a = 128;
  const TransformClass c = classify_transform(half);
  EXPECT_TRUE(c.alpha_only);
  EXPECT_FALSE(c.identity);
  EXPECT_EQ(c.alpha_factor, 128u);
  // The whole premultiplied pixel is scaled, truncating.
  EXPECT_EQ(apply(0xFF817F03, half), 0x7F403F01u);
  // The factor is clamped to 0..256, so 1000 keeps the pixel and -3 clears it.
  half.mul_a = 1000;
  EXPECT_EQ(classify_transform(half).alpha_factor, 256u);
  EXPECT_EQ(apply(0x80402010, half), 0x80402010u);
  half.mul_a = -3;
  EXPECT_EQ(apply(0x80402010, half), 0u);

  RenderColorTransform tinted = half;
  // A single scale factor cannot express an offset, so even 1 must leave the alpha-only class.
  tinted.off_a = 1;
  EXPECT_FALSE(classify_transform(tinted).alpha_only);
}

TEST(TransformPixel, UnpremultiplyingRoundsAsTheTableSays) {
  // The exact quotient here is 127.5, and for 141 of 141 it is 255; the table's results, 127 and
  // 254, are the ones to keep.
  EXPECT_EQ(unpremultiply_channel(1, 2), 127u);
  EXPECT_EQ(unpremultiply_channel(141, 141), 254u);
  EXPECT_EQ(unpremultiply_channel(200, 255), 200u);
  EXPECT_EQ(unpremultiply_channel(9, 0), 0u);
  // Through the general rule (a red offset makes it general): blue 1 at alpha 2 is straight
  // 127, and premultiplied back div255(127 * 2) = 1; red 0 becomes straight 1, then 0.
  RenderColorTransform ct;
  ct.off_r = 1;
  EXPECT_EQ(apply(0x02000001, ct), 0x02000001u);
}

TEST(TransformPixel, MatchesTheReferenceOnRandomPixelsAndTransforms) {
  test_fuzz::PixelFuzz fuzz(0x7a11);
  for (int t = 0; t < 20'000; ++t) {
    const RenderColorTransform ct = fuzz.transform();
    const ref::ColorTransform r = test_fuzz::to_reference(ct);
    for (int i = 0; i < 50; ++i) {
      const std::uint32_t p = fuzz.premultiplied();
      ASSERT_EQ(apply(p, ct), ref::transform(p, r))
          << std::hex << "p " << p << " mul " << ct.mul_r << ' ' << ct.mul_g << ' ' << ct.mul_b << ' ' << ct.mul_a
          << " off " << ct.off_r << ' ' << ct.off_g << ' ' << ct.off_b << ' ' << ct.off_a;
    }
  }
}

TEST(UnpremultiplyTable, HoldsItsStatedProperties) {
  const auto& t = unpremultiply_table;
  EXPECT_EQ(t[0], 0u);
  for (std::uint32_t a = 1; a <= 255; ++a) {
    if (a > 1) {
      EXPECT_LT(t[a], t[a - 1]) << a;
    }
    // Each entry approximates 255 * 65536 / a from below.
    const double scaled = static_cast<double>(a) * t[a];
    EXPECT_GE(scaled, 254.1 * 65536) << a;
    EXPECT_LE(scaled, 255.0 * 65536) << a;
  }
  for (std::uint32_t a = 1; a <= 254; ++a) {
    for (std::uint32_t c = 0; c <= a; ++c) {
      // c stops at a because premultiplied colour never exceeds its alpha. The allowed error is
      // wider downwards since the entries err low.
      const double exact = c * 255.0 / a;
      const double got = unpremultiply_channel(c, a);
      ASSERT_GE(got, exact - 1.3) << "a " << a << " c " << c;
      ASSERT_LE(got, exact + 0.5) << "a " << a << " c " << c;
    }
  }
  // The renderer's copy is the table the reference composer transcribes.
  for (std::size_t a = 0; a < 256; ++a) ASSERT_EQ(t[a], ref::kUnpremultiplyTable[a]) << a;
}

TEST(ColorTransformToFixed, ScalesTruncatesAndClamps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::array<double, 8> in;
    RenderColorTransform out;
  };
  // The first four values are multiplied by 256 and the offsets are not; then all are truncated
  // towards zero and clamped to 65536 either way, with NaN giving 0. So -0.3 becomes -76.8 and
  // then -76, and 300 becomes 76800 and then 65536.
  const Case cases[] = {
      {{1.0, 0.5, -0.3, 300, 10.7, -10.7, 0, 0}, {256, 128, -76, 65536, 10, -10, 0, 0}},
      {{nan, -inf, inf, -1e300, nan, 1e9, -1e9, -0.99}, {0, -65536, 65536, -65536, 0, 65536, -65536, 0}},
      {{0.00390625, -0.00390625, 255.99, 0, 65535.9, -65536.5, 2.5, 255}, {1, -1, 65533, 0, 65535, -65536, 2, 255}},
  };
  for (const Case& c : cases) EXPECT_EQ(color_transform_to_fixed(c.in), c.out) << c.in[0];
}

}  // namespace
}  // namespace orv::render
