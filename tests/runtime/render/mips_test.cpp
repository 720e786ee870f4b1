// Mip levels against the halving-count rule worked by hand, a per-channel transcription of the
// block means, AVX2 against the scalar form on random planes, and the library cache under
// concurrent misses of a library symbol.
#include "runtime/render/mips.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "../flash/player_fixture.h"
#include "../flash/swf_tags.h"
#include "runtime/drawing/library_pixels.h"
#include "runtime/render/paint.h"
#include "support/media_writer.h"
#include "support/swf_writer.h"
#include "swf/tag.h"

namespace orv::render {
namespace {

// Follows mip levels from the choice of a halving count to a fill that samples the reduced pixels.
// The matrices map drawn pixels to bitmap pixels, so a scale of 2 steps over two bitmap pixels for
// one drawn pixel. halve_plane makes one level from the one before, and select_mip rescales the
// matrix to the smaller plane. Library bitmaps instead take their levels from a cache shared
// between threads, which prepare_paint fills and find_mip_level looks up.
MipMatrix scale(double s) { return {s, 0, 0, s, 3, 4}; }

TEST(Mips, HalvingCounts) {
  const struct Row {
    const char* name;
    double s;
    bool smooth;
    // The scale is halved while it is at least 2, so 9 goes 4.5, 2.25, 1.125 and gives 3. The size
    // can stop it earlier: 4 x 4 reaches 1 x 1 after two halvings even at scale 64, and a bitmap
    // one pixel wide or high is not reduced at all.
    std::uint32_t w, h, want;
  } rows[] = {
      {"s = 1.99", 1.99, true, 100, 100, 0},   {"smoothing off", 4, false, 100, 100, 0},
      {"s = 2 on 100 x 100", 2, true, 100, 100, 1}, {"s = 9 on 100 x 100", 9, true, 100, 100, 3},
      {"s = 64 on 4 x 4", 64, true, 4, 4, 2},  {"a 1 x N bitmap", 8, true, 1, 64, 0},
      {"an N x 1 bitmap", 8, true, 64, 1, 0},
  };
  for (const Row& r : rows) EXPECT_EQ(mip_halvings(scale(r.s), r.smooth, r.w, r.h), r.want) << r.name;
}

TEST(Mips, SelectionRescalesTheMatrix) {
  const std::vector<std::uint32_t> plane(100 * 100, 0xFF204060u);
  const auto one = select_mip(plane.data(), plane.size(), 100, 100, scale(2), true);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->level.width, 50u);
  EXPECT_EQ(one->level.height, 50u);
  EXPECT_DOUBLE_EQ(one->inverse.a, 1.0);
  // The offset shrinks with the plane as well: 3 * 50 / 100 = 1.5, and likewise 4 becomes 2.
  EXPECT_DOUBLE_EQ(one->inverse.tx, 1.5);
  EXPECT_DOUBLE_EQ(one->inverse.ty, 2.0);
  const auto three = select_mip(plane.data(), plane.size(), 100, 100, scale(9), true);
  ASSERT_TRUE(three);
  EXPECT_EQ(three->level.width, 13u);
  // Odd sizes round up, 100 to 50 to 25 to 13, so the factor is the true ratio 13 / 100 and not 1
  // / 8. Using 1 / 8 would let the sampling drift across the bitmap.
  EXPECT_DOUBLE_EQ(three->inverse.a, 9 * 0.13);
  const std::vector<std::uint32_t> tiny(16, 0xFFFFFFFFu);
  const auto last = select_mip(tiny.data(), tiny.size(), 4, 4, scale(64), true);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->level.width, 1u);
  EXPECT_EQ(last->level.height, 1u);
  EXPECT_DOUBLE_EQ(last->inverse.d, 64 * 0.25);
  // No halving gives an empty result, not a copy of the full plane.
  EXPECT_FALSE(select_mip(plane.data(), plane.size(), 100, 100, scale(1.99), true));
}

// Per channel: (a + b + c + d + 2) >> 2, and (q0 + q1 + 1) >> 1 for an odd last column.
std::vector<std::uint32_t> reference_halve(const std::vector<std::uint32_t>& p, std::uint32_t w, std::uint32_t h) {
  const std::uint32_t ow = (w + 1) / 2, oh = (h + 1) / 2;
  std::vector<std::uint32_t> out(ow * oh);
  for (std::uint32_t k = 0; k < oh; ++k) {
    // An odd height leaves the last row without a partner, so it is paired with itself.
    const std::uint32_t r0 = 2 * k, r1 = std::min(2 * k + 1, h - 1);
    for (std::uint32_t i = 0; i < ow; ++i) {
      std::uint32_t v = 0;
      for (int s = 0; s < 32; s += 8) {
        const auto c = [&](std::uint32_t r, std::uint32_t x) { return (p[r * w + x] >> s) & 0xFF; };
        // Adding 2 before the shift rounds to nearest: 1, 2, 2, 2 gives 9 >> 2 = 2. Working on one
        // channel at a time keeps carries out of its neighbours.
        const std::uint32_t m = 2 * i + 1 < w ? (c(r0, 2 * i) + c(r0, 2 * i + 1) + c(r1, 2 * i) + c(r1, 2 * i + 1) + 2) >> 2
                                              : (c(r0, w - 1) + c(r1, w - 1) + 1) >> 1;
        v |= m << s;
      }
      out[k * ow + i] = v;
    }
  }
  return out;
}

TEST(Mips, HalvingMatchesTheChannelRuleAndAvx2MatchesScalar) {
  std::mt19937 rng(148);
  const struct Size {
    std::uint32_t w, h;
  } sizes[] = {{3, 2}, {2, 3}, {1, 1}, {17, 9}, {64, 33}, {37, 40}, {2051, 6}};
  // The sizes cover odd widths, odd heights and both at once, down to a single pixel, plus a long
  // row with an odd end.
  for (const Size& s : sizes) {
    std::vector<std::uint32_t> p(s.w * s.h);
    for (auto& v : p) v = rng();
    const MipPlane scalar = halve_plane(p.data(), p.size(), s.w, s.h, false);
    EXPECT_EQ(scalar.width, (s.w + 1) / 2);
    EXPECT_EQ(scalar.height, (s.h + 1) / 2);
    const std::vector<std::uint32_t> got(scalar.pixels.begin(), scalar.pixels.end());
    EXPECT_EQ(got, reference_halve(p, s.w, s.h)) << s.w << " x " << s.h;
    // Running the AVX2 form on a processor without it would end the test with an illegal
    // instruction.
    if (__builtin_cpu_supports("avx2")) {
      EXPECT_EQ(halve_plane(p.data(), p.size(), s.w, s.h, true).pixels, scalar.pixels) << s.w << " x " << s.h;
    }
  }
  // A height of 0 must give an empty plane without reading the null pointer.
  EXPECT_EQ(halve_plane(nullptr, 0, 5, 0, false).height, 0u);
}

class MipCacheTest : public flash::testing::PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    // Both caches are keyed by symbol id: an earlier test's levels or pixels of its own symbol 77
    // would stand in for this library's.
    drawing::reset_library_pixels();
    reset_mip_cache();
    test::SwfWriter w;
    // A 12 x 10 opaque lossless symbol of one grey (format 5: A, R, G, B bytes a pixel).
    std::vector<std::uint8_t> data;
    for (int i = 0; i < 12 * 10; ++i) data.insert(data.end(), {0xFF, 0x40, 0x80, 0xC0});
    w.tag(swf::tag_code::define_bits_lossless2, test::define_bits_lossless_data(kId, 5, 12, 10, data));
    flash::testing::load_library(w);
  }
  void TearDown() override {
    reset_mip_cache();
    drawing::reset_library_pixels();
    flash::reset_asset_library();
    PlayerTest::TearDown();
  }
  static constexpr std::uint16_t kId = 77;
};

TEST_F(MipCacheTest, ConcurrentMissesLeaveOneEntry) {
  const std::uint64_t before = mip_cache_pixels();
  std::vector<const MipPlane*> got(8, nullptr);
  std::vector<std::thread> threads;
  // Each thread writes a slot of its own, so the results need no lock; they are read after the
  // joins.
  for (std::size_t t = 0; t < got.size(); ++t) threads.emplace_back([&got, t] { got[t] = library_mip_level(kId, 2); });
  for (auto& t : threads) t.join();
  // Equal pointers show that threads which lost the race return the stored entry and not a level
  // of their own.
  for (const MipPlane* p : got) EXPECT_EQ(p, got[0]);
  ASSERT_NE(got[0], nullptr);
  EXPECT_EQ(got[0]->width, 3u);
  EXPECT_EQ(got[0]->height, 3u);
  EXPECT_EQ(got[0]->pixels[0], 0xFF4080C0u);
  EXPECT_EQ(find_mip_level(kId, 2), got[0]);
  // Levels 1 (6 x 5) and 2 (3 x 3) were each inserted once.
  EXPECT_EQ(mip_cache_pixels() - before, 6u * 5 + 3u * 3);
  EXPECT_EQ(library_mip_level(60001, 1), nullptr);
}

TEST_F(MipCacheTest, ReducedLibraryFillsPaintFromTheCachedLevel) {
  BitmapPaint fill;
  fill.source = LibraryBitmapSource{kId};
  fill.matrix = {0.25, 0, 0, 0.25, 0, 0};
  fill.smooth = 1;
  const PreparedPaint p = prepare_paint(false, true, fill, PaintMatrix{}, RenderColorTransform{}, false, 0);
  ASSERT_EQ(p.kind, PreparedPaint::bitmap);
  const MipPlane* level = find_mip_level(kId, 2);  // scale 4: two halvings, to 3 x 3
  ASSERT_NE(level, nullptr);
  // The paint points into the cache and holds no copy, so the cache must not be reset while the
  // paint is in use.
  EXPECT_EQ(p.pixels, level->pixels.data());
  EXPECT_EQ(p.bitmap_width, 3u);
  EXPECT_DOUBLE_EQ(p.inverse.a, 4.0 * 3 / 12);
  // The height goes 10, 5, 3, which is not an exact quarter, so this axis steps 1.2 while the
  // width steps exactly 1.
  EXPECT_DOUBLE_EQ(p.inverse.d, 4.0 * 3 / 10);
  fill.smooth = 0;
  const PreparedPaint full = prepare_paint(false, true, fill, PaintMatrix{}, RenderColorTransform{}, false, 0);
  EXPECT_EQ(full.bitmap_width, 12u) << "unsmoothed fills keep the full bitmap";
}

}  // namespace
}  // namespace orv::render
