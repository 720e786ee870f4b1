#pragma once

// Sorting of Arrays and Vectors: one quicksort whose exact step order fixes where equal elements
// end up, instantiated per record type and comparator, and the natives built on it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "abi/value.h"

namespace orv::builtins {

using abi::NativeResult;
using abi::Value;

inline constexpr std::uint32_t kCaseInsensitive = 1;
inline constexpr std::uint32_t kDescending = 2;
inline constexpr std::uint32_t kUniqueSort = 4;
inline constexpr std::uint32_t kReturnIndexedArray = 8;
inline constexpr std::uint32_t kNumeric = 16;

struct SortRecord {
  std::uint32_t index;  // position in the snapshot
  Value element;
};

struct KeyRecord {
  std::uint64_t key;
  std::uint32_t index;
};

// The unsigned key that orders numbers by value, then NaN, then undefined elements (last also
// when descending, where NaN comes first and numbers run from largest to smallest).
std::uint64_t numeric_sort_key(bool undefined_element, double v, bool descending);

// Keys ascending as unsigned integers; an equal pair clears all_distinct.
void sort_by_keys(KeyRecord* records, std::size_t count, bool& all_distinct);
// Moves to record 0 the record sort_by_keys would put first, ties included; the rest is unordered.
void sort_targets(KeyRecord* records, std::size_t count);

// The one-unit lower-case form used by CASEINSENSITIVE; surrogates and units whose lower-case
// form is longer stay as they are.
char16_t fold_unit(char16_t c);
// Unit by unit as unsigned; a proper prefix sorts first. -1, 0 or 1.
int compare_units(std::u16string_view a, std::u16string_view b, bool fold);

NativeResult array_sort(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult array_sort_on(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult vector_sort(Value receiver, const Value* argv, std::uint64_t argc);

}  // namespace orv::builtins
