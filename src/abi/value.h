#pragma once

// The 64-bit Value word shared by translated code and the runtime. The top 16 bits are the tag:
// every word below 0xFFF9 << 48 is a double stored as its own bits; the tags above it hold ints,
// Booleans, undefined, null, strings and objects. Translated code builds and tests the same bit
// patterns as immediates, so nothing here may change without a new module format version.

#include <bit>
#include <cstdint>

namespace orv::abi {

using Value = std::uint64_t;

inline constexpr unsigned kTagShift = 48;
inline constexpr Value kPayloadMask = 0x0000FFFFFFFFFFFFull;

inline constexpr std::uint16_t kTagInt = 0xFFF9;
inline constexpr std::uint16_t kTagBoolean = 0xFFFA;
inline constexpr std::uint16_t kTagUndefined = 0xFFFB;
inline constexpr std::uint16_t kTagNull = 0xFFFC;
inline constexpr std::uint16_t kTagString = 0xFFFD;
inline constexpr std::uint16_t kTagObject = 0xFFFE;
inline constexpr std::uint16_t kTagMarker = 0xFFFF;

inline constexpr Value kIntBase = Value{kTagInt} << kTagShift;          // also the int 0
inline constexpr Value kBooleanBase = Value{kTagBoolean} << kTagShift;  // also false
inline constexpr Value kStringBase = Value{kTagString} << kTagShift;
inline constexpr Value kObjectBase = Value{kTagObject} << kTagShift;

inline constexpr Value kUndefined = 0xFFFB000000000000ull;
inline constexpr Value kNull = 0xFFFC000000000000ull;
inline constexpr Value kTrue = 0xFFFA000000000001ull;
inline constexpr Value kFalse = 0xFFFA000000000000ull;
inline constexpr Value kIntZero = 0xFFF9000000000000ull;
inline constexpr Value kCanonicalNaN = 0x7FF8000000000000ull;

// Returned instead of a Value while an ActionScript exception is pending; also the "not filled"
// word of lookup cache cells. Never a Value.
inline constexpr Value kExceptionMarker = 0xFFFF00000000000Eull;
// In rt_add's left operand only: a string Value with this bit set hands the string over. The
// caller holds the only reference to it and drops it for the result, so a string that the
// runtime made by concatenation may be appended to in place.
inline constexpr Value kHandOverBit = 1;

constexpr std::uint16_t tag_of(Value v) { return static_cast<std::uint16_t>(v >> kTagShift); }

// Whole-word comparisons, as translated code does them.
constexpr bool is_double(Value v) { return v < kIntBase; }
constexpr bool is_number(Value v) { return v < kBooleanBase; }
constexpr bool is_int(Value v) { return tag_of(v) == kTagInt; }
constexpr bool is_boolean(Value v) { return tag_of(v) == kTagBoolean; }
constexpr bool is_undefined(Value v) { return v == kUndefined; }
constexpr bool is_null(Value v) { return v == kNull; }
constexpr bool is_nullish(Value v) { return v == kUndefined || v == kNull; }
constexpr bool is_string(Value v) { return tag_of(v) == kTagString; }
constexpr bool is_object(Value v) { return tag_of(v) == kTagObject; }

// A computed double as a Value: NaNs whose bits reach into the tag range become the canonical NaN.
constexpr Value box_number(double d) {
  const Value bits = std::bit_cast<Value>(d);
  return bits < kIntBase ? bits : kCanonicalNaN;
}
// For words already known to be doubles.
constexpr double as_double(Value v) { return std::bit_cast<double>(v); }

constexpr Value box_int(std::int32_t i) { return kIntBase | static_cast<std::uint32_t>(i); }
constexpr std::int32_t as_int(Value v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// A uint below 2^31 is an int; larger ones are doubles.
constexpr Value box_uint(std::uint32_t u) {
  return u < 0x80000000u ? box_int(static_cast<std::int32_t>(u)) : box_number(static_cast<double>(u));
}

constexpr Value box_boolean(bool b) { return kBooleanBase | static_cast<Value>(b); }
constexpr bool as_boolean(Value v) { return (v & 1) != 0; }

// Both numeric forms as a double (ints exactly).
constexpr double number_of(Value v) {
  return is_int(v) ? static_cast<double>(as_int(v)) : as_double(v);
}

// Pointer payloads: the low 48 bits, sign-extended from bit 47 when read back.
inline Value box_pointer(std::uint16_t tag, const void* p) {
  return (Value{tag} << kTagShift) | (reinterpret_cast<std::uintptr_t>(p) & kPayloadMask);
}
constexpr std::uintptr_t pointer_bits(Value v) {
  return static_cast<std::uintptr_t>(static_cast<std::int64_t>(v << 16) >> 16);
}
template <typename T>
T* as_pointer(Value v) {
  return reinterpret_cast<T*>(pointer_bits(v));
}

// What natives and runtime operations that can throw return. threw bit 0 set: an exception is
// pending and value carries nothing. Conversions return the same shape with their payload
// (a double's bits, an int32, an address) in the second word.
struct NativeResult {
  std::uint64_t threw;
  Value value;
};
static_assert(sizeof(NativeResult) == 16);

// The result of loose equality: false, true, or a conversion threw.
enum class EqualityResult : std::uint8_t { kFalse = 0, kTrue = 1, kThrew = 2 };

// The enforcement of a declared type, for slots, parameters, locals and Vector elements.
enum class CoercionKind : std::uint8_t {
  kAny = 0,
  kInt = 1,
  kUint = 2,
  kNumber = 3,
  kBoolean = 4,
  kString = 5,  // undefined and null become null
  kClass = 6,   // undefined becomes null
};

// Every translated method: (scope environment, receiver, argument count, argument pointer).
using TranslatedFn = Value (*)(std::uint64_t env, Value receiver, std::uint64_t argc, const Value* argv);
// Every native: (receiver, argument pointer, argument count); note the order differs.
using NativeFn = NativeResult (*)(Value receiver, const Value* argv, std::uint64_t argc);

static_assert(is_double(0x7FF8000000000000ull) && is_double(0xFFF8000000000000ull));
static_assert(!is_double(kIntZero) && is_number(kIntZero) && !is_number(kFalse));
static_assert(box_int(-1) == 0xFFF90000FFFFFFFFull);
static_assert(box_number(std::bit_cast<double>(0xFFFF000000000001ull)) == kCanonicalNaN);
static_assert(box_number(std::bit_cast<double>(0xFFF8000000000000ull)) == 0xFFF8000000000000ull);
static_assert(tag_of(kExceptionMarker) == kTagMarker);

}  // namespace orv::abi
