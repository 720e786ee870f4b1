#pragma once

// trace and getTimer, the global functions the first runs print and time with.

#include <cstdint>
#include <string>

#include "abi/value.h"

namespace orv::builtins {

using abi::NativeResult;
using abi::Value;

// "[trace] " and the arguments' texts joined by spaces, one line on stderr.
NativeResult native_trace(Value receiver, const Value* argv, std::uint64_t argc);
// Milliseconds: the frame clock when set, else the program clock; saturated to int32.
NativeResult native_get_timer(Value receiver, const Value* argv, std::uint64_t argc);

// The int getTimer gives for a time in milliseconds (truncated, saturated, NaN 0).
std::int32_t timer_value(double ms);

}  // namespace orv::builtins
