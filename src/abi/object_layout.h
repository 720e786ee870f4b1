#pragma once

// Byte offsets of the object record fields that translated code reads directly: the class word
// (compared with a site's key), the slot array, the slot count, the ObjectKind word and, for
// Arrays and Vectors, the element pointer and element count. The runtime's AsObject checks its
// own layout against these with static_asserts.

#include <cstddef>
#include <cstdint>

namespace orv::abi {

enum class ObjectKind : std::uint32_t {
  kPlain = 0,
  kArray = 1,
  kVector = 2,
  kFunction = 3,
  kClassObject = 4,
  kActivation = 5,  // activation or catch scope
  kGlobal = 6,
  kScopeNode = 7,
  kError = 8,  // made by the runtime; Errors built by ActionScript are kPlain
  kByteArray = 9,
  kHost = 10,
};
inline constexpr std::uint32_t kObjectKindCount = 11;

inline constexpr std::size_t kObjectSize = 128;
inline constexpr std::size_t kObjectAlign = 64;
inline constexpr std::size_t kPayloadWords = 7;

inline constexpr std::size_t kObjectClassOffset = 0;
inline constexpr std::size_t kObjectSlotsOffset = 8;
inline constexpr std::size_t kObjectSlotCountOffset = 16;
inline constexpr std::size_t kObjectKindOffset = 24;  // 32-bit
inline constexpr std::size_t kObjectPayloadOffset = 32;
inline constexpr std::size_t kObjectDynamicOffset = kObjectPayloadOffset + 8 * kPayloadWords;
inline constexpr std::size_t kObjectMarkOffset = kObjectDynamicOffset + 8;

// Array and Vector payload: the element vector (capacity, pointer, length), then for Vectors the
// fixed flag and element kind.
inline constexpr std::size_t kElementCapacityOffset = kObjectPayloadOffset;
inline constexpr std::size_t kElementPointerOffset = kObjectPayloadOffset + 8;
inline constexpr std::size_t kElementLengthOffset = kObjectPayloadOffset + 16;
inline constexpr std::size_t kVectorFixedOffset = kObjectPayloadOffset + 24;
inline constexpr std::size_t kVectorElementKindOffset = kObjectPayloadOffset + 32;

static_assert(kObjectDynamicOffset == 88);
static_assert(kObjectMarkOffset == 96);
static_assert(kObjectMarkOffset < kObjectSize);
static_assert(kObjectSize % kObjectAlign == 0);

}  // namespace orv::abi
