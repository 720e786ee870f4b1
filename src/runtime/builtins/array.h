#pragma once

// Array's natives and the element operations that sorting and Vector share with them.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "abi/value.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"
#include "runtime/object/thrown.h"

namespace orv::builtins {

using abi::NativeResult;
using abi::Value;
using object::ElementsPayload;
using object::Result;

// The element vector of an Array or a Vector; TypeError #1034 "not an Array." for anything else.
Result<ElementsPayload*> as_array(Value v);
// A snapshot of the elements as_array gives.
Result<std::vector<Value>> array_values_copy(Value v);

// The elements' texts with the separator between every two; undefined and null give nothing.
Result<object::AsString*> join_values(std::span<const Value> values, std::u16string_view separator);
Result<object::AsString*> array_join(Value v, std::string_view separator);

// ToUint32: an int gives its bits unsigned; else ToNumber, NaN and infinities 0, modulo 2^32.
Result<std::uint32_t> to_uint32(Value v);
// The argument (undefined when missing) as an index into 0..length.
Result<std::uint64_t> normalized_index(Value v, std::uint64_t length);

inline Value arg(const Value* argv, std::uint64_t argc, std::uint64_t i) {
  return i < argc ? argv[i] : abi::kUndefined;
}

// Storage: lengths past the cap raise "out of memory" and change nothing.
Result<void> set_length(ElementsPayload& e, std::uint64_t length, Value fill);
// Replaces e[start, start + count) by the items, growing once.
Result<void> replace_range(ElementsPayload& e, std::uint64_t start, std::uint64_t count, std::span<const Value> items);
// Takes over the values as the new element storage.
void assign_elements(ElementsPayload& e, std::span<const Value> values);

// indexOf (last false) and lastIndexOf (last true) over the receiver's elements.
NativeResult array_index_of(Value receiver, const Value* argv, std::uint64_t argc, bool last);

// map (results) or filter (kept elements) into out; callback is argv[0], thisObject argv[1].
enum class Collect : std::uint8_t { kMap, kFilter };
Result<void> iterate_collect(Value receiver, const Value* argv, std::uint64_t argc, Collect mode,
                             std::vector<Value>& out);

// Shared with Vector.
NativeResult array_every(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult array_some(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult array_for_each(Value receiver, const Value* argv, std::uint64_t argc);

}  // namespace orv::builtins
