#pragma once

// Array objects: the payload allocator, the constructor and the class called as a function.

#include <cstdint>

#include "abi/value.h"
#include "runtime/object/classes.h"
#include "runtime/object/object.h"

namespace orv::builtins {

using abi::NativeResult;
using abi::Value;

// Elements beyond this many are refused with a RangeError instead of being allocated.
inline constexpr std::uint64_t kMaxElements = 100'000'000;

// The payload hook: ObjectKind 1 with no elements.
void alloc_array(object::ObjectKind* kind, object::ObjectPayload* payload, const object::AsClass* cls,
                 std::uint64_t argc);

// A new Array holding a copy of the values.
object::AsObject* new_array(const Value* values, std::uint64_t count);
object::AsObject* new_array_of_length(std::uint64_t length);  // undefined elements

// One number argument: that many undefined elements (RangeError #1005 unless a whole number in
// 0..4294967295); otherwise the arguments are the elements.
NativeResult array_construct(Value receiver, const Value* argv, std::uint64_t argc);
// new Array(...) with the same arguments.
NativeResult call_array(Value receiver, const Value* argv, std::uint64_t argc);

// Replaces the element storage of an Array or Vector object by `length` copies of `fill`.
void reset_elements(object::ElementsPayload& elements, std::uint64_t length, Value fill);

}  // namespace orv::builtins
