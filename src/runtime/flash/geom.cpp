/*
 * Carries geometry between script values and plain arrays of doubles for the natives that compute
 * with it. The makers fill a new object's slots by position, and the readers check an argument's
 * class and slot count and then copy its numbers out, so callers work on copies. The makers and
 * the arg_ readers find their classes through flash_classes(), which must be filled before they
 * run. A failing helper throws at once and reports it by null, false, an empty optional or kThrew;
 * the caller then returns native_threw() without throwing a second error. Blend mode names and the
 * Transform payload are handled here too.
 */
#include "runtime/flash/geom.h"

#include <cmath>
#include <string>

#include "runtime/flash/geom_natives.h"
#include "runtime/flash/installer.h"
#include "runtime/memory/gc_mark_stack.h"
#include "runtime/object/conv.h"
#include "runtime/object/error_texts.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/names.h"
#include "runtime/object/namespaces.h"
#include "runtime/object/number_conv.h"
#include "runtime/object/object.h"
#include "runtime/object/props.h"
#include "runtime/object/strings.h"

namespace orv::flash {

using object::ErrorKind;
using object::ErrorText;
using object::NS_PUBLIC;
using object::ObjectKind;

// --- shared helpers of the geometry natives

NativeResult throw_null_receiver() {
  object::throw_error(ErrorKind::kType, object::format_error(ErrorText::kNullReference));
  return object::native_threw();
}

// Both words fill the error text: the fixed "value" stands for the operand, whatever it was, and
// the qualified name for the class expected.
NativeResult throw_coercion(std::string_view qualified_name) {
  object::throw_error(ErrorKind::kType, object::format_error(ErrorText::kCoercionFailed, {"value", qualified_name}));
  return object::native_threw();
}

NativeResult null_parameter(std::string_view name) {
  object::throw_null_parameter(name);
  return object::native_threw();
}

// Checks the number of slots, not the class, so an instance with extra slots passes. After a
// non-null return the caller may index slots below the given count without another test. Null
// means the error is already thrown.
AsObject* receiver_object(Value receiver, std::uint32_t slots, std::string_view qualified_name) {
  if (!abi::is_object(receiver)) {
    throw_null_receiver();
    return nullptr;
  }
  AsObject* o = object::as_object(receiver);
  // A foreign receiver without the class's slots is refused rather than read past its end.
  if (o->slots == nullptr || o->slot_count < slots) {
    throw_coercion(qualified_name);
    return nullptr;
  }
  return o;
}

// Converts arguments from left to right and stops at the first failure, leaving out partly filled,
// so callers must drop it on false. A default stands in just for an argument beyond argc; an
// undefined that was passed is converted like any other value. The defaults must be at least as
// long as out.
bool read_numbers(const Value* argv, std::uint64_t argc, std::span<double> out, std::span<const double> defaults) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i >= argc) {
      out[i] = defaults[i];
      continue;
    }
    const object::Result<double> n = object::to_number(argv[i]);
    if (!n) return false;
    out[i] = *n;
  }
  return true;
}

NativeResult number_result(double d) { return object::native_value(abi::box_number(d)); }
NativeResult bool_result(bool b) { return object::native_value(abi::box_boolean(b)); }
NativeResult undefined_result() { return object::native_value(abi::kUndefined); }

void append_number(std::string& out, std::string_view label, double d) {
  out += label;
  out += object::number_to_string(d);
}

NativeResult text_result(const std::string& text) {
  return object::native_value(object::string_value(object::new_string(text)));
}

// min and max that take the other operand when one is NaN.
double nan_min(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return b < a ? b : a;
}
double nan_max(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return b > a ? b : a;
}

// --- slots

double slot_number(const AsObject* o, std::uint32_t index) { return abi::number_of(o->slots[index]); }

void store_number(AsObject* o, std::uint32_t index, double d) { o->slots[index] = abi::box_number(d); }

namespace {

// Starts from the class's slot defaults, so a slot beyond the given values keeps its declared
// default. The loop stops at the shorter of the two lengths.
Value make(AsClass* cls, std::span<const double> values) {
  AsObject* o = object::new_object(cls, cls->instance_traits.slot_defaults, ObjectKind::kPlain);
  for (std::size_t i = 0; i < values.size() && i < o->slot_count; ++i) {
    store_number(o, static_cast<std::uint32_t>(i), values[i]);
  }
  return object::object_value(o);
}

// N is the number of leading slots to copy. When the result is kNone or kThrew the numbers are
// still zeros, so callers must test the result before using them.
template <std::size_t N>
GeomNumbers<N> read_geom(Value v, const AsClass* cls, std::string_view qualified_name) {
  GeomNumbers<N> out;
  const GeomObject g = expect_geom(v, cls, qualified_name);
  out.result = g.result;
  if (g.result != GeomRead::kValue) return out;
  // The class has matched, but the loop below reads N slots without a test, so the count is
  // checked here first.
  if (g.object->slots == nullptr || g.object->slot_count < N) {
    throw_coercion(qualified_name);
    out.result = GeomRead::kThrew;
    return out;
  }
  for (std::size_t i = 0; i < N; ++i) out.v[i] = slot_number(g.object, static_cast<std::uint32_t>(i));
  return out;
}

// The copying form of receiver_object: nullopt means that an error has been thrown.
template <std::size_t N>
std::optional<std::array<double, N>> receiver_slots(Value receiver, std::string_view qualified_name) {
  const AsObject* o = receiver_object(receiver, N, qualified_name);
  if (o == nullptr) return std::nullopt;
  std::array<double, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = slot_number(o, static_cast<std::uint32_t>(i));
  return out;
}

}  // namespace

// --- makers

Value new_point(double x, double y) {
  // The order of these values must match the slot declarations in install_flash_geom, because make
  // stores by position. The same holds for the other makers.
  const double v[] = {x, y};
  return make(flash_classes().point, v);
}

Value new_rectangle(double x, double y, double width, double height) {
  const double v[] = {x, y, width, height};
  return make(flash_classes().rectangle, v);
}

Value new_matrix(double a, double b, double c, double d, double tx, double ty) {
  const double v[] = {a, b, c, d, tx, ty};
  return make(flash_classes().matrix, v);
}

Value new_color_transform(const std::array<double, 8>& values) { return make(flash_classes().color_transform, values); }

// --- readers

GeomObject expect_geom(Value v, const AsClass* cls, std::string_view qualified_name) {
  // An absent value is not an error at this level: the caller decides, as point_add_sub throws for
  // it while point_equals answers false.
  if (abi::is_nullish(v)) return {};
  if (abi::is_object(v)) {
    AsObject* o = object::as_object(v);
    // The pointer comparison settles an exact class match cheaply; the fuller type test then
    // admits subclasses.
    if (o->cls == cls || object::value_is_type(v, cls)) return {GeomRead::kValue, o};
  }
  throw_coercion(qualified_name);
  return {GeomRead::kThrew, nullptr};
}

GeomNumbers<2> arg_point(Value v) { return read_geom<2>(v, flash_classes().point, kPointName); }
GeomNumbers<4> arg_rectangle(Value v) { return read_geom<4>(v, flash_classes().rectangle, kRectangleName); }
GeomNumbers<6> arg_matrix(Value v) { return read_geom<6>(v, flash_classes().matrix, kMatrixName); }
GeomNumbers<8> arg_color_transform(Value v) {
  return read_geom<8>(v, flash_classes().color_transform, kColorTransformName);
}

std::optional<std::array<double, 4>> rectangle_slots(Value receiver) {
  return receiver_slots<4>(receiver, kRectangleName);
}
std::optional<std::array<double, 6>> matrix_slots(Value receiver) { return receiver_slots<6>(receiver, kMatrixName); }

// --- blend modes

namespace {

struct BlendName {
  std::string_view name;
  std::uint8_t mode;
};

// "normal" and "shader" share mode 0, so a mode number can't be turned back into one certain name.
constexpr BlendName kBlendNames[] = {
    {"normal", 0},   {"shader", 0},      {"layer", 1},  {"multiply", 2}, {"screen", 3},
    {"lighten", 4},  {"darken", 5},      {"difference", 6}, {"add", 7},  {"subtract", 8},
    {"invert", 9},   {"alpha", 10},      {"erase", 11}, {"overlay", 12}, {"hardlight", 13},
};

}  // namespace

std::optional<std::uint8_t> blend_mode_from_name(std::string_view name) {
  for (const BlendName& b : kBlendNames) {
    if (b.name == name) return b.mode;
  }
  return std::nullopt;
}

std::optional<std::uint8_t> blend_mode_from_name(std::u16string_view name) {
  for (const BlendName& b : kBlendNames) {
    // Equal lengths are required before the loop, which indexes both names with one counter. The
    // table is plain ASCII, so widening each char gives its UTF-16 unit.
    if (b.name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) same = name[i] == static_cast<char16_t>(b.name[i]);
    if (same) return b.mode;
  }
  return std::nullopt;
}

// --- Transform payload

void TransformData::trace(memory::MarkStack& stack) const { memory::mark_value(stack, target); }

// Sets the kind together with the payload, since transform_target and transform_construct look at
// the kind before they touch the host data. The target stays null until the constructor stores
// one.
void alloc_transform(ObjectKind* kind, object::ObjectPayload* payload, const AsClass*, std::uint64_t) {
  *kind = ObjectKind::kHost;
  payload->host = object::make_host_data<TransformData>();
}

AsObject* transform_target(Value receiver) {
  if (!abi::is_object(receiver)) {
    throw_null_receiver();
    return nullptr;
  }
  const AsObject* o = object::as_object(receiver);
  // An object of another kind is treated like a Transform without a target, so both end in the
  // same argument error below.
  const TransformData* t = o->kind == ObjectKind::kHost ? o->payload.host.get<TransformData>() : nullptr;
  // transform_construct stores its argument as it comes, so a target that isn't an object is
  // turned away here, at the time of use.
  if (t == nullptr || !abi::is_object(t->target)) {
    object::throw_error(ErrorKind::kArgument, object::format_error(ErrorText::kNullParameter, {"displayObject"}));
    return nullptr;
  }
  return object::as_object(t->target);
}

}  // namespace orv::flash
