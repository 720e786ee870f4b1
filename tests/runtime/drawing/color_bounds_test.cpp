/*
 * Checks the search for the box around pixels that match a masked colour, first through the script
 * method and then in the row test beneath it. The method tests place single pixels and compare the
 * returned rectangle. The row tests run the AVX2 and the scalar form over the same random pixels,
 * with the scalar form as the reference.
 */
#include "runtime/drawing/color_bounds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/system_info.h"
#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/bitmap_test_base.h"
#include "runtime/flash/geom.h"

namespace orv::drawing {
namespace {

using abi::NativeResult;
using builtins::testing::call;
using builtins::testing::construct;
using testing::i;
using testing::u;

class ColorBoundsTest : public testing::BitmapTestBase {
 protected:
  static Value bitmap(std::int32_t w, std::int32_t h, std::uint32_t fill) {
    return construct("flash.display::BitmapData", {i(w), i(h), abi::box_boolean(true), u(fill)}).value;
  }
  static std::array<double, 4> bounds(Value b, std::vector<Value> args) {
    const NativeResult r = call(b, "getColorBoundsRect", args);
    EXPECT_EQ(r.threw, 0u);
    return flash::arg_rectangle(r.value).v;
  }
  static void set(Value b, int x, int y, std::uint32_t c) { ASSERT_EQ(call(b, "setPixel32", {i(x), i(y), u(c)}).threw, 0u); }
};

using Box = std::array<double, 4>;

TEST_F(ColorBoundsTest, BoxesOfMatchingPixels) {
  const Value b = bitmap(10, 8, 0);
  set(b, 3, 5, 0xFF102030u);
  // With the last argument false the box covers pixels whose masked value differs from the colour,
  // here the one pixel with a non-zero alpha.
  EXPECT_EQ(bounds(b, {u(0xFF000000u), u(0), abi::box_boolean(false)}), (Box{3, 5, 1, 1}));
  EXPECT_EQ(bounds(b, {u(0xFF000000u), u(0)}), (Box{0, 0, 10, 8}));  // every transparent pixel
  EXPECT_EQ(bounds(b, {u(0xFFFFFFFFu), u(0xFFFF0000u)}), (Box{0, 0, 0, 0}));
  set(b, 7, 1, 0xFFFF0000u);
  set(b, 1, 6, 0xFFFF0000u);
  // Matches at (7,1) and (1,6) span columns 1 to 7 and rows 1 to 6, so the box is 7 wide and 6
  // high.
  EXPECT_EQ(bounds(b, {u(0xFFFFFFFFu), u(0xFFFF0000u)}), (Box{1, 1, 7, 6}));
  // Stored as 0x80800000; un-premultiplied it reads 0x80FF0000 again.
  set(b, 9, 7, 0x80FF0000u);
  EXPECT_EQ(bounds(b, {u(0xFFFFFFFFu), u(0x80FF0000u)}), (Box{9, 7, 1, 1}));
  // The mask looks at red alone, so the half-transparent pixel at (9,7) counts too and widens the
  // box to 9 x 7.
  EXPECT_EQ(bounds(b, {u(0x00FF0000u), u(0x00FF0000u)}), (Box{1, 1, 9, 7}));
  const Value empty = bitmap(1, 1, 0);
  EXPECT_EQ(bounds(empty, {u(0xFF000000u), u(0xFF000000u)}), (Box{0, 0, 0, 0}));
}

// Pixels with a scattering of one colour; the match lands on a chosen position of a block.
std::vector<std::uint32_t> random_run(std::mt19937& gen, std::size_t n) {
  std::vector<std::uint32_t> v(n);
  for (std::uint32_t& p : v) {
    const std::uint32_t a = gen() & 0xFF;
    // No channel exceeds its alpha, as premultiplied storage requires. About a quarter of the
    // pixels are plain black or 0, so the tests meet frequent matches.
    p = gen() % 4 == 0 ? (a == 0 ? 0 : 0xFF000000u)
                       : a << 24 | (gen() % (a + 1)) << 16 | (gen() % (a + 1)) << 8 | gen() % (a + 1);
  }
  return v;
}

TEST(AnyPixelMatches, VectorAndScalarFormsAgree) {
  if (!platform::cpu_has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 gen(42);
  const ColorTest tests[] = {make_color_test(0xFFFFFFFFu, 0xFF000000u, true),
                             make_color_test(0xFF000000u, 0, false),
                             make_color_test(0x00FF0000u, 0x00120000u, true),
                             make_color_test(0xFFFFFFFFu, 0x80FF0000u, false),
                             make_color_test(0xFF00FF00u, 0x7F007F00u, true)};
  // Running through each length from 0 to 1000 covers whole blocks as well as remainders of any
  // size.
  for (std::size_t n = 0; n <= 1000; ++n) {
    std::vector<std::uint32_t> run = random_run(gen, n);
    for (const ColorTest& t : tests) {
      ASSERT_EQ(any_pixel_matches_avx2(run.data(), n, t), any_pixel_matches_scalar(run.data(), n, t)) << n;
    }
    // No pixel matches, then one at the first, a middle and the last position of a block.
    const ColorTest exact = make_color_test(0xFFFFFFFFu, 0x40102030u, true);
    const std::uint32_t stored = premultiply_argb(0x40102030u);
    // Removes chance matches, so the pixel planted below is the only one that can be found.
    for (std::uint32_t& p : run) p = p == stored ? 0 : p;
    ASSERT_FALSE(any_pixel_matches_avx2(run.data(), n, exact));
    for (const std::size_t at : {std::size_t{0}, std::size_t{131}, std::size_t{255}, n / 2, n - 1}) {
      // Also covers n = 0, where n - 1 wraps to the largest value and is skipped here.
      if (at >= n) continue;
      std::vector<std::uint32_t> one = run;
      one[at] = stored;
      ASSERT_TRUE(any_pixel_matches_scalar(one.data(), n, exact)) << n << " at " << at;
      ASSERT_TRUE(any_pixel_matches_avx2(one.data(), n, exact)) << n << " at " << at;
    }
  }
}

}  // namespace
}  // namespace orv::drawing
