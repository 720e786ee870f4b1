/*
 * Does the arithmetic of Matrix and ColorTransform, stores a Transform's target, and registers the
 * members of all three. A matrix is six numbers a, b, c, d, tx, ty that map (x, y) to (a*x + c*y +
 * tx, b*x + d*y + ty). Its natives load a copy of the slots, compute a whole new matrix and store
 * it, so no formula reads a half-updated one. ColorTransform keeps four channel multipliers
 * followed by four offsets. The Transform properties are bound to display object natives, which
 * act on the stored target.
 */
#include <cmath>
#include <limits>
#include <string>

#include "runtime/flash/display_object_natives.h"
#include "runtime/flash/geom.h"
#include "runtime/flash/geom_natives.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"

namespace orv::flash {

namespace {

using M = std::array<double, 6>;
using CT = std::array<double, 8>;

AsObject* matrix_receiver(Value receiver) { return receiver_object(receiver, 6, kMatrixName); }

// Reads six slots without a test, so the object must come from matrix_receiver.
M matrix_of(const AsObject* o) {
  M m;
  for (std::uint32_t i = 0; i < 6; ++i) m[i] = slot_number(o, i);
  return m;
}

void store_matrix(AsObject* o, const M& m) {
  for (std::uint32_t i = 0; i < 6; ++i) store_number(o, i, m[i]);
}

constexpr double kIdentity[6] = {1, 0, 0, 1, 0, 0};
constexpr double kBoxDefaults[5] = {1, 1, 0, 0, 0};
// The first two values are a width and a height here, so they default to 0, whereas the scales in
// kBoxDefaults default to 1.
constexpr double kGradientDefaults[5] = {0, 0, 0, 0, 0};
constexpr double kZeros[2] = {0, 0};
constexpr double kOnes[2] = {1, 1};

// m followed by n.
M concat(const M& m, const M& n) {
  // Order matters. Scaling by 2 and then translating by 5 gives tx 5, but translating first gives
  // tx 5 * 2 = 10. The last two sums add n's own translation after m's has gone through n.
  return {m[0] * n[0] + m[1] * n[2],        m[0] * n[1] + m[1] * n[3],        m[2] * n[0] + m[3] * n[2],
          m[2] * n[1] + m[3] * n[3],        m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

// Constructor and setTo in one. Missing arguments take identity values, not the current ones, so
// setTo(2) gives 2, 0, 0, 1, 0, 0.
NativeResult matrix_set_to(Value receiver, const Value* argv, std::uint64_t argc) {
  AsObject* o = matrix_receiver(receiver);
  if (o == nullptr) return object::native_threw();
  M m;
  if (!read_numbers(argv, argc, m, kIdentity)) return object::native_threw();
  store_matrix(o, m);
  return undefined_result();
}

NativeResult matrix_identity(Value receiver, const Value*, std::uint64_t) {
  AsObject* o = matrix_receiver(receiver);
  if (o == nullptr) return object::native_threw();
  store_matrix(o, {1, 0, 0, 1, 0, 0});
  return undefined_result();
}

NativeResult matrix_clone(Value receiver, const Value*, std::uint64_t) {
  const AsObject* o = matrix_receiver(receiver);
  if (o == nullptr) return object::native_threw();
  const M m = matrix_of(o);
  return object::native_value(new_matrix(m[0], m[1], m[2], m[3], m[4], m[5]));
}

// The receiver and its required Matrix argument.
bool matrix_and_arg(Value receiver, const Value* argv, std::uint64_t argc, std::string_view name, AsObject*& o,
                    M& arg) {
  o = matrix_receiver(receiver);
  if (o == nullptr) return false;
  const GeomNumbers<6> a = arg_matrix(argc > 0 ? argv[0] : abi::kUndefined);
  if (a.result == GeomRead::kThrew) return false;
  if (a.result == GeomRead::kNone) {
    null_parameter(name);
    return false;
  }
  // A copy, so the caller may overwrite the receiver even when the argument is the same object.
  arg = a.v;
  return true;
}

NativeResult matrix_copy_from(Value receiver, const Value* argv, std::uint64_t argc) {
  AsObject* o;
  M m;
  if (!matrix_and_arg(receiver, argv, argc, "sourceMatrix", o, m)) return object::native_threw();
  store_matrix(o, m);
  return undefined_result();
}

NativeResult matrix_concat(Value receiver, const Value* argv, std::uint64_t argc) {
  AsObject* o;
  M n;
  if (!matrix_and_arg(receiver, argv, argc, "m", o, n)) return object::native_threw();
  // The argument is applied after the receiver's existing transform, and the result replaces the
  // receiver.
  store_matrix(o, concat(matrix_of(o), n));
  return undefined_result();
}

NativeResult matrix_translate(Value receiver, const Value* argv, std::uint64_t argc) {
  AsObject* o = matrix_receiver(receiver);
  if (o == nullptr) return object::native_threw();
  double d[2];
  if (!read_numbers(argv, argc, d, kZeros)) return object::native_threw();
  M m = matrix_of(o);
  // The same as concatenating a pure translation, which leaves a to d untouched, so the two sums
  // are enough.
  m[4] += d[0];
  m[5] += d[1];
  store_matrix(o, m);
  return undefined_result();
}

NativeResult matrix_scale(Value receiver, const Value* argv, std::uint64_t argc) {
  AsObject* o = matrix_receiver(receiver);
  if (o == nullptr) return object::native_threw();
  double s[2];
  if (!read_numbers(argv, argc, s, kOnes)) return object::native_threw();
  // The scale applies after the existing transform, so it multiplies the translation too: tx 10,
  // ty 20 scaled by (2, 3) become 20 and 60. A missing factor is 1, so one argument stretches x
  // alone.
  store_matrix(o, concat(matrix_of(o), {s[0], 0, 0, s[1], 0, 0}));
  return undefined_result();
}

NativeResult matrix_rotate(Value receiver, const Value* argv, std::uint64_t argc) {
  AsObject* o = matrix_receiver(receiver);
  if (o == nullptr) return object::native_threw();
  double angle[1];
  if (!read_numbers(argv, argc, angle, kZeros)) return object::native_threw();
  const double s = std::sin(angle[0]), k = std::cos(angle[0]);
  const M m = matrix_of(o);
  // Equal to concat with k, s, -s, k, 0, 0, written out. The angle is in radians and the
  // translation turns about the origin with the rest: after a quarter turn, tx 10, ty 0 become
  // about 0 and 10.
  store_matrix(o, {m[0] * k - m[1] * s, m[0] * s + m[1] * k, m[2] * k - m[3] * s, m[2] * s + m[3] * k,
                   m[4] * k - m[5] * s, m[4] * s + m[5] * k});
  return undefined_result();
}

NativeResult matrix_invert(Value receiver, const Value*, std::uint64_t) {
  AsObject* o = matrix_receiver(receiver);
  if (o == nullptr) return object::native_threw();
  const M m = matrix_of(o);
  const double det = m[0] * m[3] - m[1] * m[2];
  // A zero determinant has no inverse, and dividing by it would fill the slots with infinities or
  // NaN. The matrix becomes the identity with the translation negated: 0, 0, 0, 0, 3, 4 gives 1,
  // 0, 0, 1, -3, -4. The test is for exact zero, so a tiny determinant still goes through the
  // division.
  if (det == 0) {
    store_matrix(o, {1, 0, 0, 1, -m[4], -m[5]});
    return undefined_result();
  }
  const double a = m[3] / det, b = -m[1] / det, c = -m[2] / det, d = m[0] / det;
  // The old translation is run through the inverted a to d and negated. For 2, 0, 0, 4, 6, 8 the
  // determinant is 8, so a is 0.5, d is 0.25, tx is -3 and ty is -2.
  store_matrix(o, {a, b, c, d, -(m[4] * a + m[5] * c), -(m[4] * b + m[5] * d)});
  return undefined_result();
}

// read_box_args: first, second, rotation, tx, ty.
bool read_box_args(const Value* argv, std::uint64_t argc, const double (&defaults)[5], double (&out)[5]) {
  // The array references in the signature fix both lengths at five, so a table of another size
  // doesn't compile.
  return read_numbers(argv, argc, out, defaults);
}

NativeResult matrix_create_box(Value receiver, const Value* argv, std::uint64_t argc) {
  AsObject* o = matrix_receiver(receiver);
  if (o == nullptr) return object::native_threw();
  double v[5];
  if (!read_box_args(argv, argc, kBoxDefaults, v)) return object::native_threw();
  const double s = std::sin(v[2]), k = std::cos(v[2]);
  // The first scale multiplies a and c and the second b and d, so the rotation acts before the
  // scaling, then the translation. The receiver's former values are discarded.
  store_matrix(o, {v[0] * k, v[1] * s, v[0] * -s, v[1] * k, v[3], v[4]});
  return undefined_result();
}

NativeResult matrix_create_gradient_box(Value receiver, const Value* argv, std::uint64_t argc) {
  AsObject* o = matrix_receiver(receiver);
  if (o == nullptr) return object::native_threw();
  double v[5];
  if (!read_box_args(argv, argc, kGradientDefaults, v)) return object::native_threw();
  const double s = std::sin(v[2]), k = std::cos(v[2]);
  const double sx = v[0] / 1638.4, sy = v[1] / 1638.4;
  // Half the width and height are added to the translation: width 200 with tx 10 gives 110, the
  // middle of a box that starts at 10. The size is divided by 1638.4, so a width of 1638.4 means a
  // scale of 1.
  store_matrix(o, {sx * k, sy * s, sx * -s, sy * k, v[0] * 0.5 + v[3], v[1] * 0.5 + v[4]});
  return undefined_result();
}

// With Translate false, tx and ty are left out, which suits a distance between points. For 2, 0,
// 0, 2, 5, 5 the point (1, 1) maps to (7, 7) with translation and (2, 2) without. The argument
// isn't changed.
template <bool Translate>
NativeResult matrix_transform_point(Value receiver, const Value* argv, std::uint64_t argc) {
  const AsObject* o = matrix_receiver(receiver);
  if (o == nullptr) return object::native_threw();
  const GeomNumbers<2> p = arg_point(argc > 0 ? argv[0] : abi::kUndefined);
  if (p.result == GeomRead::kThrew) return object::native_threw();
  if (p.result == GeomRead::kNone) return null_parameter("point");
  const M m = matrix_of(o);
  const double x = m[0] * p.v[0] + m[2] * p.v[1];
  const double y = m[1] * p.v[0] + m[3] * p.v[1];
  if constexpr (Translate) return object::native_value(new_point(x + m[4], y + m[5]));
  return object::native_value(new_point(x, y));
}

NativeResult matrix_to_string(Value receiver, const Value*, std::uint64_t) {
  const AsObject* o = matrix_receiver(receiver);
  if (o == nullptr) return object::native_threw();
  const M m = matrix_of(o);
  std::string s;
  append_number(s, "(a=", m[0]);
  append_number(s, ", b=", m[1]);
  append_number(s, ", c=", m[2]);
  append_number(s, ", d=", m[3]);
  append_number(s, ", tx=", m[4]);
  append_number(s, ", ty=", m[5]);
  s += ')';
  return text_result(s);
}

// --- ColorTransform

constexpr double kColorDefaults[8] = {1, 1, 1, 1, 0, 0, 0, 0};

// Without arguments the multipliers are 1 and the offsets 0, which leaves colors unchanged. All
// eight are converted before any slot is written.
NativeResult color_transform_construct(Value receiver, const Value* argv, std::uint64_t argc) {
  AsObject* o = receiver_object(receiver, 8, kColorTransformName);
  if (o == nullptr) return object::native_threw();
  CT v;
  if (!read_numbers(argv, argc, v, kColorDefaults)) return object::native_threw();
  for (std::uint32_t i = 0; i < 8; ++i) store_number(o, i, v[i]);
  return undefined_result();
}

// Truncated toward zero to 64 bits, saturating, NaN 0; then the low byte.
std::int64_t offset_byte(double d) {
  // NaN must go first: it fails both range tests below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(d)) return 0;
  std::int64_t i;
  // The literal rounds to 2 to the power 63 as a double, the first value too large for the type,
  // so >= keeps it away from the undefined cast.
  if (d >= 9223372036854775807.0) {
    i = std::numeric_limits<std::int64_t>::max();
  } else if (d <= -9223372036854775808.0) {
    i = std::numeric_limits<std::int64_t>::min();
  } else {
    i = static_cast<std::int64_t>(d);
  }
  // Wraps rather than clamps: 300 gives 44, 256 gives 0 and -1 gives 255.
  return i & 0xFF;
}

NativeResult color_get(Value receiver, const Value*, std::uint64_t) {
  const AsObject* o = receiver_object(receiver, 8, kColorTransformName);
  if (o == nullptr) return object::native_threw();
  // Packs the red, green and blue offsets alone; multipliers and the alpha offset play no part.
  // Offsets 255, 128, 0 give 0xFF8000. The result fits in 24 bits, so the narrowing cast below
  // keeps it whole and non-negative.
  const std::int64_t rgb =
      (offset_byte(slot_number(o, 4)) << 16) | (offset_byte(slot_number(o, 5)) << 8) | offset_byte(slot_number(o, 6));
  return object::native_value(abi::box_int(static_cast<std::int32_t>(rgb)));
}

NativeResult color_set(Value receiver, const Value* argv, std::uint64_t argc) {
  AsObject* o = receiver_object(receiver, 8, kColorTransformName);
  if (o == nullptr) return object::native_threw();
  const object::Result<std::int32_t> v = object::to_int32(argc > 0 ? argv[0] : abi::kUndefined);
  if (!v) return object::native_threw();
  // Unsigned, so the shifts bring in zeros for a negative input. Bits above the low 24 are
  // ignored.
  const auto u = static_cast<std::uint32_t>(*v);
  // With the three color multipliers at 0, the offsets alone set the color: 0x336699 stores 51,
  // 102, 153. The alpha multiplier and offset, slots 3 and 7, are left as they were.
  for (std::uint32_t i = 0; i < 3; ++i) store_number(o, i, 0);
  store_number(o, 4, static_cast<double>((u >> 16) & 0xFF));
  store_number(o, 5, static_cast<double>((u >> 8) & 0xFF));
  store_number(o, 6, static_cast<double>(u & 0xFF));
  return undefined_result();
}

NativeResult color_concat(Value receiver, const Value* argv, std::uint64_t argc) {
  // Reads the receiver as if it were an argument, so its class is checked as well as its slot
  // count. A null receiver comes back as kNone and gets its own error below.
  const GeomNumbers<8> self = arg_color_transform(receiver);
  if (self.result == GeomRead::kThrew) return object::native_threw();
  if (self.result == GeomRead::kNone) return throw_null_receiver();
  const GeomNumbers<8> second = arg_color_transform(argc > 0 ? argv[0] : abi::kUndefined);
  if (second.result == GeomRead::kThrew) return object::native_threw();
  if (second.result == GeomRead::kNone) return null_parameter("second");
  AsObject* o = object::as_object(receiver);
  for (std::uint32_t ch = 0; ch < 4; ++ch) {
    // The offset needs the receiver's old multiplier, and slot ch is overwritten next, so it comes
    // from the copy. The second transform acts first and the receiver's on top: multiplier 0.5,
    // offset 10 with 0.5 and 20 gives 0.25 and 10 + 0.5 * 20 = 20.
    const double mul = self.v[ch];
    store_number(o, ch, mul * second.v[ch]);
    store_number(o, ch + 4, self.v[ch + 4] + mul * second.v[ch + 4]);
  }
  return undefined_result();
}

NativeResult color_to_string(Value receiver, const Value*, std::uint64_t) {
  const GeomNumbers<8> self = arg_color_transform(receiver);
  if (self.result == GeomRead::kThrew) return object::native_threw();
  CT v;
  // A null or undefined receiver prints the default values rather than throwing; an object of
  // another class has already thrown above.
  for (std::size_t i = 0; i < 8; ++i) v[i] = self.result == GeomRead::kValue ? self.v[i] : kColorDefaults[i];
  static constexpr std::string_view kLabels[8] = {"(redMultiplier=", ", greenMultiplier=", ", blueMultiplier=",
                                                  ", alphaMultiplier=", ", redOffset=", ", greenOffset=",
                                                  ", blueOffset=", ", alphaOffset="};
  std::string s;
  for (std::size_t i = 0; i < 8; ++i) append_number(s, kLabels[i], v[i]);
  s += ')';
  return text_result(s);
}

// --- Transform

NativeResult transform_construct(Value receiver, const Value* argv, std::uint64_t argc) {
  if (abi::is_object(receiver)) {
    AsObject* o = object::as_object(receiver);
    TransformData* t = o->kind == object::ObjectKind::kHost ? o->payload.host.get_mut<TransformData>() : nullptr;
    // The argument is stored without a check, and a missing one as undefined. transform_target
    // raises the error later, when the target is needed. A receiver without this payload is passed
    // over silently.
    if (t != nullptr) t->target = argc > 0 ? argv[0] : abi::kUndefined;
  }
  return undefined_result();
}

}  // namespace

// Expects the classes in g to be defined with their slots, as install_flash_geom has done before
// it calls this.
void install_matrix_members(builtins::Installer& in, const GeomClasses& g) {
  AsClass* m = g.matrix;
  m->native_constructor = &matrix_set_to;
  in.method(m, "identity", &matrix_identity);
  in.method(m, "clone", &matrix_clone);
  in.method(m, "setTo", &matrix_set_to);
  in.method(m, "copyFrom", &matrix_copy_from);
  in.method(m, "translate", &matrix_translate);
  in.method(m, "scale", &matrix_scale);
  in.method(m, "rotate", &matrix_rotate);
  in.method(m, "concat", &matrix_concat);
  in.method(m, "invert", &matrix_invert);
  in.method(m, "createBox", &matrix_create_box);
  in.method(m, "createGradientBox", &matrix_create_gradient_box);
  // These two methods are one template and differ just in whether tx and ty are added.
  in.method(m, "transformPoint", &matrix_transform_point<true>);
  in.method(m, "deltaTransformPoint", &matrix_transform_point<false>);
  in.method(m, "toString", &matrix_to_string);

  AsClass* ct = g.color_transform;
  ct->native_constructor = &color_transform_construct;
  in.accessor(ct, "color", &color_get, &color_set);
  in.method(ct, "concat", &color_concat);
  in.method(ct, "toString", &color_to_string);

  // The accessors read and write the target's display node.
  AsClass* t = g.transform;
  t->native_constructor = &transform_construct;
  in.accessor(t, "matrix", &transform_matrix_get, &transform_matrix_set);
  in.accessor(t, "colorTransform", &transform_color_transform_get, &transform_color_transform_set);
  // The concatenated values and the pixel bounds are registered as getters alone, without a
  // setter.
  in.getter(t, "concatenatedMatrix", &transform_concatenated_matrix_get);
  in.getter(t, "concatenatedColorTransform", &transform_concatenated_color_transform_get);
  in.getter(t, "pixelBounds", &transform_pixel_bounds_get);
}

}  // namespace orv::flash
