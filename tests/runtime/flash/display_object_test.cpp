/*
 * Each test creates display objects without rendering anything, drives them through script-style
 * property access or direct native calls, and checks either the value read back or the DisplayNode
 * behind the object. The fixture installs the builtin and flash hooks and starts a Player before a
 * test, then resets that shared state afterwards, so names, the root and the pointer position
 * start fresh. Sprites have no drawn content here, so a scroll rectangle stands in wherever a test
 * needs a size. Expected numbers are mostly compared exactly, because rounding and clamping are
 * part of the behaviour being pinned down.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "runtime/builtins/harness.h"
#include "runtime/flash/display_list.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/display_object_natives.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/interactive_object.h"
#include "runtime/flash/player.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/props.h"
#include "runtime/object/strings.h"

namespace orv::flash {
namespace {

using builtins::testing::call;
using builtins::testing::construct;
using builtins::testing::get;
using builtins::testing::gives_text;
using builtins::testing::num;
using builtins::testing::str;
using builtins::testing::throws_error;
using object::ErrorKind;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class DisplayObjectTest : public ::testing::Test {
 protected:
  // The order matters: classes and builtins are installed first, the flash hooks are attached
  // next, and the Player starts last. The helpers below rely on the installed classes, and
  // player().stage is used as soon as a test body begins.
  void SetUp() override {
    builtins::testing::reset_and_install();
    install_player_hooks();
    install_display_object_hooks();
    start_player(PlayerSetup{});
  }
  void TearDown() override {
    // A set() whose result is not checked can leave its exception pending, so it is taken here
    // before the reset. Otherwise it would still be pending when the next test starts.
    if (object::exception_pending()) object::take_exception();
    reset_player();
    flash_hooks() = {};
    // Only this one entry of the collector's hook table is cleared, whereas flash_hooks() is
    // replaced as a whole. The tables outlive a single test, so a leftover entry would stay
    // callable after the Player has been reset.
    memory::collect_hooks().cut_frame_clips = nullptr;
    builtins::testing::detach_builtin_hooks();
  }

  // Builds an object through its class constructor. A failed construction is recorded with EXPECT
  // because ASSERT cannot be used in a function that returns a value, so the test carries on with
  // whatever value came back.
  static Value made(std::string_view cls, const std::vector<Value>& args = {}) {
    const NativeResult r = construct(cls, args);
    EXPECT_EQ(r.threw, 0u) << cls;
    return r.value;
  }
  // Allocates a sprite without running its constructor, so it takes no "instanceN" name and leaves
  // the Player's instance counter alone. NameRules depends on this.
  static Value sprite() { return object::object_value(new_display_object(flash_classes().sprite)); }
  // A container whose content box is (0, 0, w, h), from a scroll rectangle.
  static Value boxed(double w, double h) {
    const Value s = sprite();
    display_node_of_value(s)->scroll_rect = ScrollRect{0, 0, w, h};
    return s;
  }
  // Assigns through the public-namespace property lookup, so setters and their coercions run. A
  // failure shows only as threw = 1. Tests that ignore the result are stating their expectation
  // through the value they read afterwards.
  static NativeResult set(Value receiver, std::string_view name, Value v) {
    const object::Result<void> r = object::set_property(
        receiver, object::intern_str(name), object::NamespaceSelector::of(object::NS_PUBLIC), v, nullptr, false);
    return {r ? 0u : 1u, abi::kUndefined};
  }
  // Reads a property that must already be a number. Nothing is coerced, so a getter returning a
  // string or null fails the test.
  static double number(Value receiver, std::string_view name) {
    const NativeResult r = get(receiver, name);
    EXPECT_EQ(r.threw, 0u) << name;
    EXPECT_TRUE(abi::is_number(r.value)) << name;
    return abi::number_of(r.value);
  }
  // Appends on top, using the current child count as the index. ASSERT returns from this helper
  // only, not from the calling test, which continues after a failed add.
  static void add(Value parent, Value child) {
    ASSERT_TRUE(add_child_checked(object::as_object(parent), object::as_object(child),
                                  display_node_of_value(parent)->children.size()));
  }
};

TEST_F(DisplayObjectTest, SetterQuantisationTable) {
  struct Row {
    const char* property;
    Value in;
    double read_back;
  };
  // Coordinates are cut toward zero to twentieths of a pixel: 10.07 * 20 = 201.4, giving 201 / 20
  // = 10.05. They clamp to the signed 32-bit range: 2147483647 / 20 = 107374182.35. Alpha is cut
  // to 1/256 steps in a signed 16-bit range: 0.3 * 256 = 76.8, giving 76 / 256 = 0.296875, and 200
  // clamps to 32767 / 256. Rotation wraps by full turns, so 190 becomes -170, while both 180 and
  // -180 stay as they are.
  const Row rows[] = {
      {"x", num(10.07), 10.05},
      {"x", num(-10.07), -10.05},
      {"x", num(kNaN), 0},
      {"x", num(1e12), 107374182.35},
      {"x", str("3.33"), 3.3},
      {"y", num(-0.04), -0.0},
      {"y", num(-1e12), -107374182.4},
      {"alpha", num(2), 2},
      {"alpha", num(200), 127.99609375},
      {"alpha", num(kNaN), 0},
      {"alpha", num(-0.001), 0},
      {"alpha", num(0.3), 0.296875},
      {"alpha", num(0.5), 0.5},
      {"rotation", num(270), -90},
      {"rotation", num(-180), -180},
      {"rotation", num(30), 29.999999999999996},
      {"rotation", num(540), 180},
      {"rotation", num(190), -170},
      {"scaleX", num(-2.5), -2.5},
      {"scaleY", num(0.25), 0.25},
  };
  for (const Row& r : rows) {
    const Value s = sprite();
    ASSERT_EQ(set(s, r.property, r.in).threw, 0u) << r.property;
    // The comparison is exact, which is why rotation 30 is listed as 29.999999999999996. It does
    // not tell -0.0 from 0, so the sign in the y row is not checked.
    EXPECT_EQ(number(s, r.property), r.read_back) << r.property << " = " << builtins::testing::text(r.in);
  }

  // Invalid rotations change nothing; x and y mark the geometry as the script's.
  const Value s = sprite();
  set(s, "rotation", num(45));
  set(s, "rotation", num(kNaN));
  set(s, "rotation", num(std::numeric_limits<double>::infinity()));
  EXPECT_NEAR(number(s, "rotation"), 45, 1e-12);
  const Value t = sprite();
  EXPECT_FALSE(display_node_of_value(t)->matrix_by_script);
  set(t, "y", num(4));
  EXPECT_TRUE(display_node_of_value(t)->matrix_by_script);
  // The node's matrix holds the translation in pixels, not in twentieths.
  EXPECT_EQ(display_node_of_value(t)->matrix.ty, 4);
}

// Scale and rotation are edited as a length and an angle per axis, not by overwriting matrix
// cells, so a sheared object keeps the angle between its axes.
TEST_F(DisplayObjectTest, ScaleAndRotationKeepTheSkew) {
  const Value s = sprite();
  ASSERT_EQ(set(get(s, "transform").value, "matrix", made("flash.geom::Matrix", {num(1), num(0), num(1), num(1),
                                                                                  num(7), num(8)}))
                .threw,
            0u);
  DisplayNode& n = *display_node_of_value(s);
  // The y axis of this matrix is the vector (c, d) = (1, 1), whose length is the square root of 2.
  // A scale read from d alone would be 1.
  EXPECT_DOUBLE_EQ(n.scale_y, std::sqrt(2.0));
  set(s, "scaleX", num(2));
  EXPECT_DOUBLE_EQ(n.matrix.a, 2);
  EXPECT_NEAR(n.matrix.b, 0, 1e-15);
  // Changing scaleX touches only the x axis, so c and d keep the shear and the translation stays
  // at (7, 8).
  EXPECT_DOUBLE_EQ(n.matrix.c, 1);
  EXPECT_DOUBLE_EQ(n.matrix.d, 1);
  EXPECT_EQ(n.matrix.tx, 7);
  const double skew = n.y_axis_angle - n.x_axis_angle;
  set(s, "rotation", num(90));
  EXPECT_DOUBLE_EQ(n.y_axis_angle - n.x_axis_angle, skew);
  EXPECT_DOUBLE_EQ(number(s, "rotation"), 90);
  // The x axis (2, 0) turns to (0, 2) and the y axis (1, 1) turns to (-1, 1). The tiny value in a
  // is 2 * cos(90 degrees) in floating point.
  EXPECT_TRUE(gives_text(get(get(s, "transform").value, "matrix"),
                         "(a=1.2246467991473532e-16, b=2, c=-1, d=1.0000000000000002, tx=7, ty=8)"));
}

TEST_F(DisplayObjectTest, WidthAndHeight) {
  const Value empty = sprite();
  EXPECT_EQ(number(empty, "width"), 0);
  set(empty, "width", num(40));
  // With nothing to measure, no scale can reach a width of 40, so both scales become 0, not just
  // scaleX.
  EXPECT_EQ(number(empty, "scaleX"), 0);
  EXPECT_EQ(number(empty, "scaleY"), 0);

  const Value s = boxed(100, 50);
  EXPECT_EQ(number(s, "width"), 100);
  EXPECT_EQ(number(s, "height"), 50);
  // Negative, NaN and infinite sizes are ignored and the old scale stays in force.
  for (double bad : {-1.0, kNaN, std::numeric_limits<double>::infinity()}) set(s, "width", num(bad));
  EXPECT_EQ(number(s, "scaleX"), 1);
  set(s, "width", num(25));
  // The new scale is the requested size over the unscaled size: 25 / 100 = 0.25 for the width and,
  // below, 100 / 50 = 2 for the height. Without rotation each setter leaves the other axis alone.
  EXPECT_EQ(number(s, "scaleX"), 0.25);
  EXPECT_EQ(number(s, "scaleY"), 1);
  set(s, "height", num(100));
  EXPECT_EQ(number(s, "scaleY"), 2);
  EXPECT_EQ(number(s, "width"), 25);

  // Rotated by 90 degrees the bounding width is the content's height. The new scale_x is the
  // uniform scale for that width, scale_y the uniform scale keeping the bounding height.
  const Value r = boxed(100, 50);
  set(r, "rotation", num(90));
  EXPECT_DOUBLE_EQ(number(r, "width"), 50);
  set(r, "width", num(25));
  // The bounding box is 50 by 100 before the assignment, so scale_x becomes 25 / 50 = 0.5 and
  // scale_y becomes 100 / 100 = 1.
  EXPECT_DOUBLE_EQ(number(r, "scaleX"), 0.5);
  EXPECT_DOUBLE_EQ(number(r, "scaleY"), 1);
}

TEST_F(DisplayObjectTest, SubtreeBounds) {
  const Value parent = sprite();
  const Value clip_layer = boxed(50, 50);
  // A non-zero clip_depth is what makes this child a clip layer. Its 50 by 50 box would otherwise
  // give the parent a width of 50.
  display_node_of_value(clip_layer)->clip_depth = 3;
  add(parent, clip_layer);
  EXPECT_EQ(number(parent, "width"), 0);  // clip layers are not measured

  const Value a = boxed(10, 10);
  const Value b = boxed(10, 20);
  set(a, "x", num(-5));
  set(b, "x", num(30));
  set(b, "scaleY", num(2));
  const Value middle = sprite();
  add(middle, b);
  add(parent, a);
  add(parent, middle);
  // Here a covers x from -5 to 5 and y from 0 to 10, while b covers x from 30 to 40 and y from 0
  // to 40 after its scale. The union runs from -5 to 40, hence w=45 and h=40, and b is reached
  // through the container between them.
  EXPECT_TRUE(gives_text(call(parent, "getBounds", {parent}), "(x=-5, y=0, w=45, h=40)"));

  // A scroll rectangle replaces whatever the content measures.
  display_node_of_value(middle)->scroll_rect = ScrollRect{100, 100, 4, 20};
  // Only the rectangle's size counts, not its origin at (100, 100): middle measures as (0, 0, 4,
  // 20), and the union with a gives a width of 10 and a height of 20.
  EXPECT_TRUE(gives_text(call(parent, "getBounds", {parent}), "(x=-5, y=0, w=10, h=20)"));

  // Deep chains are walked without recursion.
  Value top = sprite();
  Value o = top;
  for (int i = 0; i < 100000; ++i) {
    const Value next = sprite();
    // Parent and child links are written by hand and must agree, since bounds walk down through
    // children while other queries climb through parent.
    DisplayNode& n = *display_node_of_value(next);
    n.parent = object::as_object(o);
    display_node_of_value(o)->children.push_back(object::as_object(next));
    o = next;
  }
  display_node_of_value(o)->scroll_rect = ScrollRect{0, 0, 3, 7};
  // Only the last node has a size, so the height of 7 must come up through 100000 levels. A
  // recursive walk could exhaust the native stack at that depth.
  EXPECT_EQ(number(top, "height"), 7);
}

TEST_F(DisplayObjectTest, NameRules) {
  const Value a = made("flash.display::Shape");
  const Value b = made("flash.display::Shape");
  EXPECT_TRUE(gives_text(get(a, "name"), "instance1"));
  EXPECT_TRUE(gives_text(get(b, "name"), "instance2"));
  // The counter advances once per constructed object and is not consumed by the sprites made
  // without a constructor.
  EXPECT_EQ(player().instance_counter, 2u);

  set(a, "name", str("hero"));
  EXPECT_TRUE(gives_text(get(a, "name"), "hero"));
  set(a, "name", num(12));
  // The name setter converts its argument to a string, except that undefined is stored as null
  // instead of the text "undefined".
  EXPECT_TRUE(gives_text(get(a, "name"), "12"));
  set(a, "name", abi::kUndefined);
  EXPECT_EQ(get(a, "name").value, abi::kNull);

  // A timeline-placed object keeps its placed name, also through its constructor.
  const Value placed = sprite();
  DisplayNode& n = *display_node_of_value(placed);
  n.name = str("door");
  n.timeline_placed = true;
  // The constructor would normally hand out the next instance name. For a placed object it must
  // keep "door" and leave the counter at 2, as the last check confirms.
  EXPECT_EQ(display_object_constructor(placed, nullptr, 0).threw, 0u);
  const object::Result<void> r = object::set_property(
      placed, object::intern_str("name"), object::NamespaceSelector::of(object::NS_PUBLIC), str("x"), nullptr, false);
  ASSERT_FALSE(r);
  // The failure comes back as a Result, so it is restated as a NativeResult with threw = 1, the
  // form throws_error accepts.
  EXPECT_TRUE(throws_error({1, abi::kUndefined}, ErrorKind::kError,
                           "Error #2078: The name property of a Timeline-placed object cannot be modified."));
  EXPECT_TRUE(gives_text(get(placed, "name"), "door"));
  EXPECT_EQ(player().instance_counter, 2u);
}

TEST_F(DisplayObjectTest, RootAndStageOfAttachedAndDetachedObjects) {
  const Value stage = object::object_value(player().stage);
  const Value doc = sprite();
  const Value child = sprite();
  const Value loose = sprite();
  const Value loose_child = sprite();
  // The root is a Player field set independently of the tree, so making doc a child of the stage
  // does not by itself make it the root.
  player().root = object::as_object(doc);
  add(stage, doc);
  add(doc, child);
  add(loose, loose_child);

  struct Row {
    const char* what;
    Value object;
    Value stage;
    Value root;
  };
  // The stage is its own root, and objects below the document report the document. Detached
  // objects give null for both, even when they have a parent, because their chain reaches neither
  // the stage nor the root.
  const std::vector<Row> rows = {
      {"the stage", stage, stage, stage},
      {"the document", doc, stage, doc},
      {"a child on the stage", child, stage, doc},
      {"a detached object", loose, abi::kNull, abi::kNull},
      {"inside a detached subtree", loose_child, abi::kNull, abi::kNull},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(get(r.object, "stage").value, r.stage) << r.what;
    EXPECT_EQ(get(r.object, "root").value, r.root) << r.what;
  }
  EXPECT_EQ(get(child, "parent").value, doc);
  EXPECT_EQ(get(doc, "parent").value, stage);
  EXPECT_EQ(get(loose, "parent").value, abi::kNull);

  // Removed from the stage, the document is still the root of its own subtree.
  ASSERT_TRUE(remove_child_core(player().stage, object::as_object(doc)));
  EXPECT_EQ(get(child, "stage").value, abi::kNull);
  // The stage lookup needs a chain up to the stage, but the root lookup only needs to meet
  // player().root on the way. Removing the document therefore clears the first and not the second.
  EXPECT_EQ(get(child, "root").value, doc);
  EXPECT_EQ(get(doc, "root").value, doc);
}

TEST_F(DisplayObjectTest, ReceiversAndArgumentsThatAreNotDisplayObjects) {
  const Value plain = made("flash.geom::Point");
  // The natives are called directly because ordinary property access on a Point or on null would
  // not reach these getters. Null and a wrong type are reported as different errors.
  EXPECT_TRUE(throws_error(display_object_x_get(plain, nullptr, 0), ErrorKind::kType,
                           "Error #1034: Type Coercion failed: not a DisplayObject."));
  EXPECT_TRUE(throws_error(display_object_stage_get(abi::kNull, nullptr, 0), ErrorKind::kType,
                           "Error #1009: Cannot access a property or method of a null object reference."));
  const Value s = sprite();
  const Value args[] = {plain};
  EXPECT_TRUE(throws_error(display_object_mask_set(s, args, 1), ErrorKind::kType,
                           "Error #1034: Type Coercion failed: cannot convert value to flash.display.DisplayObject."));
  // A missing argument is treated like null, so calling with a count of 0 exercises the
  // null-parameter error.
  EXPECT_TRUE(throws_error(display_object_hit_test_object(s, nullptr, 0), ErrorKind::kType,
                           "Error #2007: Parameter obj must be non-null."));
  EXPECT_TRUE(throws_error(display_object_local_to_global(s, nullptr, 0), ErrorKind::kType,
                           "Error #2007: Parameter point must be non-null."));
  const Value hard[] = {str("HARDLIGHT")};
  // Blend mode names are case sensitive. "shader" is accepted without an error but reads back as
  // "normal".
  EXPECT_TRUE(throws_error(display_object_blend_mode_set(s, hard, 1), ErrorKind::kArgument,
                           "Error #2008: Parameter blendMode must be one of the accepted values."));
  set(s, "blendMode", str("shader"));
  EXPECT_TRUE(gives_text(get(s, "blendMode"), "normal"));
  set(s, "blendMode", str("hardlight"));
  EXPECT_TRUE(gives_text(get(s, "blendMode"), "hardlight"));
}

// A mask can serve several objects: assigning m to b does not take it away from a. The node has
// one is_mask flag and not a count of users.
TEST_F(DisplayObjectTest, MaskFlags) {
  const Value a = sprite();
  const Value b = sprite();
  const Value m = sprite();
  set(a, "mask", m);
  set(b, "mask", m);
  EXPECT_EQ(get(a, "mask").value, m);
  EXPECT_TRUE(display_node_of_value(m)->is_mask);
  set(a, "mask", abi::kNull);
  EXPECT_EQ(get(a, "mask").value, abi::kNull);
  EXPECT_FALSE(display_node_of_value(m)->is_mask);  // shared masks lose the flag with the first drop
}

TEST_F(DisplayObjectTest, SpacesBoundsAndHitTests) {
  const Value stage = object::object_value(player().stage);
  const Value parent = sprite();
  const Value box = boxed(10, 10);
  add(stage, parent);
  add(parent, box);
  set(parent, "x", num(100));
  set(parent, "scaleX", num(2));
  set(parent, "scaleY", num(2));
  set(box, "x", num(5));

  // Box space maps to stage space as (2 * (x + 5) + 100, 2 * y), so the 10 by 10 box runs from 110
  // to 130. A null target means stage coordinates; naming the box or its parent stops the
  // conversion at that space.
  EXPECT_TRUE(gives_text(call(box, "getBounds", {abi::kNull}), "(x=110, y=0, w=20, h=20)"));
  EXPECT_TRUE(gives_text(call(box, "getRect", {box}), "(x=0, y=0, w=10, h=10)"));
  EXPECT_TRUE(gives_text(call(box, "getBounds", {parent}), "(x=5, y=0, w=10, h=10)"));
  EXPECT_TRUE(gives_text(call(sprite(), "getBounds", {}), "(x=0, y=0, w=0, h=0)"));
  // The point (1, 2) becomes (6, 2) in the parent and then (112, 4) on the stage. globalToLocal
  // below must undo exactly that.
  EXPECT_TRUE(gives_text(call(box, "localToGlobal", {made("flash.geom::Point", {num(1), num(2)})}),
                         "(x=112, y=4)"));
  EXPECT_TRUE(gives_text(call(box, "globalToLocal", {made("flash.geom::Point", {num(112), num(4)})}),
                         "(x=1, y=2)"));
  EXPECT_TRUE(gives_text(get(get(box, "transform").value, "pixelBounds"), "(x=110, y=0, w=20, h=20)"));
  EXPECT_TRUE(gives_text(get(get(box, "transform").value, "concatenatedMatrix"),
                         "(a=2, b=0, c=0, d=2, tx=110, ty=0)"));

  player().pointer_x = 111.03;
  player().pointer_y = 3;
  // The pointer maps to (111.03 - 110) / 2 = 0.515, which reads as 0.5 because mouse coordinates
  // are also cut to twentieths.
  EXPECT_EQ(number(box, "mouseX"), 0.5);
  EXPECT_EQ(number(box, "mouseY"), 1.5);

  // The minimum edge belongs to the box, in contrast to the maximum edge tested next.
  EXPECT_TRUE(gives_text(call(box, "hitTestPoint", {num(110), num(0)}), "true"));
  EXPECT_TRUE(gives_text(call(box, "hitTestPoint", {num(130), num(5)}), "false"));  // max edge is outside

  // A box rotated by 45 degrees misses a point inside its stage-aligned box.
  const Value turned = boxed(10, 10);
  add(stage, turned);
  set(turned, "rotation", num(45));
  // The turned box spans about -7.07 to 7.07 by 0 to 14.14 on the stage, so both points lie within
  // that span. Turned back, (-6, 7.5) is about (1.06, 9.55), inside the 10 by 10 content, while
  // (-6, 1) has a local x of about -3.54 and misses.
  EXPECT_TRUE(gives_text(call(turned, "hitTestPoint", {num(-6), num(7.5)}), "true"));
  EXPECT_TRUE(gives_text(call(turned, "hitTestPoint", {num(-6), num(1)}), "false"));

  // Boxes sharing only an edge do not hit; an object hits itself.
  const Value left = boxed(10, 10);
  const Value right = boxed(10, 10);
  set(right, "x", num(10));
  EXPECT_TRUE(gives_text(call(left, "hitTestObject", {right}), "false"));
  set(right, "x", num(9.95));
  // At 9.95 the boxes overlap by 0.05, one step of the coordinate grid and so the smallest overlap
  // a script can set. Neither object has a parent, so the test does not need the stage.
  EXPECT_TRUE(gives_text(call(left, "hitTestObject", {right}), "true"));
  EXPECT_TRUE(gives_text(call(left, "hitTestObject", {left}), "true"));
  // An object without content has an empty box and hits nothing, even at the same origin.
  EXPECT_TRUE(gives_text(call(left, "hitTestObject", {sprite()}), "false"));
}

TEST_F(DisplayObjectTest, TransformObjects) {
  const Value s = sprite();
  const Value t1 = get(s, "transform").value;
  const Value t2 = get(s, "transform").value;
  // Each read makes a new Transform, but both refer to the same node, so a write through t1 is
  // visible through s.
  EXPECT_NE(t1, t2);
  set(t1, "matrix", made("flash.geom::Matrix", {num(2), num(0), num(0), num(3), num(4), num(5)}));
  EXPECT_EQ(number(s, "scaleY"), 3);
  EXPECT_EQ(number(s, "x"), 4);
  EXPECT_TRUE(display_node_of_value(s)->matrix_by_script);
  // Assigning a null matrix is accepted and leaves the current one in place.
  EXPECT_EQ(set(t2, "matrix", abi::kNull).threw, 0u);
  EXPECT_EQ(number(s, "scaleX"), 2);

  const Value color = made("flash.geom::ColorTransform", {num(0.5), num(1), num(1), num(0.25)});
  set(t2, "colorTransform", color);
  // Alpha has no storage of its own: it reads the alpha multiplier, the fourth constructor
  // argument.
  EXPECT_EQ(number(s, "alpha"), 0.25);
  EXPECT_TRUE(throws_error(transform_color_transform_set(t2, nullptr, 0), ErrorKind::kType,
                           "Error #2007: Parameter value must be non-null."));

  // A parent's colour transform applies after the child's.
  const Value parent = sprite();
  add(parent, s);
  // Slots 0 to 3 hold the multipliers and 4 to 7 the offsets, each in red, green, blue, alpha
  // order.
  display_node_of_value(parent)->color_transform.v = {2, 1, 1, 1, 10, 0, 0, 0};
  display_node_of_value(s)->color_transform.v[4] = 3;
  // Red multiplies to 0.5 * 2 = 1, and its offset is 3 * 2 + 10 = 16. Applying the parent first
  // would give 10 * 0.5 + 3 = 8.
  EXPECT_TRUE(gives_text(get(t1, "concatenatedColorTransform"),
                         "(redMultiplier=1, greenMultiplier=1, blueMultiplier=1, alphaMultiplier=0.25, "
                         "redOffset=16, greenOffset=0, blueOffset=0, alphaOffset=0)"));

  // transform = another object's transform copies its matrix and colour transform.
  const Value other = sprite();
  EXPECT_EQ(set(other, "transform", t1).threw, 0u);
  EXPECT_EQ(number(other, "scaleX"), 2);
  // The copy takes the source's own offset of 3, not the concatenated 16 that includes its parent.
  EXPECT_EQ(display_node_of_value(other)->color_transform.v[4], 3);
  EXPECT_TRUE(throws_error(display_object_transform_set(other, nullptr, 0), ErrorKind::kType,
                           "Error #2007: Parameter transform must be non-null."));

  // Constructing a Transform on null or on a non-display object succeeds, which made() checks. The
  // error appears only when a member is read.
  EXPECT_TRUE(throws_error(get(made("flash.geom::Transform", {abi::kNull}), "matrix"), ErrorKind::kArgument,
                           "Error #2007: Parameter displayObject must be non-null."));
  EXPECT_TRUE(throws_error(get(made("flash.geom::Transform", {made("flash.geom::Point")}), "matrix"),
                           ErrorKind::kType, "flash.geom::Point is not a display object"));
}

TEST_F(DisplayObjectTest, InteractiveObjectMembers) {
  const Value s = sprite();
  EXPECT_TRUE(gives_text(get(s, "tabEnabled"), "false"));
  display_node_of_value(s)->button_mode = true;
  // Until a script assigns tabEnabled, it follows button_mode. An explicit false then wins even
  // though button_mode is still true.
  EXPECT_TRUE(gives_text(get(s, "tabEnabled"), "true"));
  set(s, "tabEnabled", abi::kFalse);
  EXPECT_TRUE(gives_text(get(s, "tabEnabled"), "false"));

  struct Row {
    Value in;
    std::int32_t index;
  };
  // Values convert to signed 32-bit integers: 4294967301 wraps modulo 2^32 to 5, -3.7 loses its
  // fraction, and text that is no number gives 0.
  const Row rows[] = {{num(4294967296.0 + 5), 5}, {str("abc"), 0}, {num(-3.7), -3}, {abi::kUndefined, 0}};
  for (const Row& r : rows) {
    set(s, "tabIndex", r.in);
    EXPECT_EQ(get(s, "tabIndex").value, abi::box_int(r.index)) << builtins::testing::text(r.in);
  }
  // A call with no argument resets the index to -1, unlike an explicit undefined, which the table
  // shows becoming 0.
  EXPECT_EQ(interactive_tab_index_set(s, nullptr, 0).threw, 0u);
  EXPECT_EQ(get(s, "tabIndex").value, abi::box_int(-1));

  set(s, "mouseEnabled", abi::kFalse);
  EXPECT_FALSE(display_node_of_value(s)->mouse_enabled);
  set(s, "doubleClickEnabled", abi::kTrue);
  EXPECT_TRUE(display_node_of_value(s)->double_click_enabled);
  // The property hands back the very object it was given, and a Point is accepted as readily as a
  // menu object.
  const Value menu = made("flash.geom::Point");
  set(s, "contextMenu", menu);
  EXPECT_EQ(get(s, "contextMenu").value, menu);
}

}  // namespace
}  // namespace orv::flash
