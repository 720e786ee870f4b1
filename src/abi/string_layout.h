#pragma once

// Byte offsets of the string record and shared-buffer header fields that translated code touches
// when it appends one code unit in place (a String local built by `s += String.fromCharCode(c)`).
// The runtime's AsString and its shared buffer check their own layout against these with
// static_asserts.

#include <cstddef>

namespace orv::abi {

// The string record: the units pointer, the length in units, then one byte each for the mark,
// the atom flag, the shared-buffer flag, the index-name state and the fresh flag, then the
// remembered atom.
inline constexpr std::size_t kStringDataOffset = 0;
inline constexpr std::size_t kStringLengthOffset = 8;
inline constexpr std::size_t kStringInternedOffset = 17;      // 8-bit
inline constexpr std::size_t kStringSharedBufferOffset = 18;  // 8-bit
inline constexpr std::size_t kStringFreshOffset = 20;         // 8-bit
inline constexpr std::size_t kStringAtomOffset = 24;

// A shared buffer's header, just below its first unit: the records made and released over it,
// its capacity and the units written, each 64-bit.
inline constexpr std::size_t kSharedBufferCapacityOffset = 16;
inline constexpr std::size_t kSharedBufferUsedOffset = 24;
inline constexpr std::size_t kSharedBufferHeaderBytes = 32;

}  // namespace orv::abi
