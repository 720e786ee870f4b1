#pragma once

// The natives of the Error classes.

#include <cstdint>

#include "abi/value.h"

namespace orv::builtins {

using abi::NativeResult;
using abi::Value;

// The classes called as functions: an Error of kind 0, 1 or 2 with ToString of the argument.
NativeResult call_error(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult call_type_error(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult call_range_error(Value receiver, const Value* argv, std::uint64_t argc);

NativeResult error_to_string(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult error_get_stack_trace(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult error_error_id(Value receiver, const Value* argv, std::uint64_t argc);

}  // namespace orv::builtins
