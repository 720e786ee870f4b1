// Headless screenshots of the draw_into_bitmap fixture: content drawn into BitmapData objects
// (a vector sprite at once and deferred, a multiply draw, a bitmap, a self-draw, a masked
// sprite), each shown by a Bitmap beside the same content drawn directly on stage. Read with
// libpng, every drawn picture equals its direct drawing; the pictures are the same with and
// without the pixel threads and at 1 and 8 render threads; at --scale 2 the vector pictures,
// whose bitmaps got high-resolution copies drawn sharp, still match within 1 per channel, and
// the render statistics count the copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/game_output.h"
#include "support/headless_shot.h"
#include "support/program_install.h"

namespace orv::test {
namespace {

constexpr std::int64_t kW = 830, kH = 660;

Shot shoot(Install& in, std::map<std::string, std::optional<std::string>> env, const char* scale = "1") {
  Shot shot = headless_shot(in, fixture_swf("draw_into_bitmap"), 3, std::move(env), {"--scale", scale});
  const std::int64_t k = std::string(scale) == "2" ? 2 : 1;
  if (shot.ok() && (shot.width != kW * k || shot.height != kH * k)) shot.error = "size";
  return shot;
}

// A drawn picture at (x, y), its direct drawing at (dx, dy), w x h stage pixels.
struct Pair {
  const char* what;
  std::int64_t x, y, dx, dy, w, h;
  bool vector;  // drawn from vector content: the bitmap has a high-resolution copy
};
constexpr Pair kPairs[] = {
    {"vector sprite at once", 10, 10, 220, 10, 200, 100, true},
    {"vector sprite deferred", 10, 120, 420, 120, 400, 300, true},
    {"multiply", 10, 430, 220, 430, 200, 100, true},
    {"bitmap", 430, 430, 630, 430, 200, 100, false},
    {"self-draw", 10, 540, 100, 540, 80, 60, false},
    {"masked sprite", 200, 540, 410, 540, 200, 100, true},
};

int channel_difference(std::uint32_t a, std::uint32_t b) {
  int worst = 0;
  for (int s = 0; s < 32; s += 8) worst = std::max(worst, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
  return worst;
}

// The largest channel difference between a pair's pictures at scale k.
int worst_in_pair(const Shot& s, const Pair& p, std::int64_t k) {
  int worst = 0;
  for (std::int64_t y = 0; y < p.h * k; ++y) {
    for (std::int64_t x = 0; x < p.w * k; ++x) {
      worst = std::max(worst, channel_difference(s.at(p.x * k + x, p.y * k + y), s.at(p.dx * k + x, p.dy * k + y)));
    }
  }
  return worst;
}

TEST(DrawIntoBitmap, DrawnPicturesEqualTheirDirectDrawingsOnEveryPath) {
  Install in{orvantis_binary()};
  const Shot one = shoot(in, {});
  ASSERT_TRUE(one.error.empty()) << one.error;
  for (const Pair& p : kPairs) EXPECT_EQ(worst_in_pair(one, p, 1), 0) << p.what;
  // Something was drawn: the bitmap's corner pixel is the picture's dot, the stage colour around.
  EXPECT_EQ(one.at(430 + 10 + 39, 430 + 10), 0xFFFFFFFFu);
  EXPECT_EQ(one.at(430, 430), 0xFF404040u);
  const struct Run {
    const char* what;
    std::map<std::string, std::optional<std::string>> env;
  } runs[] = {{"without pixel threads", {{"SWDM_NO_ASYNC", "1"}}},
              {"1 render thread", {{"SWDM_RENDER_THREADS", "1"}}},
              {"8 render threads", {{"SWDM_RENDER_THREADS", "8"}}}};
  for (const Run& r : runs) {
    const Shot again = shoot(in, r.env);
    ASSERT_TRUE(again.error.empty()) << again.error;
    EXPECT_TRUE(again.pixels == one.pixels) << r.what;
  }
}

TEST(DrawIntoBitmap, AtScaleTwoTheCopiesAreDrawnSharp) {
  Install in{orvantis_binary()};
  const Shot two = shoot(in, {{"SWDM_RENDER_STATS", "1"}}, "2");
  ASSERT_TRUE(two.error.empty()) << two.error;
  for (const Pair& p : kPairs) {
    if (p.vector) {
      EXPECT_LE(worst_in_pair(two, p, 2), 1) << p.what;
    }
  }
  // A, B, C and F: 400 x 200 three times and 800 x 600 once, 4 bytes a pixel.
  EXPECT_NE(two.run.err.find("  4 high-resolution bitmap copies, 2.7 MiB\n"), std::string::npos) << two.run.err;
}

}  // namespace
}  // namespace orv::test
