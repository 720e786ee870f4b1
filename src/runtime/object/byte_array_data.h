#pragma once

// The payload of a ByteArray (ObjectKind 9): its bytes, position and byte order.

#include <cstdint>
#include <vector>

namespace orv::object {

struct ByteArrayData {
  std::vector<std::uint8_t> bytes;
  std::uint32_t position = 0;
  std::uint8_t little_endian = 0;  // 0: big-endian, ByteArray's default
};

// The longest a ByteArray may grow by an element write; a longer one raises RangeError.
inline constexpr std::uint64_t kByteArrayMaxLength = std::uint64_t{1} << 30;

}  // namespace orv::object
