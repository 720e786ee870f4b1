// The bitmap painter against pixman, an independent sampler, on the same matrices: nearest must
// agree wherever the exact sample position (in double) lies further than 1/32 from a source pixel
// edge (both step in fixed point and round differently there), bilinear within 2 per channel
// (pixman weighs with 7 bits, the painter with 8), each with the bitmap repeated (REPEAT_NORMAL)
// and with its edge pixels extended (REPEAT_PAD). Also the hand-checked midpoint and a whole-pixel
// placement that reproduces the source bytes.

#include "runtime/render/paint_bitmap.h"

#include <gtest/gtest.h>
#include <pixman.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "runtime/render/pixel_fuzz.h"

namespace orv::render {
namespace {

// The bitmap is smaller than the target, so under these transforms sampling also reaches positions
// outside the source, where repeat and pad differ.
constexpr int kSrcW = 37, kSrcH = 29;
constexpr int kDstW = 96, kDstH = 80;
constexpr std::uint32_t kGrey = 0xFF404040u;

// The paint holds a raw pointer into src, so src must outlive it and must have kSrcW * kSrcH
// words.
PreparedPaint bitmap_paint(const std::vector<std::uint32_t>& src, const PaintMatrix& forward, bool repeat,
                           bool smooth) {
  PreparedPaint p;
  p.kind = PreparedPaint::bitmap;
  p.pixels = src.data();
  p.bitmap_width = kSrcW;
  p.bitmap_height = kSrcH;
  p.inverse = inverse_paint_matrix(PaintMatrix{}, forward);
  p.repeat = repeat;
  p.smooth = smooth;
  return p;
}

// Starts from opaque grey, so translucent source pixels have to be blended and not just copied.
std::vector<std::uint32_t> painted(const PreparedPaint& p) {
  std::vector<std::uint32_t> dst(kDstW * kDstH, kGrey);
  const std::vector<float> full(kDstW, 1.0f);
  for (int y = 0; y < kDstH; ++y) paint_spans(p, dst.data() + y * kDstW, kDstW, 0, y, full.data(), 0);
  return dst;
}

std::vector<std::uint32_t> pixman_painted(std::vector<std::uint32_t>& src, const PaintMatrix& forward, bool repeat,
                                          bool smooth) {
  std::vector<std::uint32_t> dst(kDstW * kDstH, kGrey);
  // The stride is in bytes: 37 pixels of 4 bytes make 148. The image works directly on the
  // vector's memory, so src and dst must stay in place until the unref.
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSrcW, kSrcH, src.data(), kSrcW * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kDstW, kDstH, dst.data(), kDstW * 4);
  const PaintMatrix inv = inverse_paint_matrix(PaintMatrix{}, forward);
  pixman_f_transform f;
  // PaintMatrix computes u = a * x + c * y + tx and v = b * x + d * y + ty, so c goes in the first
  // row and b in the second. Swapping them would turn the rotation the other way.
  f.m[0][0] = inv.a, f.m[0][1] = inv.c, f.m[0][2] = inv.tx;
  f.m[1][0] = inv.b, f.m[1][1] = inv.d, f.m[1][2] = inv.ty;
  f.m[2][0] = 0, f.m[2][1] = 0, f.m[2][2] = 1;
  pixman_transform t;
  // The conversion rounds the coefficients to 16.16 fixed point, hence the small position errors
  // that the nearest comparison must step around.
  pixman_transform_from_pixman_f_transform(&t, &f);
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, smooth ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
  pixman_image_set_repeat(s, repeat ? PIXMAN_REPEAT_NORMAL : PIXMAN_REPEAT_PAD);
  pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, kDstW, kDstH);
  pixman_image_unref(s);
  pixman_image_unref(d);
  return dst;
}

// Within 1/32 of a whole number.
bool near_edge(double v) {
  // Since floor rounds down for negatives as well, f lies in 0 to 1: -0.01 gives 0.99 and counts
  // as near, just as 7.98 does with 0.98 above 0.96875.
  const double f = v - std::floor(v);
  return f < 1.0 / 32 || f > 1 - 1.0 / 32;
}

// The bytes are widened to int before subtracting, as an unsigned difference below zero would
// wrap.
int channel_difference(std::uint32_t a, std::uint32_t b) {
  int worst = 0;
  for (int s = 0; s < 32; s += 8) worst = std::max(worst, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
  return worst;
}

TEST(BitmapPaint, AgreesWithPixmanOnAffineDraws) {
  test_fuzz::PixelFuzz fuzz(56);
  std::vector<std::uint32_t> src(kSrcW * kSrcH);
  for (auto& px : src) px = fuzz.premultiplied();
  const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
  const struct Case {
    const char* name;
    PaintMatrix m;
  } cases[] = {
      {"scale 1.5, rotated 30 degrees", {1.5 * c, 1.5 * s, -1.5 * s, 1.5 * c, 40.3, -6.2}},
      {"scale 2.3 by 1.7", {2.3, 0, 0, 1.7, -3.1, 4.6}},
      {"reduced to 0.45 and skewed", {0.45, 0.1, -0.2, 0.5, 30.7, 20.2}},
      {"mirrored", {-1.25, 0, 0, 1.25, 70.4, 3.3}},
  };
  for (const Case& k : cases) {
    for (const bool repeat : {false, true}) {
      for (const bool smooth : {false, true}) {
        const std::vector<std::uint32_t> ours = painted(bitmap_paint(src, k.m, repeat, smooth));
        const std::vector<std::uint32_t> theirs = pixman_painted(src, k.m, repeat, smooth);
        const PaintMatrix inv = inverse_paint_matrix(PaintMatrix{}, k.m);
        int worst = 0, compared = 0;
        for (int y = 0; y < kDstH; ++y) {
          for (int x = 0; x < kDstW; ++x) {
            const double xc = x + 0.5, yc = y + 0.5;
            const double u = inv.a * xc + inv.c * yc + inv.tx, v = inv.b * xc + inv.d * yc + inv.ty;
            // Nearest jumps to another source pixel at an edge, so a tiny position error there
            // changes the whole colour. Bilinear changes gradually and is compared at every pixel.
            if (!smooth && (near_edge(u) || near_edge(v))) continue;
            ++compared;
            worst = std::max(worst, channel_difference(ours[y * kDstW + x], theirs[y * kDstW + x]));
          }
        }
        // Guards against a pass by skipping: at least 3841 of the 7680 pixels must really have
        // been compared.
        EXPECT_GT(compared, kDstW * kDstH / 2) << k.name;
        EXPECT_LE(worst, smooth ? 2 : 0) << k.name << (repeat ? " repeated" : " padded")
                                         << (smooth ? " bilinear" : " nearest");
      }
    }
  }
}

TEST(BitmapPaint, WholePixelPlacementReproducesTheSourceBytes) {
  test_fuzz::PixelFuzz fuzz(7);
  std::vector<std::uint32_t> src(kSrcW * kSrcH);
  for (auto& px : src) px = fuzz.premultiplied() | 0xFF000000u;  // opaque: the copy is exact
  for (const bool smooth : {false, true}) {
    // Device centre 5.5 maps to u = 0.5, the centre of source pixel 0, so even bilinear puts its
    // full weight on one pixel.
    const std::vector<std::uint32_t> got = painted(bitmap_paint(src, {1, 0, 0, 1, 5, 9}, false, smooth));
    for (int y = 0; y < kSrcH; ++y) {
      for (int x = 0; x < kSrcW; ++x) ASSERT_EQ(got[(y + 9) * kDstW + x + 5], src[y * kSrcW + x]) << x << "," << y;
    }
  }
}

TEST(BitmapPaint, BilinearMidpointAndCoverage) {
  const std::vector<std::uint32_t> src = {0xFF000000u, 0xFFFFFFFFu};
  PreparedPaint p;
  p.kind = PreparedPaint::bitmap;
  p.pixels = src.data();
  p.bitmap_width = 2;
  p.bitmap_height = 1;
  p.inverse = {1, 0, 0, 1, -0.5, 0};  // device centre 1.5 lands on u = 1.0, halfway between the centres
  p.smooth = 1;
  std::uint32_t row[3] = {0, 0, 0};
  // Only the middle pixel is covered; its neighbours must keep their initial 0.
  const float coverage[3] = {0.0f, 1.0f, 0.0f};
  paint_spans(p, row, 3, 0, 0, coverage, 0);
  EXPECT_EQ(row[0], 0u);
  // Halfway between 0 and 255 is 127.5, expected here as 127, or 0x7F.
  EXPECT_EQ(row[1], 0xFF7F7F7Fu);
  EXPECT_EQ(row[2], 0u);
}

}  // namespace
}  // namespace orv::render
