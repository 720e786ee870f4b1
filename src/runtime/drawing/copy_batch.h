#pragma once

// Batches of copy requests from the native fast paths: each request planned into the record a
// lazy canvas keeps (safe on RenderPool workers, it only reads), the gathering of planned
// batches into a list, and the index tables of scaled copies.

#include <cstdint>
#include <span>
#include <vector>

#include "abi/value.h"
#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/recorded_ops.h"

namespace orv::drawing {

// One copyPixels call of a fast path, with mergeAlpha.
struct CopyRecord {
  double rect_x = 0, rect_y = 0, rect_width = 0, rect_height = 0;
  double dest_x = 0, dest_y = 0;
  double alpha_x = 0, alpha_y = 0;
  abi::Value source = abi::kUndefined;
  abi::Value alpha = abi::kNull;  // undefined or null for none
};

// One planned copy: the record the destination's list takes, what it reads, and its dirty
// rectangle.
struct CopyOp {
  RecordedOp op;  // kind kRecordedNothing when it copies nothing
  BitmapStore* source = nullptr;
  BitmapStore* alpha = nullptr;
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct CopyPlan {
  std::vector<CopyOp> ops;
  std::vector<BitmapStore*> stores;  // the distinct stores the non-empty ops read
  std::uint64_t count = 0;           // non-empty ops
  std::uint8_t complete = 0;         // every request was planned
};

// Plans requests in order; stops (incomplete) at the first whose source or alpha bitmap is not
// a live BitmapData, is the destination, is lazy, or is `stop`. `reused` is cleared and handed
// to the plan as its op vector (the plan's old vector comes back in it). Returns the ops made.
std::size_t batch_copy_pixels(CopyPlan& result, const BitmapStore& dest, abi::Value stop,
                              std::span<const CopyRecord> requests, std::vector<CopyOp>& reused);

// Appends the non-empty ops of the plans, in order, to a list: one RenderPool index per plan,
// each writing at its plan's offset.
void append_planned_ops(RecordedOps& list, std::span<const CopyPlan> plans);

// Index table entry of a scaled copy.
struct IndexEntry {
  std::uint32_t valid = 0;
  std::uint32_t index = 0;
};
// For d in [first, end): u = (d + 0.5) / scale + offset, valid when 0 <= u < extent, index
// min(trunc(max(0, u * source_scale)), size - 1).
std::vector<IndexEntry> scaled_index_table(std::int64_t first, std::int64_t end, double scale, double offset,
                                           double extent, double source_scale, std::uint32_t size);

}  // namespace orv::drawing
