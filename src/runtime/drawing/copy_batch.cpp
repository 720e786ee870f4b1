/*
 * Turns copy requests into clipped records without touching pixels, then joins such plans into one
 * list. batch_copy_pixels works in request order and stops at the first request it cannot plan;
 * append_planned_ops gives each plan its own slots so that workers can fill them in parallel. That
 * relies on each plan's count being exactly its number of non-empty ops. The scaled index table is
 * separate and maps destination positions to source indices.
 */
#include "runtime/drawing/copy_batch.h"

#include <algorithm>
#include <cmath>

#include "runtime/render/pool.h"
#include "runtime/render/saturate.h"

namespace orv::drawing {

namespace {

using abi::Value;

std::int32_t sat32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// A store a planned copy may read: live, not the destination, not lazy, not the stop value.
const BitmapStore* readable(abi::Value v, const BitmapStore& dest, abi::Value stop) {
  if (v == stop) return nullptr;
  const BitmapStore* s = bitmap_store_of(v);
  if (s == nullptr || s->disposed != 0 || s == &dest || s->lazy != 0) return nullptr;
  return s;
}

// Keeps first-use order without duplicates. The last entry is checked first because neighbouring
// requests tend to share a store.
inline void note_store(std::vector<BitmapStore*>& stores, BitmapStore* s) {
  if (!stores.empty() && stores.back() == s) return;
  if (std::find(stores.begin(), stores.end(), s) == stores.end()) stores.push_back(s);
}

}  // namespace

std::size_t batch_copy_pixels(CopyPlan& result, const BitmapStore& dest, abi::Value stop,
                              std::span<const CopyRecord> requests, std::vector<CopyOp>& reused) {
  // The plan takes over the emptied vector with its capacity, and the caller gets the old ops back
  // uncleared until the next call.
  reused.clear();
  result.ops.swap(reused);
  result.stores.clear();
  result.count = 0;
  result.complete = 1;
  const auto dw = static_cast<std::int64_t>(dest.width), dh = static_cast<std::int64_t>(dest.height);
  result.ops.reserve(requests.size());
  // Requests mostly read one sheet after another: the last lookup is kept.
  Value last_source = abi::kUndefined;
  const BitmapStore* last_store = nullptr;
  for (const CopyRecord& q : requests) {
    // The null test forces a lookup for the first request even when its source is itself
    // undefined.
    if (q.source != last_source || last_store == nullptr) {
      last_source = q.source;
      last_store = readable(q.source, dest, stop);
    }
    const BitmapStore* src = last_store;
    const bool with_alpha = !abi::is_nullish(q.alpha);
    const BitmapStore* a = with_alpha ? readable(q.alpha, dest, stop) : nullptr;
    // Ops planned before this request stay in the result; complete = 0 tells the caller that the
    // rest are missing.
    if (src == nullptr || (with_alpha && a == nullptr)) {
      result.complete = 0;
      break;
    }
    const std::int64_t x = render::sat_trunc_i32(q.rect_x), y = render::sat_trunc_i32(q.rect_y);
    const std::int64_t w = render::sat_trunc_i32(q.rect_width), h = render::sat_trunc_i32(q.rect_height);
    const std::int64_t dx = render::sat_trunc_i32(q.dest_x), dy = render::sat_trunc_i32(q.dest_y);
    const std::int64_t ax = render::sat_trunc_i32(q.alpha_x), ay = render::sat_trunc_i32(q.alpha_y);
    // The cut is what must be skipped at the left and top so that neither bitmap is read or
    // written at a negative position. With x = -3, dx = 5, w = 10, a source 20 wide and a
    // destination 100 wide, cut_x is 3 and cw is min(10, 23, 95) - 3 = 7: source 0 to 6 goes to
    // destination 8 to 14.
    const std::int64_t cut_x = std::max<std::int64_t>({0, -x, -dx}), cut_y = std::max<std::int64_t>({0, -y, -dy});
    const std::int64_t cw = std::min<std::int64_t>({w, std::int64_t{src->width} - x, dw - dx}) - cut_x;
    const std::int64_t ch = std::min<std::int64_t>({h, std::int64_t{src->height} - y, dh - dy}) - cut_y;
    const bool copies = cw > 0 && ch > 0;
    CopyOp& e = result.ops.emplace_back();
    RecordedCopy& c = e.op.copy;
    c.alpha = with_alpha ? q.alpha : abi::kNull;
    c.alpha_x = sat32(ax + cut_x);
    c.alpha_y = sat32(ay + cut_y);
    c.source = q.source;
    c.source_version = src->version;
    c.alpha_version = a != nullptr ? a->version : 0;
    c.x = sat32(x + cut_x);
    c.y = sat32(y + cut_y);
    c.width = copies ? static_cast<std::int32_t>(cw) : 0;
    c.height = copies ? static_cast<std::int32_t>(ch) : 0;
    c.dest_x = sat32(dx + cut_x);
    c.dest_y = sat32(dy + cut_y);
    // An alpha bitmap can make pixels translucent even when the source is opaque.
    c.blend = (with_alpha || src->transparent != 0) ? 1 : 0;
    // An empty copy still gets an op, so ops stay parallel to the requests, but it is left out of
    // count.
    e.op.kind = !copies ? kRecordedNothing : with_alpha ? kRecordedAlphaCopy : kRecordedCopy;
    e.source = const_cast<BitmapStore*>(src);
    e.alpha = const_cast<BitmapStore*>(a);
    // The dirty rectangle is cut to the destination only, not to the source, so it can be larger
    // than the copied area, and inverted when the request lies off the canvas.
    e.x0 = sat32(std::max<std::int64_t>(dx, 0));
    e.y0 = sat32(std::max<std::int64_t>(dy, 0));
    e.x1 = sat32(std::min(dx + w, dw));
    e.y1 = sat32(std::min(dy + h, dh));
    if (copies) {
      ++result.count;
      note_store(result.stores, e.source);
      if (e.alpha != nullptr) note_store(result.stores, e.alpha);
    }
  }
  return result.ops.size();
}

void append_planned_ops(RecordedOps& list, std::span<const CopyPlan> plans) {
  std::vector<std::size_t> offsets(plans.size());
  std::size_t total = list.ops.size();
  // Running offsets: counts 3, 0 and 2 on a list of 10 give offsets 10, 13 and 13 and a final size
  // of 15.
  for (std::size_t k = 0; k < plans.size(); ++k) {
    offsets[k] = total;
    total += plans[k].count;
  }
  // Resized before the pointer is taken, so no worker can see the storage move.
  list.ops.resize(total);
  RecordedOp* out = list.ops.data();
  const auto body = [&](std::uint64_t k) {
    RecordedOp* at = out + offsets[k];
    for (const CopyOp& e : plans[k].ops) {
      if (e.op.kind != kRecordedNothing) *at++ = e.op;
    }
  };
  render::par_for_each(plans.size(), body);
}

// Samples at pixel centres and returns one entry per position, invalid ones included, so entry k
// belongs to first + k. With scale 2, offset 0 and source_scale 1, d = 3 gives u = 1.75 and index
// 1.
std::vector<IndexEntry> scaled_index_table(std::int64_t first, std::int64_t end, double scale, double offset,
                                           double extent, double source_scale, std::uint32_t size) {
  std::vector<IndexEntry> table;
  if (end <= first || size == 0) return table;
  table.reserve(static_cast<std::size_t>(end - first));
  for (std::int64_t d = first; d < end; ++d) {
    const double u = (static_cast<double>(d) + 0.5) / scale + offset;
    IndexEntry e;
    if (u >= 0 && u < extent) {
      e.valid = 1;
      const double t = std::trunc(std::max(0.0, u * source_scale));
      // Compared as doubles before the cast, so a large value is clamped instead of overflowing;
      // size 0 has already returned, so size - 1 cannot wrap.
      e.index = t >= static_cast<double>(size - 1) ? size - 1 : static_cast<std::uint32_t>(t);
    }
    table.push_back(e);
  }
  return table;
}

}  // namespace orv::drawing
