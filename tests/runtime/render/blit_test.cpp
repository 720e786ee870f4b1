/*
 * Draws a random source onto a random backdrop twice, once with the reference composer and once
 * with blit_plane_at or blit_layer, and demands equal pixels over the whole target. The backdrop
 * is copied before either side draws, so both start from the same pixels and a stray write outside
 * the clip shows up as a difference. view_of turns the reference's picture and clip into the
 * renderer's target, and first_difference names the pixel that broke. The mask tests at the end
 * work on bare rows instead and hold the row kernels and apply_mask_alpha to a small per-byte
 * model.
 */
#include "runtime/render/blit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "runtime/render/mask_alpha.h"
#include "runtime/render/mask_alpha_kernels.h"
#include "runtime/render/pixel_fuzz.h"
#include "support/reference_composer.h"

namespace orv::render {
namespace {

namespace ref = orv::test::reference;
using test_fuzz::PixelFuzz;

ref::Picture random_picture(PixelFuzz& fuzz, std::int64_t w, std::int64_t h) {
  ref::Picture p(w, h);
  for (auto& px : p.pixels) px = fuzz.premultiplied();
  return p;
}

// The view borrows p's pixels, so p must outlive it and a blit writes straight into p. Boxes and
// origins are 64-bit while the view's fields are 32-bit, so callers must pass values that fit: the
// casts would change larger ones silently.
TargetView view_of(ref::Picture& p, const ref::Box& clip) {
  return {p.pixels.data(), p.pixels.size(), static_cast<std::int32_t>(clip.x0), static_cast<std::int32_t>(clip.y0),
          static_cast<std::int32_t>(clip.x1), static_cast<std::int32_t>(clip.y1), static_cast<std::int32_t>(p.width),
          static_cast<std::int32_t>(p.origin_x), static_cast<std::int32_t>(p.origin_y)};
}

// The first differing pixel, or "" when the pictures agree.
std::string first_difference(const ref::Picture& got, const ref::Picture& want) {
  // Both pictures must have the same size, because want is indexed with got's width and height.
  // The reported position has the origin added, so it is in target coordinates rather than buffer
  // indices.
  for (std::int64_t y = 0; y < got.height; ++y) {
    for (std::int64_t x = 0; x < got.width; ++x) {
      const std::uint32_t g = got.pixels[static_cast<std::size_t>(y * got.width + x)];
      const std::uint32_t w = want.pixels[static_cast<std::size_t>(y * got.width + x)];
      if (g != w) {
        char text[96];
        std::snprintf(text, sizeof text, "at (%lld, %lld): %08X, expected %08X",
                      static_cast<long long>(x + got.origin_x), static_cast<long long>(y + got.origin_y), g, w);
        return text;
      }
    }
  }
  return "";
}

// Multipliers count in steps of 1/256: 128 halves the pixel, while 300 is clamped to 256 and keeps
// it. The general one mixes a negative multiplier, one above 256 and offsets of both signs, so
// channels can clamp at either end.
std::vector<RenderColorTransform> transforms_of_every_class(PixelFuzz& fuzz) {
  RenderColorTransform alpha_half;
  alpha_half.mul_a = 128;
  RenderColorTransform alpha_over;
  alpha_over.mul_a = 300;
  RenderColorTransform general;
  general.mul_r = 200, general.mul_g = -30, general.mul_b = 400, general.mul_a = 230;
  general.off_r = 12, general.off_g = 40, general.off_b = -20, general.off_a = 3;
  RenderColorTransform random = fuzz.transform();
  // The offset keeps this one in the general class, whatever multipliers the fuzz draws.
  random.off_g = 7;
  return {RenderColorTransform{}, alpha_half, alpha_over, general, random};
}

// A source pixel at (x, y) lands at (x + ox, y + oy), and the far edges of a box are exclusive.
// For {2, 1, 20, 15} moved by (-9, -5) the destination is x -7 to 11 and y -4 to 10; a clip that
// starts at row 4 leaves rows 4 to 9 of it.
struct Placement {
  const char* name;
  ref::Box source;  // in the plane's coordinates; may reach past it
  std::int32_t ox, oy;
};

TEST(BlitPlaneAt, MatchesTheReferenceInEveryClassAndMode) {
  PixelFuzz fuzz(0xb117);
  const ref::Picture src = random_picture(fuzz, 23, 17);
  const Placement placements[] = {
      {"whole plane inside", {0, 0, 23, 17}, 4, 6},
      {"negative offsets", {2, 1, 20, 15}, -9, -5},
      {"clipped on the far sides", {0, 0, 23, 17}, 30, 20},
      {"source rect past the plane", {-6, -4, 40, 30}, 0, 1},
      {"empty source rect", {5, 5, 5, 9}, 0, 0},
  };
  // The target covers x -10 to 38 and y 2 to 32, so this clip leaves two columns on the left and
  // two rows at both top and bottom that must keep their backdrop.
  const ref::Box clip{-8, 4, 38, 30};
  for (const RenderColorTransform& ct : transforms_of_every_class(fuzz)) {
    for (std::uint8_t mode = 0; mode <= 14; ++mode) {
      for (const Placement& p : placements) {
        ref::Picture want = random_picture(fuzz, 48, 30);
        want.origin_x = -10, want.origin_y = 2;
        ref::Picture got = want;
        ref::blit(want, clip, src, p.source, p.ox, p.oy, test_fuzz::to_reference(ct), mode);
        // 23 is the plane's row stride, passed apart from the source rectangle because the two can
        // differ: the fourth placement's rectangle is 46 wide.
        blit_plane_at(src.pixels.data(), src.pixels.size(), 23, static_cast<std::int32_t>(p.source.x0),
                      static_cast<std::int32_t>(p.source.y0), static_cast<std::int32_t>(p.source.x1),
                      static_cast<std::int32_t>(p.source.y1), p.ox, p.oy, ct, view_of(got, clip), mode);
        ASSERT_EQ(first_difference(got, want), "") << p.name << ", mode " << int(mode) << ", mul_a " << ct.mul_a;
      }
    }
  }
}

TEST(BlitLayer, MatchesTheReferenceInEveryClassAndMode) {
  PixelFuzz fuzz(0x1a7e);
  const ref::Box clip{0, 0, 40, 25};
  // In turn: inside the target, past its top left, past its bottom right, and exactly over it.
  const ref::Box layers[] = {{3, 2, 20, 14}, {-7, -3, 12, 9}, {30, 20, 55, 41}, {0, 0, 40, 25}};
  for (const RenderColorTransform& ct : transforms_of_every_class(fuzz)) {
    for (std::uint8_t mode = 0; mode <= 14; ++mode) {
      for (const ref::Box& l : layers) {
        // blit_layer takes no stride, so its rows are as wide as the rectangle and the buffer
        // holds width times height pixels, 17 * 12 for the first layer. With the origin at the
        // rectangle's corner, the reference can read the layer in target coordinates at offset
        // zero.
        ref::Picture layer = random_picture(fuzz, l.x1 - l.x0, l.y1 - l.y0);
        layer.origin_x = l.x0, layer.origin_y = l.y0;
        ref::Picture want = random_picture(fuzz, 40, 25);
        ref::Picture got = want;
        ref::blit(want, clip, layer, l, 0, 0, test_fuzz::to_reference(ct), mode);
        blit_layer(layer.pixels.data(), layer.pixels.size(), static_cast<std::int32_t>(l.x0),
                   static_cast<std::int32_t>(l.y0), static_cast<std::int32_t>(l.x1), static_cast<std::int32_t>(l.y1), ct,
                   mode, view_of(got, clip));
        ASSERT_EQ(first_difference(got, want), "") << "layer at " << l.x0 << ',' << l.y0 << ", mode " << int(mode)
                                                   << ", mul_a " << ct.mul_a;
      }
    }
  }
}

TEST(Blits, LargeRectanglesRunInBandsWithTheSamePixels) {
  PixelFuzz fuzz(0xba2d);
  // At offset (-30, -10) this source reaches from -30 to 670 and from -10 to 290, so it covers the
  // 640 by 280 target in full and is cut on all four sides.
  const ref::Picture src = random_picture(fuzz, 700, 300);
  for (const RenderColorTransform& ct : transforms_of_every_class(fuzz)) {
    for (std::uint8_t mode : {kBlendNormal, kBlendMultiply, kBlendAdd, kBlendScreen, kBlendErase}) {
      ref::Picture want = random_picture(fuzz, 640, 280);
      ref::Picture got = want;
      const ref::Box clip{0, 0, 640, 280};
      ref::blit(want, clip, src, {0, 0, 700, 300}, -30, -10, test_fuzz::to_reference(ct), mode);
      blit_plane_at(src.pixels.data(), src.pixels.size(), 700, 0, 0, 700, 300, -30, -10, ct, view_of(got, clip), mode);
      ASSERT_EQ(first_difference(got, want), "") << "plane, mode " << int(mode);

      // The same placement through blit_layer, on a fresh backdrop so that the plane's result does
      // not feed into it.
      ref::Picture layer_want = random_picture(fuzz, 640, 280);
      ref::Picture layer_got = layer_want;
      ref::Picture layer = src;
      layer.origin_x = -30, layer.origin_y = -10;
      ref::blit(layer_want, clip, layer, {-30, -10, 670, 290}, 0, 0, test_fuzz::to_reference(ct), mode);
      blit_layer(layer.pixels.data(), layer.pixels.size(), -30, -10, 670, 290, ct, mode, view_of(layer_got, clip));
      ASSERT_EQ(first_difference(layer_got, layer_want), "") << "layer, mode " << int(mode);
    }
  }
}

TEST(Blits, OffsetsNearThe32BitLimitsDrawOnlyWhatLands) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  PixelFuzz fuzz(0x2131);
  ref::Picture src = random_picture(fuzz, 10, 4);
  for (auto& p : src.pixels) p |= 0xFF000000;  // opaque, so every landing pixel changes
  struct Case {
    const char* name;
    std::int64_t origin_x, origin_y;
    std::int32_t ox, oy;
    int landing;
  };
  // The landing count is the size of the part inside the clip. At the right edge the clip ends
  // before kMax, so columns kMax - 2 and kMax - 1 land over four rows, 8 pixels. Far past the
  // right edge the source would end at kMax + 8, which wraps to a negative number in 32 bits.
  const Case cases[] = {
      {"right edge", kMax - 20, 0, kMax - 2, 1, 2 * 4},  // 2^31 - 3: two columns land
      {"bottom edge", 0, kMax - 3, 2, kMax - 2, 10 * 2},
      {"left edge", kMin, 0, kMin + 3, 0, 10 * 4},
      {"far past the right edge", 0, 0, kMax - 2, 0, 0},
      {"far past the top edge", 0, 0, 0, kMin, 0},
  };
  for (const Case& c : cases) {
    // One flat backdrop colour lets the changed pixels be counted afterwards.
    ref::Picture want(32, 8, 0xFF102030);
    want.origin_x = c.origin_x, want.origin_y = c.origin_y;
    ref::Picture got = want;
    // The picture itself may reach past the 32-bit range, as kMax - 20 + 32 is kMax + 12, so the
    // far edges are cut to kMax before view_of narrows them.
    const ref::Box clip{std::max<std::int64_t>(c.origin_x, kMin), c.origin_y,
                        std::min<std::int64_t>(c.origin_x + 32, kMax), std::min<std::int64_t>(c.origin_y + 8, kMax)};
    ref::blit(want, clip, src, {0, 0, 10, 4}, c.ox, c.oy, {}, kBlendNormal);
    blit_plane_at(src.pixels.data(), src.pixels.size(), 10, 0, 0, 10, 4, c.ox, c.oy, {}, view_of(got, clip), kBlendNormal);
    EXPECT_EQ(first_difference(got, want), "") << c.name;
    // Counting in want checks the reference too: otherwise two sides that both drew nothing would
    // agree.
    EXPECT_EQ(std::count_if(want.pixels.begin(), want.pixels.end(), [](std::uint32_t p) { return p != 0xFF102030; }),
              c.landing)
        << c.name;
  }
  // A layer rectangle wider than 2^31 with a short buffer has no whole row to draw.
  ref::Picture target(16, 4, 0xFF000000);
  const std::vector<std::uint32_t> layer(64, 0xFFFFFFFF);
  // From kMin + 1 to kMax is 2^32 - 2 pixels, which 32-bit arithmetic would turn into -2. White
  // over a black target makes even one wrongly drawn pixel visible.
  blit_layer(layer.data(), layer.size(), kMin + 1, 0, kMax, 4, {}, kBlendNormal, view_of(target, {0, 0, 16, 4}));
  for (std::uint32_t p : target.pixels) ASSERT_EQ(p, 0xFF000000u);
}

TEST(ApplyMaskAlpha, ScalesByTheMaskAlphaOverTheShorterRow) {
  std::vector<std::uint32_t> content(5, 0xFF804020);
  const std::vector<std::uint32_t> mask{0x80000000, 0x7FFFFFFF, 0x00FFFFFF, 0xFF000000};
  apply_mask_alpha(content, mask);
  // f is a + (a >> 7) for mask alpha a, so 255 becomes 256 and keeps the content exactly. With f =
  // 129, 0xFF804020 becomes 0x80402010.
  auto scaled = [](std::uint32_t f) {
    return ((0xFFu * f >> 8) << 24) | ((0x80u * f >> 8) << 16) | ((0x40u * f >> 8) << 8) | (0x20u * f >> 8);
  };
  EXPECT_EQ(content[0], scaled(129));  // alpha 128 scales by 129/256
  EXPECT_EQ(content[1], scaled(127));  // alpha 127 by 127/256
  EXPECT_EQ(content[2], 0u);
  EXPECT_EQ(content[3], 0xFF804020u);
  EXPECT_EQ(content[4], 0xFF804020u);  // past the mask row
}

// Both row kernels against the byte-wise model, channel x (a + (a >> 7)) / 256 truncated: every
// mask alpha beside a spread of content pixels, at every length up to 19 (whole groups of eight
// and their tails), the AVX2 kernel's tail finished by the scalar one as the dispatcher does.
TEST(ApplyMaskAlpha, RowKernelsMatchTheByteModelAtEveryAlphaAndLength) {
  const auto model = [](std::uint32_t c, std::uint32_t m) {
    const std::uint32_t a = m >> 24, f = a + (a >> 7);
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) out |= (((c >> shift) & 0xFFu) * f >> 8) << shift;
    return out;
  };
  // 256 alphas times 6 samples give 1536 pixels, a multiple of eight, so the whole-row AVX2 call
  // further down can finish without a tail.
  std::vector<std::uint32_t> content, mask;
  const std::uint32_t samples[] = {0xFFFFFFFFu, 0xFF804020u, 0x80402010u, 0x01010101u, 0x7F00FF7Fu, 0u};
  for (std::uint32_t a = 0; a < 256; ++a)
    for (const std::uint32_t c : samples) {
      // The XOR varies the colour bytes and leaves alpha alone. The result need not be
      // premultiplied, since each channel is scaled by itself.
      content.push_back(c ^ (a * 0x00010203u & 0x00FFFFFFu & (c >> 8 | c)));
      // The mask's colour bytes get varied values because they must have no effect.
      mask.push_back(a << 24 | (a * 0x9E3779u & 0xFFFFFFu));
    }
  std::vector<std::uint32_t> want(content.size());
  for (std::size_t i = 0; i < content.size(); ++i) want[i] = model(content[i], mask[i]);
  std::vector<std::uint32_t> got = content;
  mask_alpha_rows_scalar(got.data(), mask.data(), got.size());
  EXPECT_EQ(got, want) << "scalar";
  // Calling the AVX2 kernel on a CPU without AVX2 would stop the test with an illegal instruction.
  if (__builtin_cpu_supports("avx2")) {
    for (std::size_t n = 0; n < 20; ++n) {
      // A step of 97 pixels is 388 bytes, 4 more than a multiple of 32, so the mask pointer's
      // alignment changes from one start to the next.
      for (std::size_t start = 0; start + n <= content.size(); start += 97) {
        std::vector<std::uint32_t> row(content.begin() + start, content.begin() + start + n);
        // The kernel returns how many pixels it finished, in whole groups of eight: 16 for n = 19,
        // which leaves 3 for the scalar call at that offset in both rows.
        const std::size_t done = mask_alpha_rows_avx2(row.data(), mask.data() + start, n);
        EXPECT_EQ(done, n / 8 * 8);
        mask_alpha_rows_scalar(row.data() + done, mask.data() + start + done, n - done);
        ASSERT_EQ(row, std::vector<std::uint32_t>(want.begin() + start, want.begin() + start + n)) << n << " at " << start;
      }
    }
    got = content;
    EXPECT_EQ(mask_alpha_rows_avx2(got.data(), mask.data(), got.size()), got.size());
    EXPECT_EQ(got, want) << "avx2, the whole row";
  }
  got = content;
  apply_mask_alpha(got, mask);
  EXPECT_EQ(got, want) << "dispatched";
}

}  // namespace
}  // namespace orv::render
