// The blits against pixman, an independent compositor: source-over must agree bit for bit
// (both round each product once with the same division), the PDF separable modes within 2
// per channel.

#include <gtest/gtest.h>
#include <pixman.h>

#include <cstdlib>
#include <vector>

#include "runtime/render/blit.h"
#include "runtime/render/pixel_fuzz.h"

namespace orv::render {
namespace {

// 67 is not a multiple of 4, so a blit that takes pixels in groups also has leftover ones at the
// end of the row.
constexpr int kWidth = 67;
constexpr int kHeight = 43;

std::vector<std::uint32_t> random_plane(test_fuzz::PixelFuzz& fuzz) {
  std::vector<std::uint32_t> p(kWidth * kHeight);
  for (auto& px : p) px = fuzz.premultiplied();
  return p;
}

// The result replaces dst in place: both images work directly on the vectors' memory, and the
// unrefs release only the image objects.
void pixman_composite(pixman_op_t op, std::vector<std::uint32_t>& dst, std::vector<std::uint32_t>& src) {
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, src.data(), kWidth * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, dst.data(), kWidth * 4);
  pixman_image_composite32(op, s, nullptr, d, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
  pixman_image_unref(s);
  pixman_image_unref(d);
}

void our_composite(std::uint8_t mode, std::vector<std::uint32_t>& dst, const std::vector<std::uint32_t>& src) {
  // Source and target have the same size and origin, so pixel i of src lands on pixel i of dst, as
  // in the pixman call.
  const TargetView target{dst.data(), dst.size(), 0, 0, kWidth, kHeight, kWidth, 0, 0};
  blit_plane_at(src.data(), src.size(), kWidth, 0, 0, kWidth, kHeight, 0, 0, RenderColorTransform{}, target, mode);
}

// Walks a's length, so b must be at least as long. A single bad byte decides the result, which an
// average could hide.
int largest_channel_difference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (int shift = 0; shift < 32; shift += 8) {
      const int d = std::abs(static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF));
      if (d > worst) worst = d;
    }
  }
  return worst;
}

TEST(AgainstPixman, SourceOverIsBitForBitPixmanOver) {
  test_fuzz::PixelFuzz fuzz(0x919);
  // The generator runs on through the rounds, so each has new planes, 50 * 2881 pixels in all.
  for (int round = 0; round < 50; ++round) {
    std::vector<std::uint32_t> src = random_plane(fuzz);
    const std::vector<std::uint32_t> dst = random_plane(fuzz);
    // Each compositor gets its own copy of one backdrop, since both overwrite it.
    std::vector<std::uint32_t> ours = dst, theirs = dst;
    our_composite(kBlendNormal, ours, src);
    pixman_composite(PIXMAN_OP_OVER, theirs, src);
    ASSERT_EQ(ours, theirs) << "round " << round;
  }
}

TEST(AgainstPixman, SeparableModesAgreeWithin2PerChannel) {
  struct Mode {
    std::uint8_t ours;
    pixman_op_t theirs;
    const char* name;
  };
  // Each row pairs the same blend formula on both sides; a mismatched pair would fail as if the
  // blit were off.
  const Mode modes[] = {
      {kBlendMultiply, PIXMAN_OP_MULTIPLY, "multiply"},   {kBlendScreen, PIXMAN_OP_SCREEN, "screen"},
      {kBlendOverlay, PIXMAN_OP_OVERLAY, "overlay"},      {kBlendDarken, PIXMAN_OP_DARKEN, "darken"},
      {kBlendLighten, PIXMAN_OP_LIGHTEN, "lighten"},      {kBlendDifference, PIXMAN_OP_DIFFERENCE, "difference"},
      {kBlendHardlight, PIXMAN_OP_HARD_LIGHT, "hardlight"},
  };
  // One generator serves all modes in turn, so adding or moving a row changes the planes that
  // later modes see.
  test_fuzz::PixelFuzz fuzz(0x5eb);
  for (const Mode& m : modes) {
    for (int round = 0; round < 20; ++round) {
      std::vector<std::uint32_t> src = random_plane(fuzz);
      const std::vector<std::uint32_t> dst = random_plane(fuzz);
      std::vector<std::uint32_t> ours = dst, theirs = dst;
      our_composite(m.ours, ours, src);
      pixman_composite(m.theirs, theirs, src);
      ASSERT_LE(largest_channel_difference(ours, theirs), 2) << m.name << ", round " << round;
    }
  }
}

}  // namespace
}  // namespace orv::render
