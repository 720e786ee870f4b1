#pragma once

// Natives that return a constant or their receiver and ignore their arguments, bound to every
// member that needs no more.

#include <cstdint>

#include "abi/value.h"

namespace orv::builtins {

using abi::NativeResult;
using abi::Value;

NativeResult native_false(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult native_true(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult native_undefined(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult native_null(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult native_int_zero(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult native_number_zero(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult native_number_one(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult native_empty_string(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult native_empty_array(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult native_return_this(Value receiver, const Value* argv, std::uint64_t argc);

}  // namespace orv::builtins
