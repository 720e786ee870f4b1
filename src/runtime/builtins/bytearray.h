#pragma once

// The ByteArray payload's shared routines (ByteArray and FileStream): the receiver check and
// reading and writing at the position in the current byte order.

#include <cstdint>
#include <span>

#include "abi/value.h"
#include "runtime/object/byte_array_data.h"
#include "runtime/object/thrown.h"

namespace orv::builtins {

// The payload of a ByteArray object; anything else raises TypeError #1034.
object::Result<object::ByteArrayData*> as_byte_array(abi::Value v);

// The n bytes at the position, which then advances; EOFError #2030 (position unchanged) when
// fewer are left. The span lives until the next change of the buffer.
object::Result<std::span<const std::uint8_t>> byte_array_read(object::ByteArrayData& d, std::uint64_t n);

// Copies the bytes to the position (growing with zeros first) and advances it; growth past the
// longest a ByteArray may be raises RangeError #2006 and writes nothing.
object::Result<void> byte_array_write(object::ByteArrayData& d, std::span<const std::uint8_t> bytes);

// Sets the length: zeros appended or the tail cut, the position at most the new length.
object::Result<void> byte_array_set_length(object::ByteArrayData& d, std::uint64_t n);

}  // namespace orv::builtins
