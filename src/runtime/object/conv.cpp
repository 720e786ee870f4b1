/*
 * Converts and compares Values, testing for a double first and switching on the tag for the rest.
 * Objects go through object_to_primitive, which may run script, and the primitive it gives is then
 * converted by the same function; a throw there is passed up as Thrown or kThrew. coerce builds on
 * to_int32, to_number, to_boolean and coerce_to_string, and loose_equals reduces mixed operands
 * until strict_equals or a number comparison can decide.
 */
#include "runtime/object/conv.h"

#include <cstring>

#include "runtime/object/names.h"
#include "runtime/object/number_conv.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"

namespace orv::object {
namespace {

using abi::as_boolean;
using abi::as_double;
using abi::as_int;
using abi::is_boolean;
using abi::is_double;
using abi::is_int;
using abi::is_number;
using abi::is_object;
using abi::is_string;
using abi::number_of;

// Words with the reserved tag behave as undefined in conversions.
Value normalise(Value v) { return abi::tag_of(v) == abi::kTagMarker ? abi::kUndefined : v; }

AsString* ascii_string(const char* text, std::size_t n) { return new_string(std::string_view(text, n)); }

enum class TypeClass { kUndefined, kNull, kBoolean, kInt, kDouble, kString, kObject };

TypeClass type_class(Value v) {
  if (is_double(v)) return TypeClass::kDouble;
  switch (abi::tag_of(v)) {
    case abi::kTagInt: return TypeClass::kInt;
    case abi::kTagBoolean: return TypeClass::kBoolean;
    case abi::kTagNull: return TypeClass::kNull;
    case abi::kTagString: return TypeClass::kString;
    case abi::kTagObject: return TypeClass::kObject;
    // Undefined and words with the reserved tag fall together here.
    default: return TypeClass::kUndefined;
  }
}

}  // namespace

Result<double> to_number(Value v) {
  if (is_double(v)) return as_double(v);
  switch (abi::tag_of(v)) {
    case abi::kTagInt: return static_cast<double>(as_int(v));
    case abi::kTagBoolean: return as_boolean(v) ? 1.0 : 0.0;
    case abi::kTagNull: return 0.0;
    case abi::kTagString: return string_to_number(as_string(v)->units());
    case abi::kTagObject: {
      const Result<Value> p = object_to_primitive(as_object(v), PrimitiveHint::kNumber);
      if (!p) return std::unexpected(Thrown{});
      // The second call takes one of the primitive cases, relying on object_to_primitive not to
      // give an object back.
      return to_number(*p);
    }
    // Undefined becomes NaN, whereas null above becomes 0.
    default: return as_double(abi::kCanonicalNaN);
  }
}

Result<std::int32_t> to_int32(Value v) {
  if (is_int(v)) return as_int(v);
  const Result<double> d = to_number(v);
  if (!d) return std::unexpected(Thrown{});
  // ToInt32 wraps modulo 2^32 instead of clamping, so 4294967295.0 gives -1.
  return double_to_int32(*d);
}

bool to_boolean(Value v) {
  if (is_double(v)) {
    const double d = as_double(v);
    // d == d fails for NaN alone, so NaN, 0 and -0 are false and other doubles are true.
    return d == d && d != 0;
  }
  switch (abi::tag_of(v)) {
    case abi::kTagInt: return as_int(v) != 0;
    case abi::kTagBoolean: return as_boolean(v);
    // Only the length counts: "0" and "false" are both true.
    case abi::kTagString: return as_string(v)->length != 0;
    case abi::kTagObject: return true;
    default: return false;
  }
}

Result<AsString*> to_string(Value v) {
  if (is_double(v)) {
    char buf[kNumberTextMax];
    return ascii_string(buf, format_number(as_double(v), buf));
  }
  switch (abi::tag_of(v)) {
    case abi::kTagInt: {
      const std::int32_t i = as_int(v);
      // Single digits reuse the strings kept in names(), so 7 allocates nothing while 10 builds a
      // new string.
      if (i >= 0 && i <= 9) return names().digits[i];
      char buf[kIntTextMax];
      return ascii_string(buf, format_int(i, buf));
    }
    case abi::kTagBoolean: return as_boolean(v) ? names().true_text : names().false_text;
    case abi::kTagNull: return names().null_text;
    case abi::kTagString: return as_string(v);
    case abi::kTagObject: {
      const Result<Value> p = object_to_primitive(as_object(v), PrimitiveHint::kString);
      if (!p) return std::unexpected(Thrown{});
      return to_string(*p);
    }
    default: return names().undefined_text;
  }
}

Result<Value> to_primitive(Value v, PrimitiveHint hint) {
  if (!is_object(v)) return v;
  return object_to_primitive(as_object(v), hint);
}

Result<Value> coerce(Value v, CoercionKind kind) {
  switch (kind) {
    case CoercionKind::kInt: {
      const Result<std::int32_t> i = to_int32(v);
      if (!i) return std::unexpected(Thrown{});
      return abi::box_int(*i);
    }
    case CoercionKind::kUint: {
      const Result<std::int32_t> i = to_int32(v);
      if (!i) return std::unexpected(Thrown{});
      // The unsigned result is the same 32 bits read again: -1 becomes 4294967295.
      return abi::box_uint(static_cast<std::uint32_t>(*i));
    }
    case CoercionKind::kNumber: {
      if (is_double(v)) return v;
      const Result<double> d = to_number(v);
      if (!d) return std::unexpected(Thrown{});
      return abi::box_number(*d);
    }
    case CoercionKind::kBoolean: return abi::box_boolean(to_boolean(v));
    case CoercionKind::kString: return coerce_to_string(v);
    // Only undefined is changed, to null. Whether the value belongs to the class is not tested
    // here.
    case CoercionKind::kClass: return abi::is_undefined(v) ? abi::kNull : v;
    default: return v;
  }
}

Result<Value> coerce_to_string(Value v) {
  // Differs from to_string, which turns null into the text "null"; here a null stays a null Value.
  if (abi::is_nullish(v)) return abi::kNull;
  const Result<AsString*> s = to_string(v);
  if (!s) return std::unexpected(Thrown{});
  return string_value(*s);
}

bool strict_equals(Value a, Value b) {
  // Two closures of the same method are equal when their receivers are, by these same rules.
  for (;;) {
    // Has to come before the comparison of words: int 1 and double 1.0 are equal although stored
    // differently, and NaN is unequal to itself although its word is the same.
    if (is_number(a) && is_number(b)) return number_of(a) == number_of(b);
    if (a == b) return true;
    if (is_string(a) && is_string(b)) return equal_units(as_string(a), as_string(b));
    if (!is_object(a) || !is_object(b)) return false;
    const AsObject* x = as_object(a);
    const AsObject* y = as_object(b);
    if (x->kind != ObjectKind::kFunction || y->kind != ObjectKind::kFunction) return false;
    const FunctionPayload& f = x->payload.function;
    const FunctionPayload& g = y->payload.function;
    // Functions that are not both bound are equal only when they are the same object, which the
    // word comparison above has already settled.
    if (!f.bound || !g.bound || !f.method.same_method(g.method)) return false;
    a = f.receiver;
    b = g.receiver;
  }
}

EqualityResult loose_equals(Value a, Value b) {
  a = normalise(a);
  b = normalise(b);
  const auto answer = [](bool t) { return t ? EqualityResult::kTrue : EqualityResult::kFalse; };
  // Each round either decides or removes a Boolean or an object, so this ends.
  for (;;) {
    // Null and undefined equal each other and nothing else, so null == 0 is false and no
    // conversion is tried.
    if (abi::is_nullish(a)) return answer(abi::is_nullish(b));
    if (abi::is_nullish(b)) return EqualityResult::kFalse;
    if (is_number(a) && is_number(b)) return answer(number_of(a) == number_of(b));
    if (type_class(a) == type_class(b)) return answer(strict_equals(a, b));
    if (is_boolean(a)) {
      // For true == "1", a becomes 1 here, and the next round converts "1" to 1 and answers true.
      a = abi::box_int(as_boolean(a) ? 1 : 0);
      continue;
    }
    if (is_boolean(b)) {
      b = abi::box_int(as_boolean(b) ? 1 : 0);
      continue;
    }
    if (is_number(a) && is_string(b)) {
      const Result<double> d = to_number(b);
      if (!d) return EqualityResult::kThrew;
      return answer(number_of(a) == *d);
    }
    if (is_string(a) && is_number(b)) {
      const Result<double> d = to_number(a);
      if (!d) return EqualityResult::kThrew;
      return answer(*d == number_of(b));
    }
    if (is_object(a) && (is_number(b) || is_string(b))) {
      const Result<Value> p = object_to_primitive(as_object(a), PrimitiveHint::kNone);
      if (!p) return EqualityResult::kThrew;
      // The primitive goes into another round. If it is null or undefined, that round answers
      // false, because b is a number or a string.
      a = normalise(*p);
      continue;
    }
    if (is_object(b) && (is_number(a) || is_string(a))) {
      const Result<Value> p = object_to_primitive(as_object(b), PrimitiveHint::kNone);
      if (!p) return EqualityResult::kThrew;
      b = normalise(*p);
      continue;
    }
    return EqualityResult::kFalse;
  }
}

// Follows to_string case by case, but takes an object's text from object_to_text, so composing an
// error message does not start script that could throw in turn.
std::string value_to_text(Value v) {
  if (is_double(v)) return number_to_string(as_double(v));
  switch (abi::tag_of(v)) {
    case abi::kTagInt: return int_to_decimal(as_int(v));
    case abi::kTagBoolean: return as_boolean(v) ? "true" : "false";
    case abi::kTagNull: return "null";
    case abi::kTagString: return to_utf8(as_string(v));
    case abi::kTagObject: return object_to_text(as_object(v));
    default: return "undefined";
  }
}

}  // namespace orv::object
