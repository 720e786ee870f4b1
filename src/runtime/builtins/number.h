#pragma once

// Number, int, uint and Boolean: the digit formatting behind toFixed, toExponential and
// toPrecision, the radix text of toString, and the call hooks of the four classes.

#include <cstdint>
#include <string>

#include "abi/value.h"

namespace orv::builtins {

using abi::NativeResult;
using abi::Value;

// Positional text with `digits` fraction digits, rounded on the exact value with ties away from
// zero; NaN, the infinities and magnitudes of 1e21 or more give the plain number text.
std::string format_fixed(double x, int digits);
// Exponent text ("1.23e+5") with `digits` digits after the point, correctly rounded, ties to even.
std::string format_exponential(double x, int digits);
// toPrecision's text for a precision of 1 to 21.
std::string format_precision(double x, int precision);
// The integer part of x in radix 2 to 36, lower-case digits; NaN and the infinities by name.
std::string format_radix(double x, int radix);

NativeResult call_number(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult call_int(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult call_uint(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult call_boolean(Value receiver, const Value* argv, std::uint64_t argc);

}  // namespace orv::builtins
