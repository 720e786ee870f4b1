#pragma once

// The payload of a ByteArray (ObjectKind 9): its bytes, position, open-file slot and byte order.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orv::object {

// The file a FileStream has open: its native path and whether the mode writes.
struct OpenFileRecord {
  std::string path;
  bool writable = false;
};

struct ByteArrayData {
  std::vector<std::uint8_t> bytes;
  std::uint32_t position = 0;
  std::unique_ptr<OpenFileRecord> open_file;  // FileStream only; empty for a plain ByteArray
  std::uint8_t little_endian = 0;  // 0: big-endian, ByteArray's default
};

// The longest a ByteArray may grow by an element write; a longer one raises RangeError.
inline constexpr std::uint64_t kByteArrayMaxLength = std::uint64_t{1} << 30;

}  // namespace orv::object
