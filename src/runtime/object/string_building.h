#pragma once

// Concatenation in amortised linear time, so `s += t` in a loop does not copy the whole text on
// every append. A long enough result is put at the start of a buffer with spare room; a later
// concatenation whose left operand ends where the buffer's written units end appends the right
// operand in place, and the result shares the buffer. Strings stay immutable: each keeps its own
// length, and the units past it belong to later strings only.

#include <cstdint>

#include "runtime/object/strings.h"

namespace orv::object {

// Results shorter than this get a plain buffer of their own.
inline constexpr std::uint64_t kSharedBufferMinUnits = 32;

// Drops a string's reference to the shared buffer that starts at `units` (any thread: the
// Collector may free strings off the game thread).
void release_shared_buffer(char16_t* units);

// A concatenation whose left operand was handed over (abi::kHandOverBit): when `a` is still
// fresh (made by a concatenation and never returned as one of its operands) nothing else can
// read it, so `b` is appended to its own record and `a` is the result; otherwise a new string
// as concat_strings makes it.
AsString* append_handed_over(AsString* a, AsString* b);

// Bytes of the shared buffer a string lies in, header included; 0 for a plain string.
std::uint64_t shared_buffer_bytes(const AsString* s);

}  // namespace orv::object
