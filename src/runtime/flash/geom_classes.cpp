/*
 * Implements the Point and Rectangle natives and defines the five geometry classes with their
 * slots. A typical native checks its receiver, converts its arguments, computes on copied numbers,
 * then stores them back or returns a new object. Geometry arguments are copied before anything is
 * stored, so an object may be passed to its own method. Slots are reached by index, which ties the
 * natives to the declaration order in install_flash_geom. That function also hands the finished
 * class set to install_matrix_members for the remaining members.
 */
#include <cmath>
#include <string>

#include "runtime/flash/geom.h"
#include "runtime/flash/geom_natives.h"
#include "runtime/flash/installer.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"

namespace orv::flash {

namespace {

// Longer than the argument lists read here; read_numbers takes just as many entries as its output
// has.
constexpr double kZeros[8] = {};

// --- Point

enum : std::uint32_t { kX = 0, kY = 1, kW = 2, kH = 3 };

// Serves both as the constructor and as setTo. A missing argument stores 0, so setTo(5) gives (5,
// 0) and doesn't keep the old y. If converting y fails, x already holds its new value.
NativeResult point_set_to(Value receiver, const Value* argv, std::uint64_t argc) {
  AsObject* o = receiver_object(receiver, 2, kPointName);
  if (o == nullptr) return object::native_threw();
  // x is stored before y is converted.
  for (std::uint32_t i = 0; i < 2; ++i) {
    double d = 0;
    if (i < argc) {
      const object::Result<double> n = object::to_number(argv[i]);
      if (!n) return object::native_threw();
      d = *n;
    }
    store_number(o, i, d);
  }
  return undefined_result();
}

NativeResult point_length(Value receiver, const Value*, std::uint64_t) {
  const AsObject* o = receiver_object(receiver, 2, kPointName);
  if (o == nullptr) return object::native_threw();
  // For (3, 4) this gives 5. hypot avoids the overflow that squaring large coordinates could cause
  // on the way to a representable length.
  return number_result(std::hypot(slot_number(o, kX), slot_number(o, kY)));
}

NativeResult point_clone(Value receiver, const Value*, std::uint64_t) {
  const AsObject* o = receiver_object(receiver, 2, kPointName);
  if (o == nullptr) return object::native_threw();
  return object::native_value(new_point(slot_number(o, kX), slot_number(o, kY)));
}

// One body for both operations, chosen by the sign of the template argument: (5, 7) and (2, 3)
// give (7, 10) for add and (3, 4) for subtract. The result is a new Point and neither operand
// changes.
template <int Sign>
NativeResult point_add_sub(Value receiver, const Value* argv, std::uint64_t argc) {
  const AsObject* o = receiver_object(receiver, 2, kPointName);
  if (o == nullptr) return object::native_threw();
  // A missing argument is passed on as undefined, which arg_point reports as kNone, so leaving it
  // out and passing null end in the same error.
  const GeomNumbers<2> p = arg_point(argc > 0 ? argv[0] : abi::kUndefined);
  if (p.result == GeomRead::kThrew) return object::native_threw();
  if (p.result == GeomRead::kNone) return null_parameter("v");
  const double x = slot_number(o, kX), y = slot_number(o, kY);
  if constexpr (Sign > 0) return object::native_value(new_point(x + p.v[0], y + p.v[1]));
  return object::native_value(new_point(x - p.v[0], y - p.v[1]));
}

// A null or missing argument is simply unequal, without an error. A NaN coordinate makes the
// answer false even when a point is compared with itself.
NativeResult point_equals(Value receiver, const Value* argv, std::uint64_t argc) {
  const AsObject* o = receiver_object(receiver, 2, kPointName);
  if (o == nullptr) return object::native_threw();
  const GeomNumbers<2> p = arg_point(argc > 0 ? argv[0] : abi::kUndefined);
  if (p.result == GeomRead::kThrew) return object::native_threw();
  if (p.result == GeomRead::kNone) return bool_result(false);
  return bool_result(slot_number(o, kX) == p.v[0] && slot_number(o, kY) == p.v[1]);
}

NativeResult point_offset(Value receiver, const Value* argv, std::uint64_t argc) {
  AsObject* o = receiver_object(receiver, 2, kPointName);
  if (o == nullptr) return object::native_threw();
  double d[2];
  // Both arguments are converted before either slot is written, so a failure leaves the point
  // unmoved. The slots are read afterwards, in case a conversion changes them.
  if (!read_numbers(argv, argc, d, kZeros)) return object::native_threw();
  store_number(o, kX, slot_number(o, kX) + d[0]);
  store_number(o, kY, slot_number(o, kY) + d[1]);
  return undefined_result();
}

// Scales the vector to the requested length and keeps its direction: (3, 4) with 10 has length 5
// and becomes (6, 8). A missing length counts as 0 and collapses the point to the origin.
NativeResult point_normalize(Value receiver, const Value* argv, std::uint64_t argc) {
  AsObject* o = receiver_object(receiver, 2, kPointName);
  if (o == nullptr) return object::native_threw();
  double t[1];
  if (!read_numbers(argv, argc, t, kZeros)) return object::native_threw();
  const double x = slot_number(o, kX), y = slot_number(o, kY);
  const double len = std::hypot(x, y);
  // A zero vector has no direction, and dividing by its length would store NaN, so it is left
  // alone. A NaN length fails this test as well.
  if (len > 0) {
    store_number(o, kX, x * t[0] / len);
    store_number(o, kY, y * t[0] / len);
  }
  return undefined_result();
}

NativeResult point_copy_from(Value receiver, const Value* argv, std::uint64_t argc) {
  AsObject* o = receiver_object(receiver, 2, kPointName);
  if (o == nullptr) return object::native_threw();
  const GeomNumbers<2> p = arg_point(argc > 0 ? argv[0] : abi::kUndefined);
  if (p.result == GeomRead::kThrew) return object::native_threw();
  if (p.result == GeomRead::kNone) return null_parameter("sourcePoint");
  store_number(o, kX, p.v[0]);
  store_number(o, kY, p.v[1]);
  return undefined_result();
}

NativeResult point_to_string(Value receiver, const Value*, std::uint64_t) {
  const AsObject* o = receiver_object(receiver, 2, kPointName);
  if (o == nullptr) return object::native_threw();
  std::string s;
  // The labels carry the punctuation, so (1, 2) comes out as "(x=1, y=2)".
  append_number(s, "(x=", slot_number(o, kX));
  append_number(s, ", y=", slot_number(o, kY));
  s += ')';
  return text_result(s);
}

// Both points, each tested before the next is read; threw when either fails.
bool two_points(const Value* argv, std::uint64_t argc, GeomNumbers<2>& p1, GeomNumbers<2>& p2) {
  p1 = arg_point(argc > 0 ? argv[0] : abi::kUndefined);
  if (p1.result == GeomRead::kThrew) return false;
  if (p1.result == GeomRead::kNone) {
    // Called for its throw alone; the returned marker is dropped because the caller returns
    // native_threw() itself on false.
    null_parameter("pt1");
    return false;
  }
  p2 = arg_point(argc > 1 ? argv[1] : abi::kUndefined);
  if (p2.result == GeomRead::kThrew) return false;
  if (p2.result == GeomRead::kNone) {
    null_parameter("pt2");
    return false;
  }
  return true;
}

// A static method, so the receiver is ignored. Points (1, 1) and (4, 5) differ by 3 and 4, which
// gives 5.
NativeResult point_distance(Value, const Value* argv, std::uint64_t argc) {
  GeomNumbers<2> p1, p2;
  if (!two_points(argv, argc, p1, p2)) return object::native_threw();
  return number_result(std::hypot(std::fabs(p1.v[0] - p2.v[0]), std::fabs(p1.v[1] - p2.v[1])));
}

NativeResult point_interpolate(Value, const Value* argv, std::uint64_t argc) {
  GeomNumbers<2> p1, p2;
  if (!two_points(argv, argc, p1, p2)) return object::native_threw();
  double f[1];
  // Steps past the two points so that the factor is argument 0 for read_numbers. When it is
  // absent, a count of 0 keeps the null pointer from being read.
  if (!read_numbers(argc > 2 ? argv + 2 : nullptr, argc > 2 ? argc - 2 : 0, f, kZeros)) return object::native_threw();
  return object::native_value(
      new_point((p1.v[0] - p2.v[0]) * f[0] + p2.v[0], (p1.v[1] - p2.v[1]) * f[0] + p2.v[1]));
}

// Takes a length and an angle in radians: length 2 at angle 0 gives (2, 0). Missing arguments
// count as 0.
NativeResult point_polar(Value, const Value* argv, std::uint64_t argc) {
  double d[2];
  if (!read_numbers(argv, argc, d, kZeros)) return object::native_threw();
  return object::native_value(new_point(d[0] * std::cos(d[1]), d[0] * std::sin(d[1])));
}

// --- Rectangle

using Rect = std::array<double, 4>;

AsObject* rect_receiver(Value receiver) { return receiver_object(receiver, 4, kRectangleName); }

// Copies in slot order x, y, width, height. The object must have passed rect_receiver first, since
// the four slots are read without a test.
Rect rect_of(const AsObject* o) {
  return {slot_number(o, kX), slot_number(o, kY), slot_number(o, kW), slot_number(o, kH)};
}

void store_rect(AsObject* o, const Rect& r) {
  for (std::uint32_t i = 0; i < 4; ++i) store_number(o, i, r[i]);
}

NativeResult rect_value(const Rect& r) { return object::native_value(new_rectangle(r[0], r[1], r[2], r[3])); }

// Constructor and setTo in one. All four numbers are converted before any is stored, unlike
// point_set_to, so a failed conversion leaves the rectangle as it was.
NativeResult rect_set_to(Value receiver, const Value* argv, std::uint64_t argc) {
  AsObject* o = rect_receiver(receiver);
  if (o == nullptr) return object::native_threw();
  Rect r;
  if (!read_numbers(argv, argc, r, kZeros)) return object::native_threw();
  store_rect(o, r);
  return undefined_result();
}

// A getter of the receiver's numbers: F(x, y, w, h).
template <double (*F)(const Rect&)>
NativeResult rect_number_getter(Value receiver, const Value*, std::uint64_t) {
  const AsObject* o = rect_receiver(receiver);
  if (o == nullptr) return object::native_threw();
  return number_result(F(rect_of(o)));
}

double left_of(const Rect& r) { return r[0]; }
double top_of(const Rect& r) { return r[1]; }
// The right and bottom edges aren't stored but derived: x 10 with width 20 gives 30.
double right_of(const Rect& r) { return r[0] + r[2]; }
double bottom_of(const Rect& r) { return r[1] + r[3]; }

// A setter taking one number: F(rect, v) changes the rectangle.
template <void (*F)(Rect&, double)>
NativeResult rect_number_setter(Value receiver, const Value* argv, std::uint64_t argc) {
  AsObject* o = rect_receiver(receiver);
  if (o == nullptr) return object::native_threw();
  double v[1];
  // A missing value counts as NaN here, not as the 0 that the methods use, which is what
  // converting undefined to a number gives.
  const double nan[1] = {std::nan("")};
  if (!read_numbers(argv, argc, v, nan)) return object::native_threw();
  // Read after the conversion, so the change applies to the current numbers even if converting the
  // argument altered them.
  Rect r = rect_of(o);
  F(r, v[0]);
  store_rect(o, r);
  return undefined_result();
}

// Moves the left edge while the right edge stays. The width must be worked out first, while r[0]
// still holds the old x: x 10, width 20 and v 15 give width 15, then x 15, and the right edge is
// still 30. A v beyond the right edge gives a negative width, which isn't clamped.
void set_left(Rect& r, double v) {
  r[2] = r[0] + r[2] - v;
  r[0] = v;
}
// The vertical twin of set_left: the bottom edge stays, so the height is computed before y is
// replaced.
void set_top(Rect& r, double v) {
  r[3] = r[1] + r[3] - v;
  r[1] = v;
}
// Changes the width alone, so x stays; a v to the left of x gives a negative width.
void set_right(Rect& r, double v) { r[2] = v - r[0]; }
void set_bottom(Rect& r, double v) { r[3] = v - r[1]; }

// The Point is a new object, so changing it later doesn't move the rectangle. Assigning to the
// property does.
NativeResult rect_top_left(Value receiver, const Value*, std::uint64_t) {
  const AsObject* o = rect_receiver(receiver);
  if (o == nullptr) return object::native_threw();
  const Rect r = rect_of(o);
  return object::native_value(new_point(r[0], r[1]));
}
NativeResult rect_bottom_right(Value receiver, const Value*, std::uint64_t) {
  const AsObject* o = rect_receiver(receiver);
  if (o == nullptr) return object::native_threw();
  const Rect r = rect_of(o);
  return object::native_value(new_point(r[0] + r[2], r[1] + r[3]));
}
// The Point's x carries the width and its y the height; set_size reads them back the same way.
NativeResult rect_size(Value receiver, const Value*, std::uint64_t) {
  const AsObject* o = rect_receiver(receiver);
  if (o == nullptr) return object::native_threw();
  const Rect r = rect_of(o);
  return object::native_value(new_point(r[2], r[3]));
}

// A method or setter taking one Point: F(rect, p) changes the rectangle.
template <void (*F)(Rect&, double, double), const char* Name>
NativeResult rect_point_setter(Value receiver, const Value* argv, std::uint64_t argc) {
  AsObject* o = rect_receiver(receiver);
  if (o == nullptr) return object::native_threw();
  const GeomNumbers<2> p = arg_point(argc > 0 ? argv[0] : abi::kUndefined);
  if (p.result == GeomRead::kThrew) return object::native_threw();
  // The template's name argument appears just in this error: "value" for the property setters and
  // "point" for offsetPoint.
  if (p.result == GeomRead::kNone) return null_parameter(Name);
  Rect r = rect_of(o);
  F(r, p.v[0], p.v[1]);
  store_rect(o, r);
  return undefined_result();
}

// Keeps the bottom right corner in place, so both sizes are computed before the corner is
// overwritten: (0, 0, 10, 10) with (2, 3) becomes (2, 3, 8, 7).
void set_top_left(Rect& r, double px, double py) {
  r[2] = r[0] + r[2] - px;
  r[3] = r[1] + r[3] - py;
  r[0] = px;
  r[1] = py;
}
// Keeps x and y and stretches the size to reach the new corner.
void set_bottom_right(Rect& r, double px, double py) {
  r[2] = px - r[0];
  r[3] = py - r[1];
}
void set_size(Rect& r, double px, double py) {
  r[2] = px;
  r[3] = py;
}
void offset_by(Rect& r, double px, double py) {
  r[0] = r[0] + px;
  r[1] = r[1] + py;
}

// Named arrays with static storage, because a string literal can't be a template argument.
constexpr char kValueName[] = "value";
constexpr char kPointParam[] = "point";

NativeResult rect_clone(Value receiver, const Value*, std::uint64_t) {
  const AsObject* o = rect_receiver(receiver);
  if (o == nullptr) return object::native_threw();
  return rect_value(rect_of(o));
}

NativeResult rect_is_empty(Value receiver, const Value*, std::uint64_t) {
  const AsObject* o = rect_receiver(receiver);
  if (o == nullptr) return object::native_threw();
  const Rect r = rect_of(o);
  // Written as a negation so that a NaN width or height counts as empty; testing for <= 0 would be
  // false for NaN.
  return bool_result(!(r[2] > 0 && r[3] > 0));
}

// Clears the position as well as the size.
NativeResult rect_set_empty(Value receiver, const Value*, std::uint64_t) {
  AsObject* o = rect_receiver(receiver);
  if (o == nullptr) return object::native_threw();
  store_rect(o, {0, 0, 0, 0});
  return undefined_result();
}

// The receiver and a required Rectangle argument.
struct RectPair {
  // self is kept for writing results back, while r and other are copies that stay valid when self
  // is stored to.
  AsObject* self = nullptr;
  Rect r{};
  Rect other{};
};

// False means that an error is already thrown and the caller must return native_threw(). The name
// is the parameter named in the error when the argument is null or missing.
bool rect_pair(Value receiver, const Value* argv, std::uint64_t argc, std::string_view name, RectPair& out) {
  out.self = rect_receiver(receiver);
  if (out.self == nullptr) return false;
  const GeomNumbers<4> a = arg_rectangle(argc > 0 ? argv[0] : abi::kUndefined);
  if (a.result == GeomRead::kThrew) return false;
  if (a.result == GeomRead::kNone) {
    null_parameter(name);
    return false;
  }
  out.r = rect_of(out.self);
  out.other = a.v;
  return true;
}

NativeResult rect_copy_from(Value receiver, const Value* argv, std::uint64_t argc) {
  RectPair p;
  if (!rect_pair(receiver, argv, argc, "sourceRect", p)) return object::native_threw();
  store_rect(p.self, p.other);
  return undefined_result();
}

// The left and top edges belong to the rectangle, the right and bottom ones don't: (0, 0, 10, 10)
// holds (0, 0) but not (10, 5). A zero or negative size holds nothing, and a NaN makes the answer
// false.
bool rect_holds(const Rect& r, double px, double py) {
  return r[0] <= px && px < r[0] + r[2] && r[1] <= py && py < r[1] + r[3];
}

NativeResult rect_contains(Value receiver, const Value* argv, std::uint64_t argc) {
  const AsObject* o = rect_receiver(receiver);
  if (o == nullptr) return object::native_threw();
  double p[2];
  if (!read_numbers(argv, argc, p, kZeros)) return object::native_threw();
  return bool_result(rect_holds(rect_of(o), p[0], p[1]));
}

NativeResult rect_contains_point(Value receiver, const Value* argv, std::uint64_t argc) {
  const AsObject* o = rect_receiver(receiver);
  if (o == nullptr) return object::native_threw();
  const GeomNumbers<2> p = arg_point(argc > 0 ? argv[0] : abi::kUndefined);
  if (p.result == GeomRead::kThrew) return object::native_threw();
  if (p.result == GeomRead::kNone) return null_parameter("point");
  return bool_result(rect_holds(rect_of(o), p.v[0], p.v[1]));
}

NativeResult rect_contains_rect(Value receiver, const Value* argv, std::uint64_t argc) {
  RectPair p;
  if (!rect_pair(receiver, argv, argc, "rect", p)) return object::native_threw();
  const Rect& a = p.r;
  const Rect& b = p.other;
  // An empty rectangle must lie strictly inside, whereas one with an area may touch the edges.
  // Within (0, 0, 10, 10), an equal rectangle is contained and (5, 5, 0, 0) is too, but (0, 0, 0,
  // 0) is not, because 0 > 0 fails.
  if (b[2] <= 0 || b[3] <= 0) {
    return bool_result(b[0] > a[0] && b[1] > a[1] && a[0] + a[2] > b[0] + b[2] && a[1] + a[3] > b[1] + b[3]);
  }
  return bool_result(b[0] >= a[0] && b[1] >= a[1] && a[0] + a[2] >= b[0] + b[2] && a[1] + a[3] >= b[1] + b[3]);
}

// Returns edges (left, top, right, bottom) in a Rect, not a position and size. For (0, 0, 10, 10)
// and (5, 5, 10, 10) they are 5, 5, 10, 10. The edges are crossed when there is no overlap, so
// callers must compare them first. A NaN edge gives way to the other rectangle's edge.
Rect overlap_edges(const Rect& a, const Rect& b) {
  return {nan_max(a[0], b[0]), nan_max(a[1], b[1]), nan_min(a[0] + a[2], b[0] + b[2]),
          nan_min(a[1] + a[3], b[1] + b[3])};
}

NativeResult rect_intersects(Value receiver, const Value* argv, std::uint64_t argc) {
  RectPair p;
  if (!rect_pair(receiver, argv, argc, "toIntersect", p)) return object::native_threw();
  const Rect e = overlap_edges(p.r, p.other);
  // Strict comparisons, so sharing an edge isn't an intersection: (0, 0, 10, 10) and (10, 0, 5, 5)
  // both have an edge at 10, and 10 < 10 fails.
  return bool_result(e[0] < e[2] && e[1] < e[3]);
}

NativeResult rect_intersection(Value receiver, const Value* argv, std::uint64_t argc) {
  RectPair p;
  if (!rect_pair(receiver, argv, argc, "toIntersect", p)) return object::native_threw();
  const Rect e = overlap_edges(p.r, p.other);
  // Turns edges back into a size: 5, 5, 10, 10 becomes (5, 5, 5, 5). Without an overlap the result
  // is a zero rectangle, not null.
  if (e[0] < e[2] && e[1] < e[3]) return rect_value({e[0], e[1], e[2] - e[0], e[3] - e[1]});
  return rect_value({0, 0, 0, 0});
}

NativeResult rect_union(Value receiver, const Value* argv, std::uint64_t argc) {
  RectPair p;
  if (!rect_pair(receiver, argv, argc, "toUnion", p)) return object::native_threw();
  const Rect& a = p.r;
  const Rect& b = p.other;
  // An empty side adds nothing, so a (0, 0, 0, 0) receiver doesn't stretch the union to the
  // origin. The receiver is tested first, so when both are empty the result copies the argument.
  if (a[2] <= 0 || a[3] <= 0) return rect_value(b);
  if (b[2] <= 0 || b[3] <= 0) return rect_value(a);
  // Takes the outermost edges: (0, 0, 10, 10) and (20, 5, 10, 10) reach from 0, 0 to 30, 15,
  // giving (0, 0, 30, 15) with the gap included.
  const double l = nan_min(a[0], b[0]), t = nan_min(a[1], b[1]);
  const double r = nan_max(a[0] + a[2], b[0] + b[2]), btm = nan_max(a[1] + a[3], b[1] + b[3]);
  return rect_value({l, t, r - l, btm - t});
}

// Moves the position and leaves the size alone; a missing argument moves by 0. If the second
// conversion fails, x has already moved, whereas offsetPoint has both numbers before it stores.
NativeResult rect_offset(Value receiver, const Value* argv, std::uint64_t argc) {
  AsObject* o = rect_receiver(receiver);
  if (o == nullptr) return object::native_threw();
  // x is stored before the second argument is converted.
  for (std::uint32_t i = 0; i < 2; ++i) {
    double d = 0;
    if (i < argc) {
      const object::Result<double> n = object::to_number(argv[i]);
      if (!n) return object::native_threw();
      d = *n;
    }
    store_number(o, i, slot_number(o, i) + d);
  }
  return undefined_result();
}

NativeResult rect_inflate(Value receiver, const Value* argv, std::uint64_t argc) {
  AsObject* o = rect_receiver(receiver);
  if (o == nullptr) return object::native_threw();
  double d[2];
  if (!read_numbers(argv, argc, d, kZeros)) return object::native_threw();
  const Rect r = rect_of(o);
  // Each side moves outward by the amount, so the size grows by twice that: (10, 10, 20, 20)
  // inflated by (2, 3) is (8, 7, 24, 26). Negative amounts shrink it, possibly to a negative size.
  store_rect(o, {r[0] - d[0], r[1] - d[1], r[2] + (d[0] + d[0]), r[3] + (d[1] + d[1])});
  return undefined_result();
}

NativeResult rect_equals(Value receiver, const Value* argv, std::uint64_t argc) {
  const AsObject* o = rect_receiver(receiver);
  if (o == nullptr) return object::native_threw();
  const GeomNumbers<4> a = arg_rectangle(argc > 0 ? argv[0] : abi::kUndefined);
  if (a.result == GeomRead::kThrew) return object::native_threw();
  // Comparing with null is a plain false, as in point_equals.
  if (a.result == GeomRead::kNone) return bool_result(false);
  const Rect r = rect_of(o);
  return bool_result(r[0] == a.v[0] && r[1] == a.v[1] && r[2] == a.v[2] && r[3] == a.v[3]);
}

NativeResult rect_to_string(Value receiver, const Value*, std::uint64_t) {
  const AsObject* o = rect_receiver(receiver);
  if (o == nullptr) return object::native_threw();
  const Rect r = rect_of(o);
  std::string s;
  append_number(s, "(x=", r[0]);
  append_number(s, ", y=", r[1]);
  append_number(s, ", w=", r[2]);
  append_number(s, ", h=", r[3]);
  s += ')';
  return text_result(s);
}

// The list order matters: natives and makers reach these slots by index, so adding or reordering a
// name here means changing them too. The values are the defaults that make starts from.
void number_slots(AsClass* cls, std::initializer_list<std::pair<const char*, double>> slots) {
  for (const auto& [name, value] : slots) declare_slot(cls, name, abi::CoercionKind::kNumber, abi::box_number(value));
}

}  // namespace

GeomClasses install_flash_geom(builtins::Installer& in) {
  AsClass* object_class = object::builtin_classes().object;
  GeomClasses g;

  g.point = in.define_class("flash.geom", "Point", object_class);
  number_slots(g.point, {{"x", 0}, {"y", 0}});
  // Construction and setTo share one native, so both treat missing arguments alike.
  g.point->native_constructor = &point_set_to;
  in.getter(g.point, "length", &point_length);
  in.method(g.point, "clone", &point_clone);
  in.method(g.point, "add", &point_add_sub<1>);
  in.method(g.point, "subtract", &point_add_sub<-1>);
  in.method(g.point, "equals", &point_equals);
  in.method(g.point, "offset", &point_offset);
  in.method(g.point, "normalize", &point_normalize);
  in.method(g.point, "setTo", &point_set_to);
  in.method(g.point, "copyFrom", &point_copy_from);
  in.method(g.point, "toString", &point_to_string);
  in.static_method(g.point, "distance", &point_distance);
  in.static_method(g.point, "interpolate", &point_interpolate);
  in.static_method(g.point, "polar", &point_polar);

  g.rectangle = in.define_class("flash.geom", "Rectangle", object_class);
  number_slots(g.rectangle, {{"x", 0}, {"y", 0}, {"width", 0}, {"height", 0}});
  g.rectangle->native_constructor = &rect_set_to;
  in.accessor(g.rectangle, "left", &rect_number_getter<&left_of>, &rect_number_setter<&set_left>);
  in.accessor(g.rectangle, "top", &rect_number_getter<&top_of>, &rect_number_setter<&set_top>);
  in.accessor(g.rectangle, "right", &rect_number_getter<&right_of>, &rect_number_setter<&set_right>);
  in.accessor(g.rectangle, "bottom", &rect_number_getter<&bottom_of>, &rect_number_setter<&set_bottom>);
  in.accessor(g.rectangle, "topLeft", &rect_top_left, &rect_point_setter<&set_top_left, kValueName>);
  in.accessor(g.rectangle, "bottomRight", &rect_bottom_right, &rect_point_setter<&set_bottom_right, kValueName>);
  in.accessor(g.rectangle, "size", &rect_size, &rect_point_setter<&set_size, kValueName>);
  in.method(g.rectangle, "clone", &rect_clone);
  in.method(g.rectangle, "isEmpty", &rect_is_empty);
  in.method(g.rectangle, "setEmpty", &rect_set_empty);
  in.method(g.rectangle, "setTo", &rect_set_to);
  in.method(g.rectangle, "copyFrom", &rect_copy_from);
  in.method(g.rectangle, "contains", &rect_contains);
  in.method(g.rectangle, "containsPoint", &rect_contains_point);
  in.method(g.rectangle, "containsRect", &rect_contains_rect);
  in.method(g.rectangle, "intersects", &rect_intersects);
  in.method(g.rectangle, "intersection", &rect_intersection);
  in.method(g.rectangle, "union", &rect_union);
  in.method(g.rectangle, "offset", &rect_offset);
  in.method(g.rectangle, "offsetPoint", &rect_point_setter<&offset_by, kPointParam>);
  in.method(g.rectangle, "inflate", &rect_inflate);
  in.method(g.rectangle, "equals", &rect_equals);
  in.method(g.rectangle, "toString", &rect_to_string);

  g.matrix = in.define_class("flash.geom", "Matrix", object_class);
  // The defaults form the identity matrix, so an object holds a usable transform even before a
  // constructor runs.
  number_slots(g.matrix, {{"a", 1}, {"b", 0}, {"c", 0}, {"d", 1}, {"tx", 0}, {"ty", 0}});
  g.color_transform = in.define_class("flash.geom", "ColorTransform", object_class);
  // Four multipliers come first, then the four offsets in the same channel order; color_concat
  // relies on an offset lying four slots after its multiplier.
  number_slots(g.color_transform, {{"redMultiplier", 1}, {"greenMultiplier", 1}, {"blueMultiplier", 1},
                                   {"alphaMultiplier", 1}, {"redOffset", 0}, {"greenOffset", 0},
                                   {"blueOffset", 0}, {"alphaOffset", 0}});
  g.transform = in.define_class("flash.geom", "Transform", object_class);
  // Transform declares no number slots. Its state is the host payload, which this builder creates
  // and transform_construct fills.
  g.transform->payload_builder = &alloc_transform;
  // Must come after the three definitions above, because it writes through the matrix,
  // color_transform and transform pointers.
  install_matrix_members(in, g);
  return g;
}

}  // namespace orv::flash
