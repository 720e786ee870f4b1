/*
 * Drives the script-visible BitmapData members and the native hooks around them, checking stored
 * pixels, returned values, errors and version numbers. Colours enter and leave unpremultiplied but
 * are kept premultiplied, so the tests look at a pixel in two ways: straight from the plane, or
 * through getPixel32. The version number tells whether a call counted as a change, which is not
 * the same as whether a pixel changed. The remaining tests cover the dirty rectangle list, the
 * per-frame upkeep and the probes other subsystems use to inspect a bitmap.
 */
#include "runtime/drawing/bitmapdata_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/drawing/bitmap_test_base.h"
#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/install.h"
#include "runtime/drawing/pixel_thread_state.h"
#include "runtime/drawing/throwing_object.h"
#include "runtime/flash/display_content.h"
#include "runtime/flash/installer.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/object/byte_array_data.h"
#include "runtime/object/exceptions.h"
#include "runtime/render/unpremultiply.h"
#include "runtime/startup/mem_report.h"

namespace orv::drawing {
namespace {

using abi::NativeResult;
using builtins::testing::call;
using builtins::testing::construct;
using builtins::testing::get;
using builtins::testing::num;
using builtins::testing::throws_error;
using object::ErrorKind;

constexpr const char* kNullRef = "Error #1009: Cannot access a property or method of a null object reference.";
constexpr const char* kNotBitmap = "Error #1034: Type Coercion failed: not a BitmapData.";
constexpr const char* kInvalid = "Error #2015: Invalid BitmapData.";

using testing::i;
using testing::rect;
using testing::u;

class BitmapDataTest : public testing::BitmapTestBase {
 protected:

  // Takes the raw argument list so that a test can leave off trailing arguments and get the
  // defaults. EXPECT is used because ASSERT cannot appear in a function that returns a value.
  static Value bitmap(std::vector<Value> args) {
    const NativeResult r = construct("flash.display::BitmapData", args);
    EXPECT_EQ(r.threw, 0u);
    return r.value;
  }
  // The result arrives as an int or as a Number depending on its size: alpha 0x80 and above puts
  // it past the int range. Both forms are folded back into 32 bits.
  static std::uint32_t pixel32(Value b, std::int32_t x, std::int32_t y) {
    const NativeResult r = call(b, "getPixel32", {i(x), i(y)});
    EXPECT_EQ(r.threw, 0u);
    return abi::is_int(r.value) ? static_cast<std::uint32_t>(abi::as_int(r.value))
                                : static_cast<std::uint32_t>(abi::as_double(r.value));
  }
  static BitmapStore& store(Value b) { return *bitmap_store_of(b); }
  // Reads the premultiplied pixel directly, once pending writers are done. The position is not
  // checked, so it must lie inside the bitmap.
  static std::uint32_t stored(Value b, std::int32_t x, std::int32_t y) {
    BitmapStore& s = store(b);
    render::wait_plane_writers(s.plane);
    return s.plane.v[static_cast<std::size_t>(y) * s.width + static_cast<std::size_t>(x)];
  }
};

TEST_F(BitmapDataTest, StoreRules) {
  // (255 * 128 + 127) / 255 = 128 on a transparent bitmap; an opaque one forces alpha 255.
  EXPECT_EQ(stored(bitmap({i(1), i(1), abi::box_boolean(false), u(0x80FF0000)}), 0, 0), 0xFFFF0000u);
  // Alpha 0x80 is 128, so red 255 is stored as 128, which is 0x80. In the opaque case above, alpha
  // becomes 255 first and red keeps its full value.
  EXPECT_EQ(stored(bitmap({i(1), i(1), abi::box_boolean(true), u(0x80FF0000)}), 0, 0), 0x80800000u);
  const Value a = bitmap({i(1), i(1)}), b = bitmap({i(1), i(1)});
  EXPECT_NE(store(a).version, 0u);
  // Versions differ between bitmaps too, not just between states of one bitmap, so equal numbers
  // cannot come from two fresh bitmaps.
  EXPECT_NE(store(a).version, store(b).version);
  EXPECT_EQ(store(a).version, store(a).fill_version);

  BitmapStore& s = store(bitmap({i(100), i(100)}));
  // Without a dirty_base to count from, the rectangle is dropped; once it is set below, rectangles
  // are recorded.
  add_dirty_rect(s, {0, 0, 10, 10});
  EXPECT_TRUE(s.dirty_rects.empty());
  s.dirty_base = s.version;
  add_dirty_rect(s, {0, 0, 10, 10});
  // Overlapping rectangles become their union: columns 0 to 10 and 5 to 15 give 0 to 15. The four
  // numbers are edges, not a position and a size.
  add_dirty_rect(s, {5, 0, 15, 10});
  ASSERT_EQ(s.dirty_rects.size(), 1u);
  EXPECT_EQ(s.dirty_rects[0], (PixelRect{0, 0, 15, 10}));
  s.dirty_rects.clear();
  // Single pixels four apart on the diagonal never touch, so none of them merge and the list fills
  // up to 24 entries.
  for (std::int32_t k = 0; k < 24; ++k) add_dirty_rect(s, {k * 4, k * 4, k * 4 + 1, k * 4 + 1});
  ASSERT_EQ(s.dirty_rects.size(), 24u);
  // The 25th separate rectangle collapses the list into one bounding box. Its right edge 100 comes
  // from this rectangle, its bottom edge 93 from the last diagonal pixel at 92.
  add_dirty_rect(s, {99, 0, 100, 1});
  ASSERT_EQ(s.dirty_rects.size(), 1u);
  EXPECT_EQ(s.dirty_rects[0], (PixelRect{0, 0, 100, 93}));
}

TEST_F(BitmapDataTest, ReceiverErrors) {
  const Value sprite = construct("flash.display::Sprite").value;
  const Value gone = bitmap({i(2), i(2)});
  ASSERT_EQ(call(gone, "dispose").threw, 0u);
  // The native is called directly because a null receiver has no object to look a member up on.
  EXPECT_TRUE(throws_error(bitmap_data_width(abi::kNull, nullptr, 0), ErrorKind::kType, kNullRef));
  EXPECT_FALSE(expect_bitmap_data(sprite));
  // expect_bitmap_data returns null and leaves the exception pending. The handmade result with
  // threw set to 1 lets throws_error examine that exception.
  EXPECT_TRUE(throws_error({1, abi::kUndefined}, ErrorKind::kType, kNotBitmap));
  EXPECT_FALSE(expect_bitmap_data(gone));
  EXPECT_TRUE(throws_error({1, abi::kUndefined}, ErrorKind::kArgument, kInvalid));
  // dispose twice is harmless; every other member throws #2015.
  EXPECT_EQ(call(gone, "dispose").threw, 0u);
  EXPECT_TRUE(throws_error(get(gone, "width"), ErrorKind::kArgument, kInvalid));
  EXPECT_TRUE(throws_error(call(gone, "lock"), ErrorKind::kArgument, kInvalid));
  EXPECT_TRUE(throws_error(call(gone, "getPixel", {i(0), i(0)}), ErrorKind::kArgument, kInvalid));
}

TEST_F(BitmapDataTest, ConstructorSizes) {
  struct Case {
    std::vector<Value> args;
    bool ok;
  };
  // A side may be at most 8191, and the area counts as well: 8191 * 2048 = 16775168 is accepted
  // while 4096 * 4096 = 16777216 is refused, although both sides are allowed. A missing height
  // fails like a zero one, and fractional sizes are accepted.
  const Case cases[] = {{{i(0), i(10)}, false},   {{i(10)}, false},       {{i(8192), i(1)}, false},
                        {{i(4096), i(4096)}, false}, {{i(8191), i(2048)}, true}, {{i(-1), i(5)}, false},
                        {{i(1), i(8191)}, true},  {{num(2.9), num(1.5)}, true}};
  for (const Case& c : cases) {
    const NativeResult r = construct("flash.display::BitmapData", c.args);
    if (c.ok) {
      EXPECT_EQ(r.threw, 0u);
    } else {
      EXPECT_TRUE(throws_error(r, ErrorKind::kArgument, kInvalid));
    }
  }
  // With only a size given, the bitmap is transparent and filled with opaque white.
  const Value w = bitmap({i(2), i(2)});
  EXPECT_EQ(pixel32(w, 1, 1), 0xFFFFFFFFu);
  EXPECT_TRUE(abi::as_boolean(get(w, "transparent").value));
  // The fill colour has alpha 0, which an opaque bitmap replaces with 255 instead of storing
  // black.
  const Value o = bitmap({i(2), i(2), abi::box_boolean(false), u(0x00123456)});
  EXPECT_EQ(pixel32(o, 0, 0), 0xFF123456u);
  EXPECT_EQ(abi::as_int(get(o, "width").value), 2);
  EXPECT_EQ(abi::as_int(get(o, "height").value), 2);
}

TEST_F(BitmapDataTest, PixelsReadAndWrite) {
  const Value b = bitmap({i(4), i(3), abi::box_boolean(true), u(0)});
  ASSERT_EQ(call(b, "setPixel32", {i(0), i(0), u(0x80FF0000)}).threw, 0u);
  EXPECT_EQ(stored(b, 0, 0), 0x80800000u);
  // Red was stored as 128 and comes back as 255, so reading undoes the premultiplication.
  EXPECT_EQ(pixel32(b, 0, 0), 0x80FF0000u);
  EXPECT_EQ(abi::as_int(call(b, "getPixel", {i(0), i(0)}).value), 0xFF0000);
  // setPixel premultiplies by the old alpha: alpha 0 stays 0.
  ASSERT_EQ(call(b, "setPixel", {i(1), i(0), u(0x123456)}).threw, 0u);
  EXPECT_EQ(stored(b, 1, 0), 0u);
  // Reads outside give 0 instead of an error: one column to the left, then x equal to the width,
  // then y equal to the height.
  EXPECT_EQ(abi::as_int(call(b, "getPixel", {i(-1), i(0)}).value), 0);
  EXPECT_EQ(abi::as_int(call(b, "getPixel", {i(4), i(0)}).value), 0);
  EXPECT_EQ(abi::as_int(call(b, "getPixel32", {i(0), i(3)}).value), 0);
  // Positions at the edge of the int range change nothing but still take a version.
  const std::uint64_t v = store(b).version;
  ASSERT_EQ(call(b, "setPixel32", {i(2147483647), i(2147483647), u(0xFF00FF00)}).threw, 0u);
  EXPECT_NE(store(b).version, v);
  // Results of 2^31 and more are Numbers.
  ASSERT_EQ(call(b, "setPixel32", {i(3), i(2), u(0xFFFFFFFF)}).threw, 0u);
  EXPECT_TRUE(abi::is_double(call(b, "getPixel32", {i(3), i(2)}).value));
  // The un-premultiply rows quoted for the read rule.
  EXPECT_EQ(render::unpremultiply_table[1], 0xFE8000u);
  EXPECT_EQ(render::unpremultiply_table[128], 0x1FDF8u);
  EXPECT_EQ(render::unpremultiply_table[255], 0xFF80u);
}

TEST_F(BitmapDataTest, FillRectClipsAndStamps) {
  const Value b = bitmap({i(3), i(2), abi::box_boolean(true), u(0)});
  // The edges 0.6 and 1.2 land on columns 0 and 1 with the end excluded, so column 0 is filled.
  // Cutting the width 0.6 down to 0 by itself would have filled nothing.
  ASSERT_EQ(call(b, "fillRect", {rect(0.6, 0, 0.6, 1), u(0xFF0000FF)}).threw, 0u);
  EXPECT_EQ(stored(b, 0, 0), 0xFF0000FFu);
  EXPECT_EQ(stored(b, 1, 0), 0u);
  EXPECT_EQ(stored(b, 0, 1), 0u);
  struct Case {
    double x, y, w, h;
  };
  // These rectangles have a negative or NaN size or lie beyond the int range, where a wrapped edge
  // could bring them back over the bitmap.
  const Case nothing[] = {{0, 0, -1, 2}, {2147483648.0, 0, 10, 2}, {-2147483648.0, 0, -2147483648.0, 2},
                          {0, 2147483648.0, 3, 2147483648.0}, {std::nan(""), 0, std::nan(""), 2}};
  for (const Case& c : nothing) {
    const std::uint64_t v = store(b).version;
    ASSERT_EQ(call(b, "fillRect", {rect(c.x, c.y, c.w, c.h), u(0xFFFFFFFF)}).threw, 0u);
    // Unlike an empty applyFilter, a fill that touches no pixel still takes a version.
    EXPECT_NE(store(b).version, v);
    EXPECT_EQ(stored(b, 2, 1), 0u) << c.x << " " << c.w;
  }
  EXPECT_TRUE(throws_error(call(b, "fillRect", {abi::kNull, u(0)}), ErrorKind::kType,
                           "Error #2007: Parameter rect must be non-null."));
}

TEST_F(BitmapDataTest, ThrowingArgumentChangesNothing) {
  const Value b = bitmap({i(2), i(2)});
  const std::uint64_t v = store(b).version;
  // Converting this argument throws. It stands last in some calls and first in another, so the
  // arguments must be converted before any pixel is written, whatever their position.
  const Value bad = testing::throwing_object();
  EXPECT_TRUE(call(b, "setPixel32", {i(0), i(0), bad}).threw);
  EXPECT_TRUE(call(b, "fillRect", {rect(0, 0, 2, 2), bad}).threw);
  EXPECT_TRUE(call(b, "floodFill", {bad, i(0), u(0)}).threw);
  EXPECT_TRUE(call(b, "scroll", {i(1), bad}).threw);
  (void)object::take_exception();
  // The failed calls must not take a version either, or the untouched bitmap would look changed.
  EXPECT_EQ(store(b).version, v);
  EXPECT_EQ(stored(b, 0, 0), 0xFFFFFFFFu);
}

TEST_F(BitmapDataTest, FloodScrollCloneAndPixels) {
  const Value b = bitmap({i(3), i(1), abi::box_boolean(true), u(0)});
  const std::uint64_t v = store(b).version;
  // Filling with the colour already there is no change, so the version stays.
  ASSERT_EQ(call(b, "floodFill", {i(0), i(0), u(0)}).threw, 0u);
  EXPECT_EQ(store(b).version, v);
  ASSERT_EQ(call(b, "setPixel32", {i(0), i(0), u(0xFF000001)}).threw, 0u);
  ASSERT_EQ(call(b, "setPixel32", {i(1), i(0), u(0xFF000002)}).threw, 0u);
  ASSERT_EQ(call(b, "setPixel32", {i(2), i(0), u(0xFF000003)}).threw, 0u);
  // Pixels 1, 2, 3 become 1, 1, 2: the column that scrolling uncovers keeps its old content and is
  // not cleared.
  ASSERT_EQ(call(b, "scroll", {i(1), i(0)}).threw, 0u);
  EXPECT_EQ(stored(b, 0, 0), 0xFF000001u);
  EXPECT_EQ(stored(b, 1, 0), 0xFF000001u);
  EXPECT_EQ(stored(b, 2, 0), 0xFF000002u);
  const Value c = call(b, "clone").value;
  EXPECT_EQ(stored(c, 2, 0), 0xFF000002u);
  // The clone has a store of its own, so later writes to one bitmap do not reach the other.
  EXPECT_NE(&store(c), &store(b));
  EXPECT_EQ(store(c).width, 3u);

  const Value half = bitmap({i(1), i(1), abi::box_boolean(true), u(0x80FF0000)});
  const NativeResult bytes = call(half, "getPixels", {rect(0, 0, 1, 1)});
  ASSERT_EQ(bytes.threw, 0u);
  const object::AsObject* o = object::as_object(bytes.value);
  ASSERT_EQ(o->kind, object::ObjectKind::kByteArray);
  // The bytes run alpha, red, green, blue and are unpremultiplied: the stored 0x80800000 is
  // written out with red back at 0xFF.
  EXPECT_EQ(o->payload.byte_array.data->bytes, (std::vector<std::uint8_t>{0x80, 0xFF, 0x00, 0x00}));
}

TEST_F(BitmapDataTest, ColorTransformAlphaZero) {
  const Value ct = construct("flash.geom::ColorTransform", {num(1), num(1), num(1), num(0)}).value;
  const Value t = bitmap({i(2), i(2), abi::box_boolean(true), u(0xFF336699)});
  const Value o = bitmap({i(2), i(2), abi::box_boolean(false), u(0xFF336699)});
  // An alpha multiplier of 0 clears the transparent bitmap to a zero pixel, while the opaque one
  // keeps alpha 255.
  ASSERT_EQ(call(t, "colorTransform", {rect(0, 0, 2, 2), ct}).threw, 0u);
  ASSERT_EQ(call(o, "colorTransform", {rect(0, 0, 2, 2), ct}).threw, 0u);
  EXPECT_EQ(pixel32(t, 1, 1), 0u);
  EXPECT_EQ(pixel32(o, 1, 1) >> 24, 0xFFu);
  EXPECT_EQ(store(t).dirty_base, 0u);
}

TEST_F(BitmapDataTest, FrameUpkeepAndProbes) {
  const std::uint64_t frame = pixel_work_state().frame;
  // Set by hand to a nonzero count so that the reset by the upkeep can be seen. The frame number
  // is compared with its earlier value because it may have advanced before this test.
  pixel_work_state().draw_calls = 3;
  pixel_work_upkeep();
  EXPECT_EQ(pixel_work_state().frame, frame + 1);
  EXPECT_EQ(pixel_work_state().draw_calls, 0u);
  const Value b = bitmap({i(5), i(7)});
  BitmapStore& s = store(b);
  const std::uint64_t v = s.version;
  // Realizing the bitmap changes no pixel as a script sees it, so it must not take a version.
  realize_bitmap(s);
  EXPECT_EQ(s.version, v);
  const auto size = flash::display_content_probes().bitmap_size(b);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 5);
  EXPECT_EQ(size->height, 7);
  const auto print = flash::display_content_probes().bitmap_print(b);
  ASSERT_TRUE(print);
  // The length counts pixels, 5 * 7 = 35, not bytes.
  EXPECT_EQ(print->pixel_length, 35u);
  EXPECT_EQ(print->version, v);
  // An object that is not a bitmap gives an empty result instead of an exception, so a probe can
  // be tried on any object.
  EXPECT_FALSE(flash::display_content_probes().bitmap_size(construct("Object").value));
  startup::BitmapFigures f;
  // The hook fills the caller's struct and returns whether it could, so the figures are read only
  // after that check.
  ASSERT_TRUE(startup::mem_report_hooks().bitmap_figures(object::as_object(b), &f));
  EXPECT_EQ(f.pixels, 35u);
  EXPECT_EQ(f.width, 5u);
}

}  // namespace
}  // namespace orv::drawing
