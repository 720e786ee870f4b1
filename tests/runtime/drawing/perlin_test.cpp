/*
 * Checks BitmapData.perlinNoise against a separate reference implementation of the turbulence,
 * comparing whole images for exact equality. The native is called with boxed arguments as a script
 * would call it, and the plane is read back from the bitmap's store once its writers are done.
 * Cases that can be worked out by hand, such as no octaves, a zero base and a stitched tile, have
 * their own test, and the seed rule and random generator are checked directly.
 */
#include "runtime/drawing/perlin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/bitmap_test_base.h"
#include "perlin_reference.h"

namespace orv::drawing {
namespace {

using abi::NativeResult;
using builtins::testing::call;
using builtins::testing::construct;
using builtins::testing::num;
using testing::bitmap;
using testing::i;
using testing::u;

Value boolean(bool b) { return abi::box_boolean(b); }

class PerlinTest : public testing::BitmapTestBase {
 protected:
  // Waits for the plane's pending writers before handing out the vector, since a read during a
  // write would see unfinished pixels. The result refers to the live plane, so a later call on the
  // bitmap changes it.
  static std::vector<std::uint32_t>& pixels(Value b) {
    BitmapStore& s = *bitmap_store_of(b);
    render::wait_plane_writers(s.plane);
    return s.plane.v;
  }
  static void perlin(Value b, std::vector<Value> args) { ASSERT_EQ(call(b, "perlinNoise", args).threw, 0u); }
};

// One set of perlinNoise arguments. The channels are bits: 1 red, 2 green, 4 blue, 8 alpha.
struct Config {
  double base_x, base_y;
  int octaves;
  bool stitch, fractal, gray;
  std::uint32_t channels;
  bool offsets;
};

TEST_F(PerlinTest, AgreesWithTheReferenceTurbulenceBitForBit) {
  // The seeds cover both branches of the seed rule: zero and negatives are folded to a positive
  // start, 2147483646 is the largest one kept as it is, and -2^63 cannot be negated in 64 bits
  // before it is reduced.
  const double seeds[] = {0, 1, -7, 2147483646, -9223372036854775808.0, 123456789};
  // Mask 14 leaves out red, so green takes the first noise channel; the reference counts the
  // channels drawn, not their positions. Mask 8 with gray gives one colour noise and one alpha
  // noise.
  const Config configs[] = {
      {16, 16, 1, false, false, false, 7, false}, {20, 9, 3, false, true, false, 15, false},
      {12, 30, 8, true, false, false, 7, false},  {25, 25, 3, true, true, true, 15, false},
      {10, 14, 3, false, false, false, 14, true}, {33, 17, 8, true, true, false, 11, true},
      {0, 8, 1, false, true, true, 8, false},
  };
  const std::vector<std::array<double, 2>> offsets = {{3.5, -2}, {10, 0.25}, {-40, 7}};
  for (const double seed : seeds) {
    for (const Config& c : configs) {
      for (const bool transparent : {true, false}) {
        const Value b = bitmap(64, 64, transparent);
        Value list = abi::kNull;
        if (c.offsets) {
          std::vector<Value> points;
          for (const auto& o : offsets) points.push_back(construct("flash.geom::Point", {num(o[0]), num(o[1])}).value);
          // The list has four entries. The 3-octave row stops before this one, while the 8-octave
          // row uses it and then runs past the end, where the offset is zero.
          points.push_back(abi::kNull);  // reads as (0, 0)
          list = construct("Array", points).value;
        }
        perlin(b, {num(c.base_x), num(c.base_y), i(c.octaves), num(seed), boolean(c.stitch), boolean(c.fractal),
                   u(c.channels), boolean(c.gray), list});
        std::vector<std::array<double, 2>> used;
        if (c.offsets) {
          used = offsets;
          used.push_back({0, 0});
        }
        const std::vector<std::uint32_t> want =
            perlin_reference::fill(64, 64, transparent, c.base_x, c.base_y, c.octaves,
                                   static_cast<long>(std::max(seed, -9223372036854775808.0)), c.stitch, c.fractal,
                                   c.channels, c.gray, used);
        // Stops at the first differing image, which keeps one fault from printing up to 84 pairs
        // of 4096 pixels.
        ASSERT_EQ(pixels(b), want) << "seed " << seed << " base " << c.base_x << " octaves " << c.octaves;
      }
    }
  }
}

TEST_F(PerlinTest, EdgeCases) {
  // No octave: colour 0.5 truncated to 0, or 127.75 to 127 with fractalNoise; alpha 255.
  const Value b = bitmap(5, 4);
  perlin(b, {num(10), num(10), i(0), i(3)});
  EXPECT_EQ(pixels(b), std::vector<std::uint32_t>(20, 0xFF000000u));
  // A negative octave count behaves like zero octaves.
  perlin(b, {num(10), num(10), i(-3), i(3), boolean(false), boolean(true)});
  EXPECT_EQ(pixels(b), std::vector<std::uint32_t>(20, 0xFF7F7F7Fu));
  // baseX 0: fx = 0, so each row is one colour.
  const Value r = bitmap(16, 16);
  perlin(r, {num(0), num(7), i(3), i(11), boolean(false), boolean(true)});
  bool varies = false;
  for (int y = 0; y < 16; ++y) {
    // With fx at 0 the x coordinate drops out of the noise, so a row must equal its first pixel;
    // the rows themselves still have to differ, which is checked after the loop.
    for (int x = 0; x < 16; ++x) ASSERT_EQ(pixels(r)[y * 16 + x], pixels(r)[y * 16]);
    varies |= pixels(r)[y * 16] != pixels(r)[0];
  }
  EXPECT_TRUE(varies);
  // Stitching 100 x 100 at base 30: 1/30 lies between 3/100 and 4/100 and 0.0333 / 0.03 is the
  // smaller ratio, so the frequency is 0.03 and the stitch width trunc(3 + 0.5) = 3.
  const Value s = bitmap(100, 100);
  perlin(s, {num(30), num(30), i(2), i(5), boolean(true), boolean(false), u(7)});
  perlin_reference::Lattice lattice;
  perlin_reference::init(lattice, 5);
  // The wrap limit is the lattice offset plus the stitch width: 4096 + 3 = 4099.
  perlin_reference::StitchInfo st{3, 3, 4099, 4099};
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{37, 81}, std::pair{99, 99}, std::pair{50, 3}}) {
    double point[2] = {double(x), double(y)};
    std::uint32_t rgb = 0;
    for (int k = 0; k < 3; ++k) {
      // turbulence_core doubles the stitch values in place after each octave, here to width 6 and
      // limit 2 x 4099 - 4096 = 4102, so each channel must start from a fresh copy.
      perlin_reference::StitchInfo fresh = st;
      const double n = perlin_reference::turbulence_core(lattice, k, point, 0.03, 0.03, 2, false, &fresh, {});
      rgb = rgb << 8 | perlin_reference::colour_byte(n, false);
    }
    EXPECT_EQ(pixels(s)[y * 100 + x], 0xFF000000u | rgb) << x << "," << y;
  }
}

// The reduced seed must lie in 1 to 2^31 - 2, because a state of 0 would make the generator return
// 0 for good. -1 becomes 1 + 1 = 2, -2147483646 leaves remainder 0 and becomes 1, and 2147483647
// is lowered by one.
TEST(PerlinSeed, ReductionAndTheGenerator) {
  struct Case {
    std::int64_t seed, want;
  } cases[] = {{0, 1},
               {-1, 2},
               {1, 1},
               {2147483646, 2147483646},
               {2147483647, 2147483646},
               {std::numeric_limits<std::int64_t>::min(), -(std::numeric_limits<std::int64_t>::min() % 2147483646) + 1},
               {-2147483646, 1}};
  for (const Case& c : cases) EXPECT_EQ(perlin_seed(c.seed), c.want) << c.seed;
  // The generator is the minimal standard one: 1 -> 16807 -> 282475249.
  EXPECT_EQ(perlin_random(1), 16807);
  EXPECT_EQ(perlin_random(16807), 282475249);
  EXPECT_EQ(perlin_random(2147483646), 2147466840);  // 16807 * (m - 1) mod m = m - 16807
}

}  // namespace
}  // namespace orv::drawing
