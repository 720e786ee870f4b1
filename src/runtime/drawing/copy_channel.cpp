/*
 * Copies one 8-bit channel of a source rectangle into a channel of the receiver, working on
 * straight colour although the planes hold premultiplied pixels. After reading and clipping its
 * arguments, the native either queues a job on the destination plane or copies at once through a
 * byte buffer. The queue is used when source and receiver differ, asynchronous pixels are enabled,
 * and the destination is large or either plane has pending work. Both routes finish by touching
 * the unclipped destination rectangle.
 */
#include "runtime/drawing/copy_channel.h"

#include <algorithm>
#include <vector>

#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/source_rect_args.h"
#include "runtime/drawing/copy_rows.h"
#include "runtime/drawing/library_pixels.h"
#include "runtime/flash/geom.h"
#include "runtime/memory/global_alloc.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/render/saturate.h"
#include "runtime/render/work_queue.h"

namespace orv::drawing {

namespace {

using abi::Value;

// A destination above this size is queued even on idle planes: 400 x 250 = 100000 pixels is
// queued, 333 x 300 = 99900 is not.
constexpr std::uint64_t kAsyncPixels = 99999;

abi::NativeResult threw() { return object::native_threw(); }
abi::NativeResult done() { return object::native_value(abi::kUndefined); }

std::int32_t sat32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// A missing argument reads as 0, which is no valid channel. A false return means the conversion
// threw.
bool int_arg(const Value* argv, std::uint64_t argc, std::uint64_t k, std::int32_t& out) {
  out = 0;
  if (k >= argc) return true;
  const Result<std::int32_t> r = object::to_int32(argv[k]);
  if (!r) return false;
  out = *r;
  return true;
}

// Half-open offsets from the rectangle's origin, valid for both bitmaps: add sx or sy for the
// source, dx or dy for the destination.
struct Region {
  std::int64_t lo_x, hi_x, lo_y, hi_y;
  bool empty() const { return lo_x >= hi_x || lo_y >= hi_y; }
};

// Ends the call: a destination channel of alpha on an opaque receiver changes nothing.
bool alpha_onto_opaque(const BitmapStore& d, std::int32_t dst_shift) { return dst_shift == 24 && d.transparent == 0; }

// The sums are made in 64 bits and clamped, so a huge width cannot wrap to a negative edge.
void touch_unclipped(BitmapStore& d, std::int32_t dx, std::int32_t dy, std::int32_t sw, std::int32_t sh) {
  touch_pixels(d, {dx, dy, sat32(std::int64_t{dx} + sw), sat32(std::int64_t{dy} + sh)});
}

}  // namespace

// Only single channels are accepted; a combination such as 3 gives -1.
std::int32_t channel_shift(std::int32_t channel) noexcept {
  switch (channel) {
    case 1: return 16;
    case 2: return 8;
    case 4: return 0;
    case 8: return 24;
    default: return -1;
  }
}

abi::NativeResult bitmap_data_copy_channel(Value receiver, const Value* argv, std::uint64_t argc) {
  SourceRectArgs args;
  if (!read_source_rect_args(argv, argc, args)) return threw();
  const Value source = args.source;
  std::int32_t src_channel = 0, dst_channel = 0;
  if (!int_arg(argv, argc, 3, src_channel) || !int_arg(argv, argc, 4, dst_channel)) return threw();
  const std::int32_t dst_shift = channel_shift(dst_channel);
  // A bad destination channel ends the call before either bitmap is checked. A bad source channel
  // is acted on later, after both have been checked, so a disposed bitmap can still throw then.
  if (dst_shift < 0) return done();
  const std::int32_t src_shift = channel_shift(src_channel);

  const std::int32_t sx = render::sat_trunc_i32(args.rect[0]), sy = render::sat_trunc_i32(args.rect[1]);
  const std::int32_t sw = render::sat_trunc_i32(args.rect[2]), sh = render::sat_trunc_i32(args.rect[3]);
  const std::int32_t dx = render::sat_trunc_i32(args.point[0]), dy = render::sat_trunc_i32(args.point[1]);

  const Result<BitmapStore*> dr = expect_bitmap_data(receiver);
  if (!dr) return threw();
  BitmapStore& d = **dr;
  const bool same = bitmap_store_of(source) == &d;
  // With sx = -2, dx = 3, sw = 10, a source 5 wide and a destination 100 wide, lo_x is 2 and hi_x
  // is min(10, 7, 97) = 7: source columns 0 to 4 go to destination 5 to 9.
  const auto region = [&](const BitmapStore& s) {
    return Region{std::max<std::int64_t>({0, -std::int64_t{sx}, -std::int64_t{dx}}),
                  std::min<std::int64_t>({sw, std::int64_t{s.width} - sx, std::int64_t{d.width} - dx}),
                  std::max<std::int64_t>({0, -std::int64_t{sy}, -std::int64_t{dy}}),
                  std::min<std::int64_t>({sh, std::int64_t{s.height} - sy, std::int64_t{d.height} - dy})};
  };

  // A copy onto itself never takes this route, since it has to read its old pixels from a buffer.
  if (!same && render::async_pixels_enabled()) {
    const Result<BitmapStore*> sr = ready_bitmap_data(source);
    if (!sr) return threw();
    if (!ready_bitmap_settled(receiver)) return threw();
    if (src_shift < 0 || alpha_onto_opaque(d, dst_shift)) return done();
    BitmapStore& s = **sr;
    // With work pending on either plane even a small copy is queued, which keeps it in order
    // without waiting here.
    if (std::uint64_t{d.width} * d.height > kAsyncPixels || render::plane_has_pending_work(d.plane.pending) ||
        render::plane_has_pending_work(s.plane.pending)) {
      ensure_library_pixels(d);
      ensure_library_pixels(s);
      const Region g = region(s);
      if (!g.empty()) {
        ChannelCopy c;
        c.x0 = static_cast<std::int32_t>(dx + g.lo_x);
        c.x1 = static_cast<std::int32_t>(dx + g.hi_x);
        c.y0 = static_cast<std::int32_t>(dy + g.lo_y);
        c.y1 = static_cast<std::int32_t>(dy + g.hi_y);
        // Added to a destination coordinate, these offsets give the source coordinate.
        c.sx_off = static_cast<std::int32_t>(std::int64_t{sx} - dx);
        c.sy_off = static_cast<std::int32_t>(std::int64_t{sy} - dy);
        c.src_shift = static_cast<std::uint32_t>(src_shift);
        c.dst_shift = static_cast<std::uint32_t>(dst_shift);
        const render::PlaneRef ref{&s.plane, s.width, s.height};
        const auto cost = static_cast<std::uint64_t>(g.hi_x - g.lo_x) * static_cast<std::uint64_t>(g.hi_y - g.lo_y);
        // The job captures c by value because it may run after this call has returned.
        render::queue_batch_op(d.plane, d.width, d.height, std::span<const render::PlaneRef>(&ref, 1), cost, true,
                               [c](const render::BandView& band, std::span<const render::PlaneView> sources) {
                                 copy_channel_band_job(band, sources, c);
                               });
      }
      // Reached for an empty region too, so a copy that is clipped away still touches the bitmap.
      touch_unclipped(d, dx, dy, sw, sh);
      return done();
    }
  }

  // In place, through a buffer of the source bytes, so a copy onto itself reads the old pixels.
  if (!ready_bitmap_settled(receiver)) return threw();
  if (src_shift < 0) {
    if (!expect_bitmap_data(source)) return threw();
    return done();
  }
  if (alpha_onto_opaque(d, dst_shift)) return done();
  const Result<BitmapStore*> sr = ready_bitmap_settled(source);
  if (!sr) return threw();
  BitmapStore& s = **sr;
  const Region g = region(s);
  if (!g.empty()) {
    // The region is not empty, so both sizes are positive and the casts cannot wrap.
    const auto cols = static_cast<std::size_t>(g.hi_x - g.lo_x), rows = static_cast<std::size_t>(g.hi_y - g.lo_y);
    ensure_library_pixels(s);
    render::wait_plane_idle(s.plane);
    const memory::RegionScopePause pause;
    std::vector<std::uint8_t> bytes(cols * rows);
    for (std::size_t j = 0; j < rows; ++j) {
      const std::uint32_t* row = s.plane.v.data() +
                                 static_cast<std::uint64_t>(sy + g.lo_y + static_cast<std::int64_t>(j)) * s.width +
                                 static_cast<std::uint64_t>(sx + g.lo_x);
      for (std::size_t i = 0; i < cols; ++i) {
        // The channel is taken after un-premultiplying, so a translucent pixel gives its straight
        // colour. The shift brings the channel to the low byte and the cast drops the rest.
        bytes[j * cols + i] = static_cast<std::uint8_t>(unpremultiply_argb(row[i]) >> src_shift);
      }
    }
    // From here on only the buffer is read, so writing the destination cannot disturb the source
    // bytes, even when both are one bitmap.
    if (!ready_bitmap_settled(receiver)) return threw();
    ensure_library_pixels(d);
    render::wait_plane_idle(d.plane);
    // Clears just the channel being replaced: for green, shift 8, the mask is 0xFFFF00FF.
    const std::uint32_t keep = ~(0xFFu << dst_shift);
    for (std::size_t j = 0; j < rows; ++j) {
      std::uint32_t* row = d.plane.v.data() +
                           static_cast<std::uint64_t>(dy + g.lo_y + static_cast<std::int64_t>(j)) * d.width +
                           static_cast<std::uint64_t>(dx + g.lo_x);
      for (std::size_t i = 0; i < cols; ++i) {
        // The old pixel is made straight, one byte is replaced, and stored_color turns it back
        // into this bitmap's stored form. A pixel with alpha 0 reads as 0, so giving it alpha
        // yields black.
        const std::uint32_t straight = unpremultiply_argb(row[i]);
        row[i] = stored_color(d, (straight & keep) | std::uint32_t{bytes[j * cols + i]} << dst_shift);
      }
    }
  }
  touch_unclipped(d, dx, dy, sw, sh);
  return done();
}

}  // namespace orv::drawing
