/*
 * Checks the ActionScript geometry classes by constructing objects and calling members by name
 * through the runtime, then comparing the resulting text or the error thrown. Most tests are
 * tables whose rows hold a label, a lambda and the expected outcome; a loop at the end runs the
 * lambdas. A row builds its own objects, so one row can't disturb another, and a failed check
 * doesn't stop the loop. Some rows call a native function directly to give it a receiver of the
 * wrong kind. The last tests cover the object a Transform holds across a garbage collection and
 * the C++ functions that make and read these values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "runtime/builtins/harness.h"
#include "runtime/flash/geom.h"
#include "runtime/flash/installer.h"
#include "runtime/object/exceptions.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/object/calls.h"
#include "runtime/object/object.h"
#include "runtime/object/props.h"
#include "runtime/object/strings.h"

namespace orv::flash {
namespace {

using builtins::testing::call;
using builtins::testing::call_static;
using builtins::testing::construct;
using builtins::testing::get;
using builtins::testing::gives_text;
using builtins::testing::num;
using builtins::testing::str;
using builtins::testing::throws_error;
using object::ErrorKind;

using GeomTest = builtins::testing::BuiltinsTest;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr const char* kNullRef = "Error #1009: Cannot access a property or method of a null object reference.";

// Uses EXPECT_EQ because the ASSERT macros need a function that returns void. If the constructor
// throws, the failure is recorded and the row goes on with the returned value.
Value made(std::string_view cls, std::initializer_list<Value> args = {}) {
  const NativeResult r = construct(cls, args);
  EXPECT_EQ(r.threw, 0u) << cls;
  return r.value;
}

Value point(double x, double y) { return made("flash.geom::Point", {num(x), num(y)}); }
Value rect(double x, double y, double w, double h) {
  return made("flash.geom::Rectangle", {num(x), num(y), num(w), num(h)});
}
Value matrix(double a, double b, double c, double d, double tx, double ty) {
  return made("flash.geom::Matrix", {num(a), num(b), num(c), num(d), num(tx), num(ty)});
}

// Reads the code pointer from the class's instance traits, which bypasses the dispatch on a
// receiver. That lets a test pass null or a foreign object as the receiver. The member must be a
// public instance method of the class.
abi::NativeFn native_of(std::string_view cls, std::string_view member) {
  const object::Trait* t =
      object::trait_table_lookup(builtins::testing::class_named(cls)->instance_traits, object::intern_str(member),
                                 object::NamespaceSelector::of(object::NS_PUBLIC));
  return reinterpret_cast<abi::NativeFn>(t->method.code);
}

// Turns the outcome of an assignment into a NativeResult, so that throws_error can check a setter
// in the same way as a method call. The first field is the threw flag.
NativeResult set(Value receiver, std::string_view name, Value v) {
  const object::Result<void> r = object::set_property(
      receiver, object::intern_str(name), object::NamespaceSelector::of(object::NS_PUBLIC), v, nullptr, false);
  return {r ? 0u : 1u, abi::kUndefined};
}

TEST_F(GeomTest, PointMembers) {
  struct Row {
    const char* what;
    std::function<NativeResult()> run;
    const char* expected;
  };
  // A missing argument differs from undefined: new Point() is (0, 0), but an explicit undefined
  // becomes NaN while the missing y is still 0. normalize(10) scales (3, 4), of length 5, by 10 /
  // 5 = 2 to (6, 8); a zero vector has no direction and stays as it is. offset with one argument
  // leaves y alone. equals compares the numbers and not the identity, so a point with a NaN isn't
  // equal to itself.
  const std::vector<Row> rows = {
      {"new Point()", [] { return call(made("flash.geom::Point"), "toString"); }, "(x=0, y=0)"},
      {"setTo()", [] { Value p = point(5, 6); call(p, "setTo"); return call(p, "toString"); }, "(x=0, y=0)"},
      {"new Point(undefined)", [] { return call(made("flash.geom::Point", {abi::kUndefined}), "toString"); },
       "(x=NaN, y=0)"},
      {"toString", [] { return call(point(1, 2.5), "toString"); }, "(x=1, y=2.5)"},
      {"length", [] { return get(point(3, 4), "length"); }, "5"},
      {"normalize(10)", [] { Value p = point(3, 4); call(p, "normalize", {num(10)}); return call(p, "toString"); },
       "(x=6, y=8)"},
      {"normalize of 0", [] { Value p = point(0, 0); call(p, "normalize", {num(1)}); return call(p, "toString"); },
       "(x=0, y=0)"},
      {"add", [] { return call(call(point(1, 2), "add", {point(10, 20)}).value, "toString"); }, "(x=11, y=22)"},
      {"subtract", [] { return call(call(point(1, 2), "subtract", {point(10, 20)}).value, "toString"); },
       "(x=-9, y=-18)"},
      {"offset", [] { Value p = point(1, 2); call(p, "offset", {num(1)}); return call(p, "toString"); },
       "(x=2, y=2)"},
      {"equals", [] { return call(point(1, 2), "equals", {point(1, 2)}); }, "true"},
      {"equals null", [] { return call(point(1, 2), "equals", {abi::kNull}); }, "false"},
      {"NaN never equal", [] { Value p = point(kNaN, 0); return call(p, "equals", {p}); }, "false"},
      {"copyFrom", [] { Value p = point(0, 0); call(p, "copyFrom", {point(7, 8)}); return call(p, "toString"); },
       "(x=7, y=8)"},
      {"clone", [] { return call(call(point(1, 2), "clone").value, "toString"); }, "(x=1, y=2)"},
      {"distance", [] { return call_static("flash.geom::Point", "distance", {point(0, 0), point(-3, 4)}); }, "5"},
      {"interpolate f=1", [] {
         // The factor is the weight of the first point: 1 gives the first point back, not the
         // second.
         return call(call_static("flash.geom::Point", "interpolate", {point(1, 1), point(5, 5), num(1)}).value,
                     "toString");
       }, "(x=1, y=1)"},
      {"interpolate f omitted", [] {
         // A missing factor acts as 0, which leaves the second point.
         return call(call_static("flash.geom::Point", "interpolate", {point(1, 1), point(5, 5)}).value, "toString");
       }, "(x=5, y=5)"},
      {"polar", [] { return call(call_static("flash.geom::Point", "polar", {num(2), num(0)}).value, "toString"); },
       "(x=2, y=0)"},
      {"subclass accepted", [] {
         // An argument check that compared classes for identity would reject this object. The
         // subclass instance is built without arguments and adds (0, 0), so the sum stays (1, 2).
         AsClass* sub = builtins::define_class("test", "SubPoint", flash_classes().point);
         const NativeResult p = object::construct_class(sub, nullptr, 0);
         return call(call(point(1, 2), "add", {p.value}).value, "toString");
       }, "(x=1, y=2)"},
  };
  for (const Row& r : rows) EXPECT_TRUE(gives_text(r.run(), r.expected)) << r.what;
}

TEST_F(GeomTest, RectangleMembers) {
  struct Row {
    const char* what;
    std::function<NativeResult()> run;
    const char* expected;
  };
  // Drops the member's own result and prints the receiver, because these members change the
  // rectangle in place.
  auto after = [](Value r, const char* member, std::initializer_list<Value> args) {
    call(r, member, args);
    return call(r, "toString");
  };
  // The setter is checked here because the text alone would not tell why a value stayed unchanged.
  auto assign = [](Value r, const char* setter, Value v) {
    const NativeResult s = set(r, setter, v);
    EXPECT_EQ(s.threw, 0u) << setter;
    return call(r, "toString");
  };
  // The right edge is outside: a rectangle from 0 to 10 contains x = 0 but not x = 10. An empty
  // rectangle counts as contained at (1, 1) but not on the corner (0, 0). Setting left, top or
  // topLeft keeps the opposite edge: with x = 10 and width 20 the right edge is 30, so left = 0
  // gives width 30. Setting right, bottom or bottomRight keeps the origin, and the size may turn
  // negative: right = 5 with x = 10 gives width -5. size sets width and height directly.
  const std::vector<Row> rows = {
      {"toString", [] { return call(rect(1, 2, 3, 4), "toString"); }, "(x=1, y=2, w=3, h=4)"},
      {"contains origin", [] { return call(rect(0, 0, 10, 10), "contains", {num(0), num(0)}); }, "true"},
      {"contains right edge", [] { return call(rect(0, 0, 10, 10), "contains", {num(10), num(5)}); }, "false"},
      {"width 0 contains nothing", [] { return call(rect(0, 0, 0, 10), "contains", {num(0), num(0)}); }, "false"},
      {"width 0 isEmpty", [] { return call(rect(0, 0, 0, 10), "isEmpty"); }, "true"},
      {"NaN side isEmpty", [] { return call(rect(0, 0, kNaN, 10), "isEmpty"); }, "true"},
      {"containsRect same", [] { return call(rect(0, 0, 10, 10), "containsRect", {rect(0, 0, 10, 10)}); }, "true"},
      {"containsRect empty at corner", [] { return call(rect(0, 0, 10, 10), "containsRect", {rect(0, 0, 0, 0)}); },
       "false"},
      {"containsRect empty inside", [] { return call(rect(0, 0, 10, 10), "containsRect", {rect(1, 1, 0, 0)}); },
       "true"},
      {"touching intersection", [] {
         // The two share just the line x = 10, so the overlap has width 0. The result is then
         // zeroed completely and doesn't keep x = 10.
         return call(call(rect(0, 0, 10, 10), "intersection", {rect(10, 0, 5, 5)}).value, "toString");
       }, "(x=0, y=0, w=0, h=0)"},
      {"touching intersects", [] { return call(rect(0, 0, 10, 10), "intersects", {rect(10, 0, 5, 5)}); }, "false"},
      {"overlap intersection", [] {
         // The larger of the left edges is 5 and the smaller of the right edges is 10, so the
         // width is 5; the same holds for y.
         return call(call(rect(0, 0, 10, 10), "intersection", {rect(5, 5, 10, 10)}).value, "toString");
       }, "(x=5, y=5, w=5, h=5)"},
      {"NaN edge ignored", [] {
         // With x = NaN the right edge, x + width, is NaN too. Both are passed over and the
         // argument's edges 5 and 15 remain, hence x = 5 and width 10. The y axis has no NaN and
         // is cut as usual, from 5 to 10.
         return call(call(rect(kNaN, 0, 10, 10), "intersection", {rect(5, 5, 10, 10)}).value, "toString");
       }, "(x=5, y=5, w=10, h=5)"},
      {"union empty receiver", [] {
         // Both rectangles are empty here. The receiver is tested first, so the result is a copy
         // of the argument, empty or not; testing the argument first would give (0, 0, 0, 0).
         return call(call(rect(0, 0, 0, 0), "union", {rect(1, 2, 0, 4)}).value, "toString");
       }, "(x=1, y=2, w=0, h=4)"},
      {"union empty argument", [] {
         // A negative width counts as empty, so the argument adds nothing, not even its position.
         return call(call(rect(1, 1, 2, 2), "union", {rect(9, 9, -1, 3)}).value, "toString");
       }, "(x=1, y=1, w=2, h=2)"},
      {"union", [] { return call(call(rect(0, 0, 2, 2), "union", {rect(5, 5, 1, 1)}).value, "toString"); },
       "(x=0, y=0, w=6, h=6)"},
      {"left =", [=] { return assign(rect(10, 0, 20, 5), "left", num(0)); }, "(x=0, y=0, w=30, h=5)"},
      {"right =", [=] { return assign(rect(10, 0, 20, 5), "right", num(5)); }, "(x=10, y=0, w=-5, h=5)"},
      {"top =", [=] { return assign(rect(0, 10, 5, 20), "top", num(0)); }, "(x=0, y=0, w=5, h=30)"},
      {"bottom =", [=] { return assign(rect(0, 10, 5, 20), "bottom", num(15)); }, "(x=0, y=10, w=5, h=5)"},
      {"topLeft =", [=] { return assign(rect(0, 0, 10, 10), "topLeft", point(2, 3)); }, "(x=2, y=3, w=8, h=7)"},
      {"bottomRight =", [=] { return assign(rect(1, 1, 1, 1), "bottomRight", point(5, 6)); }, "(x=1, y=1, w=4, h=5)"},
      {"size =", [=] { return assign(rect(1, 1, 1, 1), "size", point(5, 6)); }, "(x=1, y=1, w=5, h=6)"},
      {"bottomRight", [] { return call(get(rect(1, 2, 3, 4), "bottomRight").value, "toString"); }, "(x=4, y=6)"},
      {"inflate", [=] { return after(rect(0, 0, 10, 10), "inflate", {num(2), num(3)}); },
       "(x=-2, y=-3, w=14, h=16)"},
      {"offsetPoint", [=] { return after(rect(0, 0, 1, 1), "offsetPoint", {point(2, 3)}); }, "(x=2, y=3, w=1, h=1)"},
      {"setEmpty", [=] { return after(rect(4, 4, 1, 1), "setEmpty", {}); }, "(x=0, y=0, w=0, h=0)"},
      {"equals", [] { return call(rect(1, 2, 3, 4), "equals", {rect(1, 2, 3, 4)}); }, "true"},
      {"equals undefined", [] { return call(rect(1, 2, 3, 4), "equals", {abi::kUndefined}); }, "false"},
      {"new Rectangle()", [] { return call(made("flash.geom::Rectangle"), "toString"); }, "(x=0, y=0, w=0, h=0)"},
  };
  for (const Row& r : rows) EXPECT_TRUE(gives_text(r.run(), r.expected)) << r.what;
}

TEST_F(GeomTest, MatrixAndColorTransformMembers) {
  struct Row {
    const char* what;
    std::function<NativeResult()> run;
    const char* expected;
  };
  auto after = [](Value m, const char* member, std::initializer_list<Value> args) {
    call(m, member, args);
    return call(m, "toString");
  };
  // Inverting (2, 0, 0, 4, 10, 20) gives 1/2 and 1/4 on the diagonal, and -10 / 2 = -5 and -20 / 4
  // = -5 for the translation. A singular matrix doesn't throw: it becomes the identity with the
  // translation negated. createGradientBox divides the size by 1638.4 for the scale and puts the
  // translation at half the size, 819.2. createBox replaces all six entries, so none of the old
  // fives remain.
  const std::vector<Row> rows = {
      {"new Matrix()", [] { return call(made("flash.geom::Matrix"), "toString"); },
       "(a=1, b=0, c=0, d=1, tx=0, ty=0)"},
      {"invert identity", [=] { return after(made("flash.geom::Matrix"), "invert", {}); },
       "(a=1, b=0, c=0, d=1, tx=0, ty=0)"},
      {"invert", [=] { return after(matrix(2, 0, 0, 4, 10, 20), "invert", {}); },
       "(a=0.5, b=0, c=0, d=0.25, tx=-5, ty=-5)"},
      {"invert singular", [=] { return after(matrix(0, 0, 0, 0, 3, 4), "invert", {}); },
       "(a=1, b=0, c=0, d=1, tx=-3, ty=-4)"},
      {"concat then map", [] {
         // The receiver applies first and the argument after it: (1, 1) is doubled to (2, 2), then
         // moved to (7, 2). The other order would give x = (1 + 5) * 2 = 12.
         Value m = matrix(2, 0, 0, 2, 0, 0);
         call(m, "concat", {matrix(1, 0, 0, 1, 5, 0)});
         return call(call(m, "transformPoint", {point(1, 1)}).value, "toString");
       }, "(x=7, y=2)"},
      {"scale with infinite b", [=] {
         // Scaling is a full matrix product, so the new a is 1 * 2 + Infinity * 0, which is NaN.
         // Multiplying just the diagonal factors would give 2, so a shortcut that skips the zero
         // terms changes the result.
         return after(matrix(1, std::numeric_limits<double>::infinity(), 0, 1, 0, 0), "scale", {num(2), num(2)});
       }, "(a=NaN, b=Infinity, c=0, d=2, tx=0, ty=0)"},
      {"createGradientBox",
       [=] { return after(made("flash.geom::Matrix"), "createGradientBox", {num(1638.4), num(1638.4)}); },
       "(a=1, b=0, c=0, d=1, tx=819.2, ty=819.2)"},
      {"createBox()", [=] { return after(matrix(5, 5, 5, 5, 5, 5), "createBox", {}); },
       "(a=1, b=0, c=0, d=1, tx=0, ty=0)"},
      {"transformPoint", [] {
         // x is a * 1 + c * 0 + tx = 0 + 0 + 10, and y is b * 1 + d * 0 + ty = 1.
         return call(call(matrix(0, 1, -1, 0, 10, 0), "transformPoint", {point(1, 0)}).value, "toString");
       },
       "(x=10, y=1)"},
      {"deltaTransformPoint", [] {
         // The same matrix and point without the translation, so x is 0 instead of 10.
         return call(call(matrix(0, 1, -1, 0, 10, 0), "deltaTransformPoint", {point(1, 0)}).value, "toString");
       }, "(x=0, y=1)"},
      {"translate", [=] { return after(made("flash.geom::Matrix"), "translate", {num(3)}); },
       "(a=1, b=0, c=0, d=1, tx=3, ty=0)"},
      {"rotate 0", [=] { return after(matrix(1, 2, 3, 4, 5, 6), "rotate", {}); }, "(a=1, b=2, c=3, d=4, tx=5, ty=6)"},
      {"ColorTransform()", [] { return call(made("flash.geom::ColorTransform"), "toString"); },
       "(redMultiplier=1, greenMultiplier=1, blueMultiplier=1, alphaMultiplier=1, redOffset=0, greenOffset=0, "
       "blueOffset=0, alphaOffset=0)"},
      {"ColorTransform.toString on null", [] {
         // Unlike the natives in the Errors test, this one accepts a null receiver and prints the
         // default transform.
         return native_of("flash.geom::ColorTransform", "toString")(abi::kNull, nullptr, 0);
       }, "(redMultiplier=1, greenMultiplier=1, blueMultiplier=1, alphaMultiplier=1, redOffset=0, greenOffset=0, "
          "blueOffset=0, alphaOffset=0)"},
      {"color round trip", [] {
         // Setting color zeroes the three colour multipliers and stores the bytes 0xFF, 0x80 and
         // 0x40 as offsets 255, 128 and 64. The alpha multiplier and offset are left alone.
         Value ct = made("flash.geom::ColorTransform");
         set(ct, "color", num(0xFF8040));
         return call(ct, "toString");
       }, "(redMultiplier=0, greenMultiplier=0, blueMultiplier=0, alphaMultiplier=1, redOffset=255, greenOffset=128, "
          "blueOffset=64, alphaOffset=0)"},
      {"color read", [] {
         // Reading packs the three offsets again: 255 * 65536 + 128 * 256 + 64 = 16744512.
         Value ct = made("flash.geom::ColorTransform");
         set(ct, "color", num(0xFF8040));
         return get(ct, "color");
       }, "16744512"},
      {"color offsets wrap to a byte", [] {
         // The offsets are reduced modulo 256 and not clamped: 300 becomes 44, -1 becomes 255 and
         // NaN becomes 0. Packed, that is 44 * 65536 + 255 * 256 + 0 = 2948864.
         return get(made("flash.geom::ColorTransform", {num(1), num(1), num(1), num(1), num(300), num(-1), num(kNaN)}),
                     "color");
       }, "2948864"},
      {"concat", [] {
         // The argument applies first here, the reverse of Matrix.concat. Its red offset is scaled
         // by the receiver's multiplier: 10 + 2 * 5 = 20. The other order would give 10 * 1 + 5 =
         // 15.
         Value ct = made("flash.geom::ColorTransform", {num(2), num(2), num(2), num(1), num(10)});
         call(ct, "concat", {made("flash.geom::ColorTransform", {num(1), num(1), num(1), num(1), num(5)})});
         return call(ct, "toString");
       }, "(redMultiplier=2, greenMultiplier=2, blueMultiplier=2, alphaMultiplier=1, redOffset=20, greenOffset=0, "
          "blueOffset=0, alphaOffset=0)"},
  };
  for (const Row& r : rows) EXPECT_TRUE(gives_text(r.run(), r.expected)) << r.what;
}

TEST_F(GeomTest, Errors) {
  // The text says "value" whatever was passed, so one string serves for a Rectangle, a number and
  // a foreign receiver.
  const std::string point_coercion = "Error #1034: Type Coercion failed: cannot convert value to flash.geom.Point.";
  struct Row {
    const char* what;
    std::function<NativeResult()> run;
    ErrorKind kind;
    std::string message;
  };
  // A null argument is reported under the parameter's own name, and a missing one is treated like
  // null, as the interpolate, copyFrom and transformPoint rows show. When both points are null,
  // distance names pt1, so the first parameter is checked first. A wrong type gives error 1034 in
  // place of 2007.
  const std::vector<Row> rows = {
      {"add null", [] { return call(point(1, 1), "add", {abi::kNull}); }, ErrorKind::kType,
       "Error #2007: Parameter v must be non-null."},
      {"distance null first", [] { return call_static("flash.geom::Point", "distance", {abi::kNull, abi::kNull}); },
       ErrorKind::kType, "Error #2007: Parameter pt1 must be non-null."},
      {"interpolate null second", [] { return call_static("flash.geom::Point", "interpolate", {point(0, 0)}); },
       ErrorKind::kType, "Error #2007: Parameter pt2 must be non-null."},
      {"copyFrom null", [] { return call(point(1, 1), "copyFrom", {}); }, ErrorKind::kType,
       "Error #2007: Parameter sourcePoint must be non-null."},
      {"Rectangle for Point", [] { return call(point(1, 1), "add", {rect(0, 0, 1, 1)}); }, ErrorKind::kType,
       point_coercion},
      {"number for Point", [] { return call(rect(0, 0, 1, 1), "containsPoint", {num(3)}); }, ErrorKind::kType,
       point_coercion},
      {"containsPoint null", [] { return call(rect(0, 0, 1, 1), "containsPoint", {abi::kNull}); }, ErrorKind::kType,
       "Error #2007: Parameter point must be non-null."},
      {"union null", [] { return call(rect(0, 0, 1, 1), "union", {abi::kNull}); }, ErrorKind::kType,
       "Error #2007: Parameter toUnion must be non-null."},
      {"topLeft = null", [] { return set(rect(0, 0, 1, 1), "topLeft", abi::kNull); },
       ErrorKind::kType, "Error #2007: Parameter value must be non-null."},
      {"concat null", [] { return call(made("flash.geom::Matrix"), "concat", {abi::kNull}); }, ErrorKind::kType,
       "Error #2007: Parameter m must be non-null."},
      {"concat Point", [] { return call(made("flash.geom::Matrix"), "concat", {point(0, 0)}); }, ErrorKind::kType,
       "Error #1034: Type Coercion failed: cannot convert value to flash.geom.Matrix."},
      {"transformPoint null", [] { return call(made("flash.geom::Matrix"), "transformPoint", {}); }, ErrorKind::kType,
       "Error #2007: Parameter point must be non-null."},
      {"ColorTransform concat null", [] { return call(made("flash.geom::ColorTransform"), "concat", {abi::kNull}); },
       ErrorKind::kType, "Error #2007: Parameter second must be non-null."},
      {"Transform without target", [] {
         // Constructing a Transform with null succeeds; the error comes when the target is read.
         // transform_target reports it by returning null with the exception pending, and
         // native_threw turns that into a result throws_error can check. The other branch is a
         // result that did not throw, which fails the row.
         return transform_target(made("flash.geom::Transform", {abi::kNull})) == nullptr ? object::native_threw()
                                                                                         : NativeResult{0, 0};
       }, ErrorKind::kArgument, "Error #2007: Parameter displayObject must be non-null."},
      {"Transform of a Point", [] {
         // An object that isn't a Transform at all gives the same error as a Transform without a
         // target.
         return transform_target(point(0, 0)) == nullptr ? object::native_threw() : NativeResult{0, 0};
       }, ErrorKind::kArgument, "Error #2007: Parameter displayObject must be non-null."},
      {"Point.clone on null", [] { return native_of("flash.geom::Point", "clone")(abi::kNull, nullptr, 0); },
       ErrorKind::kType, kNullRef},
      {"Matrix.invert on undefined",
       [] { return native_of("flash.geom::Matrix", "invert")(abi::kUndefined, nullptr, 0); },
       ErrorKind::kType, kNullRef},
      {"Rectangle.union on a number", [] {
         // The native takes a pointer and a count, so the argument needs a named variable that
         // lives through the call.
         const Value arg = rect(0, 0, 1, 1);
         return native_of("flash.geom::Rectangle", "union")(num(1), &arg, 1);
       }, ErrorKind::kType, kNullRef},
      {"Point.setTo on a foreign object", [] {
         // A receiver that is an object of the wrong class gives the coercion error, not the null
         // reference error that a number gives.
         const Value arg = num(1);
         return native_of("flash.geom::Point", "setTo")(made("flash.geom::Transform"), &arg, 1);
       }, ErrorKind::kType, point_coercion},
  };
  for (const Row& r : rows) EXPECT_TRUE(throws_error(r.run(), r.kind, r.message)) << r.what;
}

TEST(BlendModeTest, Names) {
  // -1 stands for no match. "normal" and "shader" share mode 0, so a mode can't be mapped back to
  // one name. The last rows show that case and a trailing space matter and that an empty name has
  // no mode.
  const std::pair<const char*, int> rows[] = {
      {"normal", 0},     {"shader", 0}, {"layer", 1},   {"multiply", 2},  {"screen", 3},
      {"lighten", 4},    {"darken", 5}, {"difference", 6}, {"add", 7},    {"subtract", 8},
      {"invert", 9},     {"alpha", 10}, {"erase", 11},  {"overlay", 12},  {"hardlight", 13},
      {"", -1},          {"Normal", -1}, {"HARDLIGHT", -1}, {"normal ", -1},
  };
  for (const auto& [name, mode] : rows) {
    const auto m = blend_mode_from_name(std::string_view(name));
    EXPECT_EQ(m ? int{*m} : -1, mode) << name;
    // Widening char by char is a correct conversion because the names are ASCII. The narrow and
    // the UTF-16 overload must agree on each row.
    const std::u16string wide(name, name + std::char_traits<char>::length(name));
    const auto w = blend_mode_from_name(std::u16string_view(wide));
    EXPECT_EQ(w ? int{*w} : -1, mode) << name;
  }
}

TEST_F(GeomTest, TransformKeepsItsTarget) {
  // The target here is a Point, so the Transform keeps an object that isn't a display object
  // without complaint.
  const Value target = point(1, 2);
  const Value t = made("flash.geom::Transform", {target});
  EXPECT_EQ(object::as_object(t)->kind, object::ObjectKind::kHost);
  EXPECT_EQ(transform_target(t), object::as_object(target));
  // The payload marks the target: it survives a collection held only by the Transform.
  const Value held = made("flash.geom::Transform", {made("flash.geom::Rectangle")});
  // The global keeps the Transform itself alive. The Rectangle has no other holder, so it survives
  // only if the collector follows the Transform's payload.
  builtins::bind_global(object::intern_str("heldTransform"), object::NS_PUBLIC, held);
  ASSERT_TRUE(memory::collect().has_value());
  ASSERT_NE(transform_target(held), nullptr);
  // Printing the fields shows that the object is still intact, not just that the pointer is
  // non-null.
  EXPECT_TRUE(gives_text(call(object::object_value(transform_target(held)), "toString"), "(x=0, y=0, w=0, h=0)"));
}

TEST_F(GeomTest, MakersFillSlotsWithoutConstructor) {
  // The makers write the slots directly, so the class has to be checked as well: a correct text
  // alone would not prove that the object is a real Rectangle.
  const Value r = new_rectangle(1, 2, 3, 4);
  EXPECT_TRUE(gives_text(call(r, "toString"), "(x=1, y=2, w=3, h=4)"));
  EXPECT_EQ(object::as_object(r)->cls, flash_classes().rectangle);
  const Value m = new_matrix(1, 2, 3, 4, 5, 6);
  const GeomNumbers<6> read = arg_matrix(m);
  ASSERT_EQ(read.result, GeomRead::kValue);
  // The numbers come back in constructor order, so index 5 is ty.
  EXPECT_EQ(read.v[5], 6);
  // Undefined is reported as kNone, separate from kValue, so a caller can tell a missing point
  // from one at (0, 0).
  EXPECT_EQ(arg_point(abi::kUndefined).result, GeomRead::kNone);
  // The NaN in the last place must pass through making and reading unchanged. It needs isnan
  // because NaN compares unequal to itself.
  const std::array<double, 8> ct{1, 1, 1, 1, 0, 0, 0, kNaN};
  const GeomNumbers<8> c = arg_color_transform(new_color_transform(ct));
  ASSERT_EQ(c.result, GeomRead::kValue);
  EXPECT_TRUE(std::isnan(c.v[7]));
  // Slots are Number-typed: an assignment of a string is coerced.
  const Value p = new_point(0, 0);
  ASSERT_EQ(set(p, "x", str("12")).threw, 0u);
  EXPECT_TRUE(gives_text(call(p, "toString"), "(x=12, y=0)"));
}

}  // namespace
}  // namespace orv::flash
