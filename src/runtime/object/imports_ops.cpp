// Entries of arithmetic, conversions, comparisons, typeof and type tests.

#include <algorithm>
#include <cmath>

#include "runtime/object/classes.h"
#include "runtime/object/conv.h"
#include "runtime/object/imports.h"
#include "runtime/object/imports_common.h"
#include "runtime/object/names.h"
#include "runtime/object/props.h"
#include "runtime/object/string_building.h"
#include "runtime/object/strings.h"

namespace orv::object::imports {
namespace {

// Both words must already be strings; add_slow, the only caller, tests them first.
Word concat_words(Value a, Value b) { return string_value(concat_strings(as_string(a), as_string(b))); }

// Strings and everything that needs conversions, kept out of line so the number path stays a leaf.
[[gnu::noinline]] Word add_slow(Value left, Value right) {
  // A left string with the hand-over bit set goes to append_handed_over instead of concat_strings.
  // The bit is masked off before the word is used as a string.
  if (abi::is_string(left) && (left & abi::kHandOverBit) != 0) {
    // The left operand is a string, so the right one is converted and appended.
    AsString* a = as_string(left & ~abi::kHandOverBit);
    if (abi::is_string(right)) return string_value(append_handed_over(a, as_string(right)));
    // The append waits until the right operand is fully converted, so a throw on the way leaves
    // the left string as it was.
    const Result<Value> b = to_primitive(right, PrimitiveHint::kNone);
    if (!b) return abi::kExceptionMarker;
    const Result<AsString*> sb = to_string(*b);
    if (!sb) return abi::kExceptionMarker;
    return string_value(append_handed_over(a, *sb));
  }
  if (abi::is_string(left) && abi::is_string(right)) return concat_words(left, right);
  // Both operands become primitives, left first, before either is tested for being a string,
  // because an object may turn into one: 1 plus an object whose primitive is "x" gives "1x".
  const Result<Value> a = to_primitive(left, PrimitiveHint::kNone);
  if (!a) return abi::kExceptionMarker;
  const Result<Value> b = to_primitive(right, PrimitiveHint::kNone);
  if (!b) return abi::kExceptionMarker;
  if (abi::is_string(*a) || abi::is_string(*b)) {
    const Result<AsString*> sa = to_string(*a);
    if (!sa) return abi::kExceptionMarker;
    const Result<AsString*> sb = to_string(*b);
    if (!sb) return abi::kExceptionMarker;
    return string_value(concat_strings(*sa, *sb));
  }
  // Reached only when neither primitive is a string, so this is a numeric sum: true + 2 gives 3.
  const Result<double> na = to_number(*a);
  if (!na) return abi::kExceptionMarker;
  const Result<double> nb = to_number(*b);
  if (!nb) return abi::kExceptionMarker;
  return abi::box_number(*na + *nb);
}

// 2 when unordered, else whether a < b.
Word compare_numbers(double a, double b) {
  // NaN needs its own answer because a < b is false for it, which would read as "a is at least b".
  // With 2 kept apart, a caller may take 0 to mean a >= b.
  if (std::isnan(a) || std::isnan(b)) return 2;
  return a < b ? 1 : 0;
}

// By UTF-16 code units; a proper prefix is less.
Word compare_strings(const AsString* a, const AsString* b) { return a->units() < b->units() ? 1 : 0; }

// The class a type-test operand names, after raising #1041 when it names none.
const AsClass* class_operand(Value type) {
  const AsClass* cls = class_of_class_object(type);
  // The error is left pending for the caller, which must return the exception marker when it gets
  // null.
  if (cls == nullptr) raise(ErrorText::kRightSideNotClass);
  return cls;
}

// The class of a type multiname: none for the any type (index 0); a throw gives no value.
Result<AsClass*> class_of_multiname(Word index) {
  // The check sees the whole word, and the narrowing to 32 bits comes after it: cut first,
  // 0x100000000 would become 0 and pass for the any type.
  if (index != 0 && multiname_at(index) == nullptr) {
    raise_bad_index("type multiname", index);
    return std::unexpected(Thrown{});
  }
  return resolve_class(static_cast<std::uint32_t>(index));
}

}  // namespace

extern "C" {

// Two numbers are added here without any conversion or call to add_slow, and this path cannot
// throw. Everything else, strings included, goes to add_slow.
Word rt_add(Word left, Word right) {
  if (abi::is_number(left) && abi::is_number(right)) return abi::box_number(abi::number_of(left) + abi::number_of(right));
  return add_slow(left, right);
}

Word rt_to_number(Word value) {
  const Result<double> d = to_number(value);
  return d ? abi::box_number(*d) : abi::kExceptionMarker;
}

Word rt_to_int(Word value) {
  // An int is returned as the same word, with no conversion.
  if (abi::is_int(value)) return value;
  const Result<std::int32_t> i = to_int32(value);
  return i ? abi::box_int(*i) : abi::kExceptionMarker;
}

// The answer is a bare 1 or 0, not a boxed boolean, as in the equality and less-than entries. The
// type tests below return boxed booleans instead.
Word rt_to_boolean(Word value) { return to_boolean(value) ? 1 : 0; }

Word rt_to_string(Word value) {
  const Result<AsString*> s = to_string(value);
  return s ? string_value(*s) : abi::kExceptionMarker;
}

Word rt_coerce_string(Word value) { return word_of(coerce_to_string(value)); }

// The clamp keeps a large kind from being cut down to a valid one: 0x102 becomes 0xFF, where its
// low byte alone would be kind 2.
Word rt_coerce(Word value, Word kind) {
  // Kinds past the byte range leave the value as it is, like the unknown kinds within it.
  const auto k = static_cast<CoercionKind>(std::min<Word>(kind, 0xFF));
  return word_of(coerce(value, k));
}

// A value that passes comes back unchanged, so the result can stand in for the operand.
Word rt_check_not_null(Word value) {
  if (!abi::is_nullish(value)) return value;
  raise(ErrorText::kNullReference);
  return abi::kExceptionMarker;
}

// No conversion happens here: an operand that is not a number counts as NaN and makes the result
// NaN. fmod gives the result the sign of the dividend, so -7 by 3 is -1, and a zero divisor gives
// NaN.
Word rt_modulo(Word dividend, Word divisor) {
  const double nan = abi::as_double(abi::kCanonicalNaN);
  const double a = abi::is_number(dividend) ? abi::number_of(dividend) : nan;
  const double b = abi::is_number(divisor) ? abi::number_of(divisor) : nan;
  return abi::box_number(std::fmod(a, b));
}

Word rt_equals(Word left, Word right) {
  switch (loose_equals(left, right)) {
    case EqualityResult::kTrue: return 1;
    case EqualityResult::kFalse: return 0;
    // Whatever is neither true nor false is reported as a throw, so the result is 1, 0 or the
    // exception marker.
    default: return abi::kExceptionMarker;
  }
}

Word rt_strict_equals(Word left, Word right) { return strict_equals(left, right) ? 1 : 0; }

// Gives 1, 0 or 2 as compare_numbers does, or the exception marker. The left operand is converted
// before the right, so its throw is the one reported.
Word rt_less_than(Word left, Word right) {
  if (abi::is_number(left) && abi::is_number(right)) return compare_numbers(abi::number_of(left), abi::number_of(right));
  const Result<Value> a = to_primitive(left, PrimitiveHint::kNumber);
  if (!a) return abi::kExceptionMarker;
  const Result<Value> b = to_primitive(right, PrimitiveHint::kNumber);
  if (!b) return abi::kExceptionMarker;
  // Text order applies only when both primitives are strings: "10" is less than "9" by code units,
  // but "10" against the number 9 is compared as 10 and 9 and is not less.
  if (abi::is_string(*a) && abi::is_string(*b)) return compare_strings(as_string(*a), as_string(*b));
  const Result<double> na = to_number(*a);
  if (!na) return abi::kExceptionMarker;
  const Result<double> nb = to_number(*b);
  if (!nb) return abi::kExceptionMarker;
  return compare_numbers(*na, *nb);
}

Word rt_typeof(Word value) {
  const CommonNames& n = names();
  // The default stands for null and for every object that is not a function, since no branch below
  // changes it for them.
  const AsString* text = n.object;
  if (abi::is_number(value)) {
    text = n.number;
  } else if (abi::is_boolean(value)) {
    text = n.boolean;
  } else if (abi::is_undefined(value)) {
    text = n.undefined_text;
  } else if (abi::is_string(value)) {
    text = n.string;
  } else if (abi::is_object(value) && as_object(value)->kind == abi::ObjectKind::kFunction) {
    text = n.function;
  }
  return string_value(text);
}

// Unlike rt_is_type, a right side that is not a class gives false instead of an error, and a
// primitive on the left is false whatever the class.
Word rt_instance_of(Word value, Word type) {
  const AsClass* cls = class_of_class_object(type);
  return abi::box_boolean(abi::is_object(value) && cls != nullptr && value_is_type(value, cls));
}

Word rt_is_type_index(Word value, Word multiname) {
  const Result<AsClass*> cls = class_of_multiname(multiname);
  if (!cls) return abi::kExceptionMarker;
  // *cls is null for the any type, so value_is_type must accept a null class; the same holds in
  // rt_as_type_index.
  return abi::box_boolean(value_is_type(value, *cls));
}

Word rt_is_type(Word value, Word type) {
  const AsClass* cls = class_operand(type);
  if (cls == nullptr) return abi::kExceptionMarker;
  return abi::box_boolean(value_is_type(value, cls));
}

Word rt_as_type_index(Word value, Word multiname) {
  const Result<AsClass*> cls = class_of_multiname(multiname);
  if (!cls) return abi::kExceptionMarker;
  // A match returns the value itself, with no conversion; a mismatch is null, not an error.
  return value_is_type(value, *cls) ? value : abi::kNull;
}

Word rt_as_type(Word value, Word type) {
  const AsClass* cls = class_operand(type);
  if (cls == nullptr) return abi::kExceptionMarker;
  return value_is_type(value, cls) ? value : abi::kNull;
}

}  // extern "C"

}  // namespace orv::object::imports
