#pragma once

// Conversions between Values with ActionScript's rules: ToNumber, ToInt32, ToBoolean, ToString,
// ToPrimitive, coercion by CoercionKind, strict and loose equality, concatenation and the text
// of a value in runtime messages. Only the script thread calls these; the ones that can run
// ActionScript (everything that reaches ToPrimitive of an object) report a throw as Thrown.

#include <cstdint>
#include <string>

#include "abi/value.h"
#include "runtime/object/thrown.h"

namespace orv::object {

using abi::CoercionKind;
using abi::EqualityResult;
using abi::Value;

struct AsObject;
struct AsString;

enum class PrimitiveHint : std::uint8_t { kNone = 0, kNumber = 1, kString = 2 };

Result<double> to_number(Value v);
Result<std::int32_t> to_int32(Value v);
bool to_boolean(Value v);  // never throws, calls nothing
Result<AsString*> to_string(Value v);
Result<Value> to_primitive(Value v, PrimitiveHint hint);
// ToPrimitive of an object (ValueOf and toString lookups, Array and Vector joins).
Result<Value> object_to_primitive(AsObject* o, PrimitiveHint hint);

Result<Value> coerce(Value v, CoercionKind kind);
// undefined and null give null; anything else its string Value.
Result<Value> coerce_to_string(Value v);

bool strict_equals(Value a, Value b);  // never throws
EqualityResult loose_equals(Value a, Value b);

// a's units then b's; an empty side gives the other without a new string.
AsString* concat_strings(AsString* a, AsString* b);

// The text of a value inside runtime messages; never calls ActionScript.
std::string value_to_text(Value v);
std::string object_to_text(const AsObject* o);

}  // namespace orv::object
