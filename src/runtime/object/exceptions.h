#pragma once

// ActionScript exceptions without unwinding: the one PendingException slot, the Error objects
// the runtime makes, the raising path with its "[throw]" trace line, the native constructor of
// Error and the text of a thrown value in reports.

#include <array>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>

#include "abi/value.h"
#include "runtime/object/error_kind.h"
#include "runtime/object/error_texts.h"
#include "runtime/object/thrown.h"

namespace orv::object {

using abi::NativeResult;
using abi::Value;

struct AsClass;

struct PendingException {
  std::uint64_t flag = 0;  // bit 0: an exception is pending
  Value value = abi::kUndefined;
};

PendingException& pending_exception();
inline bool exception_pending() { return (pending_exception().flag & 1) != 0; }
// Stores v as the pending exception.
void raise_value(Value v);
// The pending value (undefined when none) and clears the flag.
Value take_exception();

// The classes of the ten kinds, filled by the builtins installer.
std::array<AsClass*, kErrorKindCount>& error_classes();

// The name of the native most recently entered; empty at start, never cleared.
void set_current_native(std::string_view name);
std::string_view current_native();

// An ObjectKind 8 object of the kind's class with `message`, `errorID` and `name`, in this order.
Value new_error(ErrorKind kind, std::string_view message);
// "Error #" and a run of digits that fits an int32 give that number; anything else 0.
std::int32_t error_id_of(std::string_view message);

// Trace line, new_error, then the pending slot; returns the Error.
Value throw_error(ErrorKind kind, std::string_view message);
Value throw_null_parameter(std::string_view parameter);

// throw_error with the text's kind and message, as a failed Result.
std::unexpected<Thrown> raise(ErrorKind kind, std::string_view message);
std::unexpected<Thrown> raise(ErrorText id, std::initializer_list<std::string_view> values = {});

inline NativeResult native_threw() { return {1, abi::kUndefined}; }
inline NativeResult native_value(Value v) { return {0, v}; }

// The text of a thrown value for reports. A conversion that throws leaves its exception pending.
std::string describe_thrown(Value v);

// The native constructor of Error and its subclasses.
NativeResult error_constructor(Value receiver, const Value* argv, std::uint64_t argc);

}  // namespace orv::object
