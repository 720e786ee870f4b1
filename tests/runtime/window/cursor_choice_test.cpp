/*
 * Tests how the flash mouse state becomes a cursor kind and, for a registered MouseCursorData, a
 * picture. Each test writes the process-wide mouse state directly or through the fixture's
 * helpers, then calls choose_cursor with a CursorSource, which carries the identity of the last
 * picture sent from one call to the next. Reusing a source therefore tests when a picture is sent
 * again, while a new source makes the next usable picture come through.
 */
#include "runtime/window/cursor_choice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "runtime/builtins/vector_classes.h"
#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/bitmap_test_base.h"
#include "runtime/flash/mouse_state.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/props.h"
#include "runtime/object/strings.h"

namespace orv::window {
namespace {

using abi::Value;
using builtins::testing::call;
using builtins::testing::class_named;
using builtins::testing::construct;
using builtins::testing::num;
using builtins::testing::str;
using drawing::testing::i;
using drawing::testing::u;

class CursorChoiceTest : public drawing::testing::BitmapTestBase {
 protected:
  void SetUp() override {
    BitmapTestBase::SetUp();
    // The mouse state outlives a test, so it is cleared on both sides: a cursor name or
    // registration left behind would change what the next choose_cursor returns.
    flash::reset_mouse_state();
  }
  void TearDown() override {
    flash::reset_mouse_state();
    BitmapTestBase::TearDown();
  }

  // An opaque 2 x 2 bitmap of one colour.
  static Value bitmap(std::uint32_t argb) {
    const abi::NativeResult r = construct("flash.display::BitmapData", {i(2), i(2), abi::box_boolean(false), u(argb)});
    EXPECT_EQ(r.threw, 0u);
    return r.value;
  }
  static Value vector_of(const std::vector<Value>& elements) {
    object::AsObject* v = builtins::new_vector(builtins::specialize_vector(class_named("flash.display::BitmapData")));
    // Elements go in through the script-level push, so a null or a disposed bitmap reaches the
    // vector as a program would put it there.
    for (const Value e : elements) EXPECT_EQ(call(object::object_value(v), "push", {e}).threw, 0u);
    return object::object_value(v);
  }
  static void set(Value o, const char* name, Value v) {
    ASSERT_TRUE(object::set_property(o, object::intern_str(name), object::NamespaceSelector::of(object::NS_PUBLIC), v,
                                     nullptr, false));
  }
  // A MouseCursorData registered as "pic" and made current.
  static Value register_pic(Value data, double frame_rate = 0) {
    const abi::NativeResult r = construct("flash.ui::MouseCursorData");
    EXPECT_EQ(r.threw, 0u);
    set(r.value, "data", data);
    set(r.value, "frameRate", num(frame_rate));
    register_value(r.value);
    return r.value;
  }
  // Takes any value, not just a MouseCursorData, so that tests can also register a string or a
  // plain object under "pic".
  static void register_value(Value v) {
    flash::MouseState& m = flash::mouse_state();
    m.registered.insert_or_assign("pic", v);
    m.cursor_name = "pic";
  }
  // Gives 0 when no picture was sent. The bitmaps made here have alpha 0xFF, so 0 cannot be
  // mistaken for one of their pixels.
  static std::uint32_t first_pixel(const CursorChoice& c) { return c.image ? c.image->pixels.at(0) : 0; }
};

TEST_F(CursorChoiceTest, KindTable) {
  struct Row {
    const char* name;
    CursorKind kind;
  };
  // Names match by exact case: "HAND" is as unknown as "x", and an unknown name gives the arrow.
  const Row names[] = {{"hand", CursorKind::Hand}, {"button", CursorKind::Hand}, {"ibeam", CursorKind::IBeam},
                       {"auto", CursorKind::Arrow}, {"arrow", CursorKind::Arrow}, {"x", CursorKind::Arrow},
                       {"HAND", CursorKind::Arrow}};
  for (const Row& row : names) {
    CursorSource source;
    flash::mouse_state().cursor_name = row.name;
    EXPECT_EQ(choose_cursor(source, 0).kind, row.kind) << row.name;
    // Hiding wins over the name, and clearing the flag before the next row keeps the rows
    // independent.
    flash::mouse_state().hidden = true;
    EXPECT_EQ(choose_cursor(source, 0).kind, CursorKind::Hidden) << row.name;
    flash::mouse_state().hidden = false;
  }

  CursorSource source;
  register_pic(vector_of({bitmap(0xFF102030)}));
  const CursorChoice usable = choose_cursor(source, 0);
  EXPECT_EQ(usable.kind, CursorKind::Custom);
  ASSERT_TRUE(usable.image);
  EXPECT_EQ(usable.image->width, 2u);
  EXPECT_EQ(usable.image->height, 2u);
  EXPECT_EQ(usable.image->pixels, std::vector<std::uint32_t>(4, 0xFF102030u));
  // The constructor's Point (0, 0).
  EXPECT_EQ(usable.image->hot_x, 0.0f);
  EXPECT_EQ(usable.image->hot_y, 0.0f);
  flash::mouse_state().hidden = true;
  EXPECT_EQ(choose_cursor(source, 0).kind, CursorKind::Hidden);
}

TEST_F(CursorChoiceTest, UnusableRegistrationsFallBackToTheName) {
  struct Row {
    const char* what;
    // A function rather than a value, so the objects of a row are made, and "pic" is registered,
    // only when the loop reaches that row.
    Value (*make)();
  };
  const Row rows[] = {
      {"a string", [] { return str("not a cursor"); }},
      {"a plain object", [] { return construct("Object").value; }},
      {"data not a Vector", [] { return register_pic(construct("Array", {bitmap(0xFF0000FF)}).value); }},
      {"data null", [] { return register_pic(abi::kNull); }},
      {"empty data", [] { return register_pic(vector_of({})); }},
      {"a null element", [] { return register_pic(vector_of({abi::kNull})); }},
      {"a disposed bitmap",
       [] {
         const Value b = bitmap(0xFF0000FF);
         EXPECT_EQ(call(b, "dispose").threw, 0u);
         return register_pic(vector_of({b}));
       }},
  };
  for (const char* name : {"hand", "auto"}) {
    for (const Row& row : rows) {
      register_value(row.make());
      const Value registered = flash::mouse_state().registered.at("pic");
      // The unusable value is registered under a built-in name as well. The choice must then be
      // that name's own kind, Hand for "hand" and Arrow for "auto", with no picture and no
      // exception left pending.
      flash::mouse_state().registered.insert_or_assign(name, registered);
      flash::mouse_state().cursor_name = name;
      CursorSource source;
      const CursorChoice c = choose_cursor(source, 0);
      EXPECT_EQ(c.kind, cursor_kind_of_name(name)) << row.what << " as " << name;
      EXPECT_FALSE(c.image) << row.what;
      EXPECT_FALSE(source.present) << row.what;
      EXPECT_FALSE(object::exception_pending()) << row.what;
    }
  }
}

TEST_F(CursorChoiceTest, FramesFollowTheSystemTime) {
  struct Row {
    std::size_t frames;
    double rate;
    double now;
    std::size_t frame;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The frame is the whole part of rate * now, modulo the frame count: 2 * 0.6 = 1.2 gives frame
  // 1, 2 * 1.0 = 2 wraps to 0, and 10 * 0.25 = 2.5 gives 2 of 3. A zero, negative, NaN or infinite
  // rate gives 0, and so does 1e308 * 1e9, which overflows to infinity.
  const Row rows[] = {
      {2, 2, 0.4, 0},  {2, 2, 0.6, 1},   {2, 2, 1.0, 0},    {3, 10, 0.25, 2},  {3, 10, 1.75e9, 1},
      {1, 10, 0.6, 0}, {2, 0, 0.6, 0},   {2, -2, 0.6, 0},   {2, nan, 0.6, 0},  {2, inf, 0.6, 0},
      {2, 1e308, 1e9, 0},
  };
  // 10 x 1.75e9 = 17500000000 steps, whose digit sum 13 leaves 1 mod 3.
  for (const Row& r : rows) {
    EXPECT_EQ(cursor_frame(r.frames, r.rate, r.now), r.frame) << r.frames << " " << r.rate << " " << r.now;
  }

  const Value data = vector_of({bitmap(0xFF0000FF), bitmap(0xFF00FF00)});
  const Value cursor = register_pic(data, 2);
  CursorSource source;
  EXPECT_EQ(first_pixel(choose_cursor(source, 0.4)), 0xFF0000FFu);
  EXPECT_EQ(first_pixel(choose_cursor(source, 0.6)), 0xFF00FF00u);
  // A NaN or negative rate shows frame 0 at any time.
  for (const double rate : {nan, -2.0}) {
    set(cursor, "frameRate", num(rate));
    // A new source for each rate: with a shared one the second rate would pick the bitmap already
    // sent, no picture would come and first_pixel would read 0.
    CursorSource fresh;
    EXPECT_EQ(first_pixel(choose_cursor(fresh, 0.6)), 0xFF0000FFu) << rate;
  }
}

TEST_F(CursorChoiceTest, HotSpotFromAPointOnly) {
  const Value cursor = register_pic(vector_of({bitmap(0xFF0000FF)}));
  struct Row {
    const char* what;
    Value hot_spot;
    float x, y;
  };
  // Anything but a Point gives (0, 0). Within a Point each side stands alone: NaN becomes 0 while
  // -2 passes through unchanged, as no limit to the picture's size is applied at this stage.
  const Row rows[] = {
      {"a Point", construct("flash.geom::Point", {num(3), num(5)}).value, 3, 5},
      {"a string", str("(3, 5)"), 0, 0},
      {"null", abi::kNull, 0, 0},
      {"NaN sides", construct("flash.geom::Point", {num(std::nan("")), num(-2)}).value, 0, -2},
  };
  for (const Row& row : rows) {
    set(cursor, "hotSpot", row.hot_spot);
    CursorSource source;
    const CursorChoice c = choose_cursor(source, 0);
    ASSERT_TRUE(c.image) << row.what;
    EXPECT_EQ(c.image->hot_x, row.x) << row.what;
    EXPECT_EQ(c.image->hot_y, row.y) << row.what;
  }
}

TEST_F(CursorChoiceTest, PictureSentOnlyWhenItsIdentityChanges) {
  const Value b = bitmap(0xFF0000FF);
  register_pic(vector_of({b}));
  CursorSource source;
  ASSERT_TRUE(choose_cursor(source, 0).image);
  ASSERT_TRUE(source.present);
  // The same data, bitmap and version: kind 14 without a picture.
  for (int n = 0; n < 3; ++n) {
    // The time differs on each pass, but register_pic left frameRate at 0, so frame 0 and its
    // bitmap stay the same.
    const CursorChoice same = choose_cursor(source, n);
    EXPECT_EQ(same.kind, CursorKind::Custom);
    EXPECT_FALSE(same.image);
  }
  // A new version of the same bitmap sends again, with the new pixels.
  ASSERT_EQ(call(b, "setPixel32", {i(0), i(0), u(0xFFFF0000)}).threw, 0u);
  const CursorChoice changed = choose_cursor(source, 0);
  ASSERT_TRUE(changed.image);
  EXPECT_EQ(changed.image->pixels[0], 0xFFFF0000u);
  // Only pixel (0, 0) was written; its neighbour keeps the old colour, so the whole bitmap was
  // read again.
  EXPECT_EQ(changed.image->pixels[1], 0xFF0000FFu);
  EXPECT_FALSE(choose_cursor(source, 0).image);
  // A new cursor data object holding the same bitmap is a new identity.
  register_pic(vector_of({b}));
  EXPECT_TRUE(choose_cursor(source, 0).image);
  // A fallback leaves the source as it was.
  flash::mouse_state().cursor_name = "hand";
  EXPECT_FALSE(choose_cursor(source, 0).image);
  flash::mouse_state().cursor_name = "pic";
  // No picture even after the detour through "hand": the source still holds the identity of "pic",
  // and the receiver is expected to have kept that picture.
  EXPECT_FALSE(choose_cursor(source, 0).image);
}

}  // namespace
}  // namespace orv::window
