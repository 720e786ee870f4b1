/*
 * Checks the BitmapData methods that work pixel by pixel: noise, threshold, paletteMap, merge and
 * hitTest. The methods are called through the native interface on small bitmaps whose results can
 * be worked out by hand, or in the case of noise against a reference built on the standard
 * library's generator. Results are read in two forms: the stored plane, where colour is multiplied
 * by alpha, and getPixel32, which returns straight colour. The comparison operators behind
 * threshold are also tested on their own, without a bitmap.
 */
#include "runtime/drawing/pixel_effects.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/bitmap_test_base.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/installer.h"
#include "runtime/object/object.h"
#include "runtime/object/exceptions.h"

namespace orv::drawing {
namespace {

using abi::NativeResult;
using builtins::testing::call;
using builtins::testing::construct;
using builtins::testing::num;
using builtins::testing::str;
using builtins::testing::throws_error;
using object::ErrorKind;
using testing::bitmap;
using testing::i;
using testing::rect;
using testing::u;

Value point(double x, double y) { return construct("flash.geom::Point", {num(x), num(y)}).value; }
Value boolean(bool b) { return abi::box_boolean(b); }

class PixelEffectsTest : public testing::BitmapTestBase {
 protected:
  static BitmapStore& store(Value b) { return *bitmap_store_of(b); }
  // Gives the stored, premultiplied values after waiting for pending writers. It refers to the
  // live plane, so a test that compares before and after has to copy it.
  static std::vector<std::uint32_t>& pixels(Value b) {
    render::wait_plane_writers(store(b).plane);
    return store(b).plane.v;
  }
  // Gives the straight colour, unlike pixels: a pixel set to 0x80FF4000 is stored as 0x80802000.
  // The result may be boxed as an int or a double, depending on its size.
  static std::uint32_t pixel32(Value b, int x, int y) {
    const NativeResult r = call(b, "getPixel32", {i(x), i(y)});
    EXPECT_EQ(r.threw, 0u);
    return abi::is_int(r.value) ? static_cast<std::uint32_t>(abi::as_int(r.value))
                                : static_cast<std::uint32_t>(abi::as_double(r.value));
  }
  static void set(Value b, int x, int y, std::uint32_t c) {
    ASSERT_EQ(call(b, "setPixel32", {i(x), i(y), u(c)}).threw, 0u);
  }
  static double number(const NativeResult& r) {
    EXPECT_EQ(r.threw, 0u);
    return abi::is_int(r.value) ? abi::as_int(r.value) : abi::as_double(r.value);
  }
  static bool hit(Value b, std::vector<Value> args) {
    const NativeResult r = call(b, "hitTest", args);
    EXPECT_EQ(r.threw, 0u);
    return abi::as_boolean(r.value);
  }
};

// The pixels noise should write, drawn from the standard library's minimal standard generator
// (multiplier 16807, modulus 2^31 - 1), started as the seed rule says.
std::vector<std::uint32_t> noise_reference(std::int32_t seed, std::uint32_t low, std::uint32_t high,
                                           std::uint32_t options, bool gray, bool transparent, std::size_t n) {
  // The subtraction is done in 64 bits because 1 - (-2^31) = 2147483649 does not fit a signed
  // 32-bit int. The generator then reduces that start by its modulus to 2. Seed -5 starts at 6,
  // and seed 0 at 1.
  const std::uint32_t start = seed < 1 ? static_cast<std::uint32_t>(1 - std::int64_t{seed}) : std::uint32_t(seed);
  std::minstd_rand0 gen(start);
  const auto draw = [&]() -> std::uint32_t {
    // An inverted range returns low without advancing the generator. A range of one value, such as
    // 3 to 3, does advance it.
    if (high < low) return low;
    return (low + gen() % (high - low + 1)) & 0xFF;
  };
  std::vector<std::uint32_t> out;
  for (std::size_t k = 0; k < n; ++k) {
    std::uint32_t r = 0, g = 0, b = 0;
    if (gray) {
      // Gray makes one draw for the three channels and ignores their option bits.
      r = g = b = draw();
    } else {
      // The order red, green, blue, alpha is part of the result: a channel that is off draws
      // nothing, so the ones after it get earlier numbers of the sequence.
      if (options & 1) r = draw();
      if (options & 2) g = draw();
      if (options & 4) b = draw();
    }
    // An opaque bitmap makes no alpha draw even when bit 8 is set; one extra draw would shift the
    // pixels that follow.
    const std::uint32_t a = (options & 8) && transparent ? draw() : 255;
    // Brings the colour to the stored form, rounding to nearest: red 200 at alpha 128 gives (25600
    // + 127) / 255 = 100.
    if (a < 255) {
      r = (r * a + 127) / 255;
      g = (g * a + 127) / 255;
      b = (b * a + 127) / 255;
    }
    out.push_back(a << 24 | r << 16 | g << 8 | b);
  }
  return out;
}

TEST_F(PixelEffectsTest, NoiseFollowsTheMinimalStandardGenerator) {
  // 16807, 282475249 and 1622650073 mod 256 are 0xA7, 0xF1 and 0xD9.
  const Value one = bitmap(1, 1);
  ASSERT_EQ(call(one, "noise", {i(0)}).threw, 0u);
  EXPECT_EQ(pixel32(one, 0, 0), 0xFFA7F1D9u);
  // The rows cover negative and zero seeds, the lowest 32-bit seed, an inverted range, a range of
  // one value, gray with alpha, and the alpha bit on an opaque bitmap.
  struct Case {
    std::int32_t seed;
    std::uint32_t low, high, options;
    bool gray, transparent;
  } cases[] = {{-5, 0, 255, 7, false, true},   {1, 0, 255, 7, false, true},  {0, 0, 255, 7, false, true},
               {77, 200, 100, 7, false, true}, {9, 10, 20, 15, false, true}, {9, 0, 255, 15, false, false},
               {123, 0, 255, 9, true, true},   {5, 3, 3, 2, false, true},    {-2147483647 - 1, 0, 255, 7, false, true}};
  for (const Case& c : cases) {
    const Value b = bitmap(7, 5, c.transparent);
    ASSERT_EQ(call(b, "noise", {i(c.seed), u(c.low), u(c.high), u(c.options), boolean(c.gray)}).threw, 0u);
    EXPECT_EQ(pixels(b), noise_reference(c.seed, c.low, c.high, c.options, c.gray, c.transparent, 35)) << c.seed;
  }
  // Seed 2^31 - 1 is the modulus itself: the state is 0 and so is every draw.
  const Value zero = bitmap(2, 2, true, 0xFFFFFFFFu);
  // Checked by hand because the reference cannot show it: std::minstd_rand0 replaces a seed that
  // reduces to 0 with 1, whereas noise stays at 0. With options 15 the alpha is drawn as 0 too, so
  // the white fill must be gone.
  ASSERT_EQ(call(zero, "noise", {i(2147483647), i(0), i(255), i(15)}).threw, 0u);
  EXPECT_EQ(pixels(zero), std::vector<std::uint32_t>(4, 0u));
  // Seeds 0 and 1 both start from state 1; 200 > 100 fills the channels with 200.
  const Value z = bitmap(3, 3), w = bitmap(3, 3), lo = bitmap(2, 2);
  ASSERT_EQ(call(z, "noise", {i(0)}).threw, 0u);
  ASSERT_EQ(call(w, "noise", {i(1)}).threw, 0u);
  EXPECT_EQ(pixels(z), pixels(w));
  // Options 5 are red and blue, so green stays 0. The seed has no effect, as an inverted range
  // uses no random numbers.
  ASSERT_EQ(call(lo, "noise", {i(4), i(200), i(100), i(5)}).threw, 0u);
  EXPECT_EQ(pixel32(lo, 1, 1), 0xFFC800C8u);
  // The copy is dropped and the version moves.
  BitmapStore& s = store(z);
  const std::uint64_t v = s.version;
  ASSERT_EQ(call(z, "noise", {i(3)}).threw, 0u);
  EXPECT_NE(s.version, v);
  EXPECT_FALSE(s.hi);
}

TEST_F(PixelEffectsTest, ThresholdOperationsMasksAndCounts) {
  const Value src = bitmap(4, 1, true);
  set(src, 0, 0, 0xFF000010u);
  set(src, 1, 0, 0x80000020u);
  set(src, 2, 0, 0x00000000u);
  set(src, 3, 0, 0xFFFFFFFFu);
  // The comparison uses straight colours. The second source pixel, 0x80000020, is stored as
  // 0x80000010, yet it counts for >= 0x80000020 and for a blue byte equal to 0x20. The mask
  // applies to both sides: 0xFF123456 under 0xFF000000 matches the two pixels of alpha 255.
  struct Case {
    const char* op;
    std::uint32_t threshold, mask;
    std::uint32_t count;
  } cases[] = {{"<", 0xFF000020u, 0xFFFFFFFFu, 3},  {"<=", 0xFF000010u, 0xFFFFFFFFu, 3},
               {">", 0x80000020u, 0xFFFFFFFFu, 2},  {">=", 0x80000020u, 0xFFFFFFFFu, 3},
               {"==", 0xFF123456u, 0xFF000000u, 2}, {"!=", 0xFF123456u, 0xFF000000u, 2},
               {"==", 0x00000020u, 0x000000FFu, 1}};
  for (const Case& c : cases) {
    const Value dst = bitmap(4, 1, true, 0x11223344u);
    const NativeResult r =
        call(dst, "threshold", {src, rect(0, 0, 4, 1), point(0, 0), str(c.op), u(c.threshold), u(0xFF00FF00u), u(c.mask)});
    EXPECT_EQ(number(r), c.count) << c.op << " " << c.threshold;
  }
  // An unknown operation throws before any pixel changes.
  const Value dst = bitmap(4, 1, true, 0x11223344u);
  // A copy, because pixels returns the live plane and comparing that with itself would prove
  // nothing.
  const std::vector<std::uint32_t> before = pixels(dst);
  EXPECT_TRUE(throws_error(call(dst, "threshold", {src, rect(0, 0, 4, 1), point(0, 0), str("=>"), u(0)}),
                           ErrorKind::kArgument, "Error #2005: Parameter 0 is of the incorrect type."));
  EXPECT_EQ(pixels(dst), before);
  // Outside the source: nothing passes, nothing changes, the rectangle is still reported.
  BitmapStore& d = store(dst);
  d.dirty_base = d.version;
  EXPECT_EQ(number(call(dst, "threshold", {src, rect(50, 50, 10, 10), point(1, 0), str("<"), u(0xFFFFFFFFu)})), 0);
  EXPECT_EQ(pixels(dst), before);
  ASSERT_EQ(d.dirty_rects.size(), 1u);
  // The 10 x 10 area placed at (1, 0) is cut to the 4 x 1 bitmap, leaving the edges left 1, top 0,
  // right 4, bottom 1.
  EXPECT_EQ(d.dirty_rects[0], (PixelRect{1, 0, 4, 1}));
  // An opaque receiver stores the colour with alpha 255; copySource copies the others.
  const Value o = bitmap(4, 1, false, 0x00000000u);
  // Just the first pixel equals the threshold. The count is 1 although copySource also writes the
  // other three, so copied pixels are not counted.
  EXPECT_EQ(number(call(o, "threshold",
                        {src, rect(0, 0, 4, 1), point(0, 0), str("=="), u(0xFF000010u), u(0x00FF0000u),
                         u(0xFFFFFFFFu), boolean(true)})),
            1);
  EXPECT_EQ(pixel32(o, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(pixels(o)[1], 0xFF000010u);  // 0x80000010 stored, alpha forced
  EXPECT_EQ(pixels(o)[3], 0xFFFFFFFFu);
}

TEST_F(PixelEffectsTest, PaletteMapAndMerge) {
  const Value src = bitmap(4, 1, true);
  set(src, 0, 0, 0xFF000000u);
  set(src, 1, 0, 0xFF010000u);
  set(src, 2, 0, 0xFF020000u);
  set(src, 3, 0, 0xFF030000u);
  const Value red = construct("Array", {u(0x00110000u), u(0x00220000u), u(0x00330000u)}).value;
  const Value dst = bitmap(4, 1);
  ASSERT_EQ(call(dst, "paletteMap", {src, rect(0, 0, 4, 1), point(0, 0), red}).threw, 0u);
  // Source reds 0, 1 and 2 pick the three entries. Red 3 lies past the end of the array and adds
  // 0, and the alpha of 255 comes through because no alpha array is given.
  EXPECT_EQ(pixels(dst), (std::vector<std::uint32_t>{0xFF110000u, 0xFF220000u, 0xFF330000u, 0xFF000000u}));
  // Entries are whole 32-bit values: 0x01000000 + 0xFF000000 wraps to alpha 0.
  const Value alpha = construct("Array", {}).value;
  ASSERT_EQ(call(alpha, "push", {}).threw, 0u);
  std::vector<Value> reds(256, u(0x01000000u));
  const Value wrap = construct("Array", reds).value;
  const Value w = bitmap(1, 1, true, 0xFFFFFFFFu);
  ASSERT_EQ(call(w, "paletteMap", {src, rect(0, 0, 1, 1), point(0, 0), wrap}).threw, 0u);
  EXPECT_EQ(pixels(w)[0], 0u);

  // merge of 0x80FF4000 (stored 0x80802000) into 0xFF0000FF.
  struct Case {
    std::uint32_t m;
    std::uint32_t want;
  } cases[] = {{256, 0x80802000u}, {300, 0x80802000u}, {0, 0xFF0000FFu},
               // (0 * 128 + 255 * 128) >> 8 = 127 red, 32 green, 127 blue, alpha 191; then premultiplied.
               {128, (191u << 24) | ((127u * 191 + 127) / 255) << 16 | ((32u * 191 + 127) / 255) << 8 |
                         ((127u * 191 + 127) / 255)}};
  const Value ms = bitmap(1, 1, true, 0x80FF4000u);
  for (const Case& c : cases) {
    const Value d = bitmap(1, 1, true, 0xFF0000FFu);
    ASSERT_EQ(call(d, "merge", {ms, rect(0, 0, 1, 1), point(0, 0), u(c.m), u(c.m), u(c.m), u(c.m)}).threw, 0u);
    EXPECT_EQ(pixels(d)[0], c.want) << c.m;
  }
  // A bitmap may be its own source: the rectangle is read before the first write.
  const Value self = bitmap(3, 1);
  set(self, 0, 0, 0xFF0A0000u);
  set(self, 1, 0, 0xFF0B0000u);
  // Copies pixels 0 and 1 one place to the right over themselves. Reading while writing would
  // carry 0x0A into the third pixel instead of 0x0B.
  ASSERT_EQ(call(self, "merge", {self, rect(0, 0, 2, 1), point(1, 0), i(256), i(256), i(256), i(256)}).threw, 0u);
  EXPECT_EQ(pixels(self), (std::vector<std::uint32_t>{0xFF0A0000u, 0xFF0A0000u, 0xFF0B0000u}));
}

TEST_F(PixelEffectsTest, HitTestPointsRectanglesAndBitmaps) {
  const Value b = bitmap(10, 5);
  set(b, 9, 2, 0x80FFFFFFu);
  const Value origin = point(100, 200);
  // The tested point less the origin is the pixel: (109, 202) is (9, 2), with alpha 128, so 128
  // hits and 129 misses. (110, 202) and (105, 205) fall just outside the 10 x 5 bitmap and miss
  // even at threshold 0. Threshold 256 must not be cut to its low byte, which would be 0 and hit.
  struct Case {
    double x, y;
    std::uint32_t threshold;
    bool want;
  } cases[] = {{109, 202, 128, true}, {109, 202, 129, false}, {110, 202, 0, false}, {100, 200, 0, true},
               {105, 204, 0, true},   {105, 205, 0, false},   {109, 202, 256, false}};
  for (const Case& c : cases) EXPECT_EQ(hit(b, {origin, u(c.threshold), point(c.x, c.y)}), c.want) << c.x;
  // Relative to the origin this covers x 5 to 9 and y 1 to 2, which just reaches the pixel at (9,
  // 2). One column less, in the next check, ends at x 8 and misses.
  EXPECT_TRUE(hit(b, {origin, i(1), rect(105, 201, 5, 2)}));
  EXPECT_FALSE(hit(b, {origin, i(1), rect(105, 201, 4, 2)}));
  EXPECT_FALSE(hit(b, {origin, i(1), rect(-2147483648.0, -2147483648.0, 2147483647.0, 2147483647.0)}));
  // The difference is 4294967295, too large for a signed 32-bit int, and has to come out as a
  // plain miss.
  EXPECT_FALSE(hit(b, {point(-2147483648.0, 0), i(0), point(2147483647.0, 0)}));
  // A second bitmap, itself or through a Bitmap display object.
  const Value other = bitmap(3, 3);
  set(other, 1, 1, 0xFF000000u);
  // A display node of the Bitmap kind, made here so the test needs no Bitmap allocator.
  object::AsClass* cls = flash::flash_classes().shape;
  object::ObjectKind kind = object::ObjectKind::kPlain;
  object::ObjectPayload payload;
  flash::new_display_node(&kind, &payload, flash::NodeKind{flash::kKindBitmap, flash::BitmapKindData{other, 0, false}, {}},
                          false);
  const Value shown = object::object_value(object::new_object(cls, cls->instance_traits.slot_defaults, kind, payload));
  EXPECT_TRUE(hit(b, {point(0, 0), i(1), other, point(8, 1)}));   // other's (1, 1) over (9, 2)
  EXPECT_FALSE(hit(b, {point(0, 0), i(1), other, point(7, 1)}));  // over (8, 2), transparent
  EXPECT_TRUE(hit(b, {point(0, 0), i(1), shown, point(8, 1)}));
  // The second threshold applies to the other bitmap. Its pixel has alpha 255, so 256 is out of
  // reach and the overlap that hit above now misses.
  EXPECT_FALSE(hit(b, {point(0, 0), i(1), other, point(8, 1), i(256)}));
  // Values of the wrong type share one coercion error, while null, tested after the loop, has its
  // own error naming the parameter.
  for (const Value bad : {num(3), str("x"), boolean(true), construct("Object").value}) {
    EXPECT_TRUE(throws_error(call(b, "hitTest", {point(0, 0), i(1), bad}), ErrorKind::kType,
                             "Error #1034: Type Coercion failed."));
  }
  EXPECT_TRUE(throws_error(call(b, "hitTest", {point(0, 0), i(1), abi::kNull}), ErrorKind::kType,
                           "Error #2007: Parameter secondObject must be non-null."));
  EXPECT_TRUE(throws_error(call(b, "hitTest", {abi::kNull, i(1), other}), ErrorKind::kType,
                           "Error #2007: Parameter firstPoint must be non-null."));
}

TEST(ThresholdTest, SixOperationsCompareUnsigned) {
  const char* names[] = {"<", "<=", ">", ">=", "==", "!="};
  // Rows follow the order of names; the columns stand for a below, equal to and above b.
  const bool want[][3] = {{true, false, false}, {true, true, false}, {false, false, true},
                          {false, true, true},  {false, true, false}, {true, false, true}};
  // a below, equal to and above b, as unsigned values.
  const std::uint32_t pairs[][2] = {{0x7FFFFFFFu, 0x80000000u}, {5, 5}, {0xFFFFFFFFu, 1}};
  for (int k = 0; k < 6; ++k) {
    ThresholdOp op{};
    ASSERT_TRUE(parse_threshold_op(names[k], op));
    for (int j = 0; j < 3; ++j) EXPECT_EQ(threshold_test(op, pairs[j][0], pairs[j][1]), want[k][j]) << names[k];
  }
  ThresholdOp op{};
  // The whole string must match an operator: "<<" starts with a valid one and "=>" is one
  // reversed, and both are refused.
  for (const char* bad : {"=>", "=", "<>", "", "<<"}) EXPECT_FALSE(parse_threshold_op(bad, op)) << bad;
}

}  // namespace
}  // namespace orv::drawing
