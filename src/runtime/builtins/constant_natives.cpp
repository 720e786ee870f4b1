/*
 * Supplies shared natives whose answer needs no work, so many members can point at one function.
 * Their results begin with 0, the mark of a normal return, and none has a path that reports a
 * throw.
 */
#include "runtime/builtins/constant_natives.h"

#include "runtime/builtins/array_alloc.h"
#include "runtime/object/strings.h"

namespace orv::builtins {

NativeResult native_false(Value, const Value*, std::uint64_t) { return {0, abi::kFalse}; }
NativeResult native_true(Value, const Value*, std::uint64_t) { return {0, abi::kTrue}; }
NativeResult native_undefined(Value, const Value*, std::uint64_t) { return {0, abi::kUndefined}; }
NativeResult native_null(Value, const Value*, std::uint64_t) { return {0, abi::kNull}; }
NativeResult native_int_zero(Value, const Value*, std::uint64_t) { return {0, abi::kIntZero}; }
NativeResult native_number_zero(Value, const Value*, std::uint64_t) { return {0, abi::box_number(0.0)}; }
NativeResult native_number_one(Value, const Value*, std::uint64_t) { return {0, abi::box_number(1.0)}; }
NativeResult native_empty_string(Value, const Value*, std::uint64_t) {
  return {0, object::string_value(object::empty_string())};
}
// Calls new_array each time instead of keeping one array, so elements a script adds to one result
// stay out of the next.
NativeResult native_empty_array(Value, const Value*, std::uint64_t) {
  return {0, object::object_value(new_array(nullptr, 0))};
}
NativeResult native_return_this(Value receiver, const Value*, std::uint64_t) { return {0, receiver}; }

}  // namespace orv::builtins
