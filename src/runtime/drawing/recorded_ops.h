#pragma once

// The recorded description of a lazy canvas: a base colour followed by fills and copies in the
// order they were made. The GPU sprite batches and the native fast paths read these records
// as they are, so the field order and widths are fixed.

#include <atomic>
#include <cstdint>
#include <vector>

#include "abi/value.h"

namespace orv::drawing {

inline constexpr std::int64_t kRecordedCopy = 0;
inline constexpr std::int64_t kRecordedAlphaCopy = 1;
inline constexpr std::int64_t kRecordedFill = 2;
// A batch entry that copies nothing.
inline constexpr std::int64_t kRecordedNothing = -1;

struct RecordedCopy {
  abi::Value alpha;  // the null Value for a plain copy
  std::int32_t alpha_x, alpha_y;
  abi::Value source;
  std::uint64_t source_version;
  std::uint64_t alpha_version;  // 0 for a plain copy, or an alpha bitmap that was not live
  std::int32_t x, y, width, height;  // the source rectangle, clipped
  std::int32_t dest_x, dest_y;
  std::uint8_t blend;
};

struct RecordedFill {
  std::int32_t x0, y0;
  std::int32_t x1, y1;  // end exclusive
  std::uint32_t colour;  // premultiplied
};

struct RecordedOp {
  std::int64_t kind = kRecordedFill;
  union {
    RecordedCopy copy;
    RecordedFill fill;
  };
  RecordedOp() noexcept : fill{} {}
  static RecordedOp make_fill(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                              std::uint32_t colour) noexcept {
    RecordedOp op;
    op.fill = {x0, y0, x1, y1, colour};
    return op;
  }
  static RecordedOp make_copy(const RecordedCopy& c, bool with_alpha) noexcept {
    RecordedOp op;
    op.kind = with_alpha ? kRecordedAlphaCopy : kRecordedCopy;
    op.copy = c;
    return op;
  }
};

struct RecordedOps {
  std::vector<RecordedOp> ops;
  std::uint64_t serial = 0;
  std::uint64_t generation = 0;  // the thread's frame number when the list was begun
  std::uint32_t base_colour = 0;  // premultiplied
};

// A list may take another op while it holds at most this many.
inline constexpr std::size_t kMaxRecordedOps = 65535;
// ... and while the frame number is at most its generation plus this.
inline constexpr std::uint64_t kRecordedFrames = 8;

// The next list serial: 1, 2, 3, ...
std::uint64_t next_recorded_serial() noexcept;

}  // namespace orv::drawing
