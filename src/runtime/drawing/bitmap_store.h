#pragma once

// The native payload of a BitmapData object: its premultiplied pixels (0xAARRGGBB, row-major,
// stride = width) with their pending pixel-thread work, and what the rest of the program keeps
// about them: the version stamp every cache compares, dirty rectangles for partial uploads,
// the clear-tile map, the regions that show drawn display objects, and the slots of the
// high-resolution copy and the recorded operations.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "abi/value.h"
#include "runtime/drawing/recorded_ops.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/host_data.h"
#include "runtime/object/object.h"
#include "runtime/render/plane_batch.h"
#include "runtime/render/unpremultiply.h"

namespace orv::memory {
class MarkStack;
}  // namespace orv::memory

namespace orv::drawing {

using abi::Value;
using object::Result;

// End-exclusive, signed 32-bit.
struct PixelRect {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const noexcept { return x0 >= x1 || y0 >= y1; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// A region of the bitmap that shows a drawn display object.
struct SourceRegion {
  PixelRect rect;
  double pivot_x = 0, pivot_y = 0;
  std::uint64_t source = 0;  // the drawn object's identity
  double angle = 0;
};

// The high-resolution copy; made by the drawing paths that enlarge.
struct HiBacking {
  render::PlaneBuffer plane;
  std::optional<std::vector<std::uint8_t>> clear_tiles;
  double scale_x = 1, scale_y = 1;
  std::uint32_t width = 0, height = 0;
};

inline constexpr std::size_t kMaxDirtyRects = 24;

struct BitmapStore {
  static constexpr object::TypeIdentity kTypeIdentity{0x6f72762e64726177ull, 0x2e62697464617461ull};

  BitmapStore() = default;
  BitmapStore(const BitmapStore&) = delete;
  BitmapStore& operator=(const BitmapStore&) = delete;
  ~BitmapStore();
  // Marks the sources and alpha bitmaps of the recorded copies.
  void trace(memory::MarkStack& stack) const;

  render::PlaneBuffer plane;  // its pending work travels with it
  std::vector<SourceRegion> source_regions;
  std::vector<PixelRect> dirty_rects;  // at most kMaxDirtyRects, relative to dirty_base
  // One byte per 32 x 32 tile, row-major: 1 = every pixel of the tile is 0.
  std::optional<std::vector<std::uint8_t>> clear_tiles;
  std::uint64_t version = 0;
  std::unique_ptr<HiBacking> hi;
  std::uint64_t bounds_version = 0;
  std::unique_ptr<RecordedOps> recorded;
  std::uint64_t settle_epoch = 0;
  std::uint64_t dirty_base = 0;  // 0: no dirty tracking
  std::uint64_t fill_version = 0;
  std::optional<PixelRect> content_bounds;
  std::optional<std::uint16_t> library_id;
  std::uint32_t width = 0, height = 0;
  std::uint8_t transparent = 1;
  std::uint8_t disposed = 0;
  std::uint8_t locked = 0;
  std::uint8_t lazy = 0;
  std::uint8_t in_settle_list = 0;
  // The pixel bytes this store added to the held counter.
  std::uint64_t held_bytes = 0;
};

// --- counters

// Pixel bytes made since the last collection, and its reset.
std::uint64_t bitmap_bytes_made();
void reset_bitmap_bytes_made();
// Pixel bytes of live, undisposed bitmaps.
std::uint64_t bitmap_bytes_held();
// Bumped whenever a bitmap's source regions are added or dropped.
std::uint64_t region_changes();
void bump_region_changes();

// --- creation and destruction

// The BitmapData allocator: an empty transparent 0 x 0 store.
void new_bitmap_data_payload(object::ObjectKind* kind, object::ObjectPayload* payload, const object::AsClass* cls,
                             std::uint64_t argc);
// Gives the store w x h pixels of colour (premultiplied; opaque bitmaps get alpha 255).
void init_bitmap_data(BitmapStore& s, std::uint32_t w, std::uint32_t h, bool transparent, std::uint32_t color);
// Counts pixels a store was given: made since the last collection, and held.
void note_pixels_made(BitmapStore& s, std::uint64_t pixels);
// Lowers the held count by pixels the store no longer has (its copy dropped).
void note_pixels_dropped(BitmapStore& s, std::uint64_t pixels);
// Frees the pixels (after the jobs that use them), the copy and the lists; lowers the held count.
void drop_bitmap_pixels(BitmapStore& s);

std::uint32_t premultiply_argb(std::uint32_t c) noexcept;
// The colour-storing rule: alpha forced on an opaque bitmap, then premultiplied.
inline std::uint32_t stored_color(const BitmapStore& s, std::uint32_t c) noexcept {
  return premultiply_argb(s.transparent != 0 ? c : (c | 0xFF000000u));
}
// The colour-reading rule: straight colour, alpha as stored; alpha 0 reads 0.
inline std::uint32_t unpremultiply_argb(std::uint32_t p) noexcept {
  const std::uint32_t a = p >> 24;
  if (a == 255) return p;
  if (a == 0) return 0;
  using render::unpremultiply_channel;
  return a << 24 | unpremultiply_channel((p >> 16) & 0xFF, a) << 16 | unpremultiply_channel((p >> 8) & 0xFF, a) << 8 |
         unpremultiply_channel(p & 0xFF, a);
}

// --- stamps and change tracking

// After a direct write of the rectangle.
void touch_pixels(BitmapStore& s, PixelRect r);
// After a change no rectangle describes.
void invalidate_bitmap(BitmapStore& s);
void add_dirty_rect(BitmapStore& s, PixelRect r);
// Before writing r: drops the source regions that overlap it.
void drop_overlapped_regions(BitmapStore& s, PixelRect r);
void clear_source_regions(BitmapStore& s);
// Unmarks the clear tiles r touches (clamped to the bitmap).
void unmark_clear_tiles(BitmapStore& s, PixelRect r);
// Brings a lazy store's pixels up to date; returns at once for a store that is not lazy.
void realize_bitmap(BitmapStore& s);

// --- coercion entries

// The store of a live BitmapData; TypeError #1009, TypeError #1034, ArgumentError #2015.
Result<BitmapStore*> expect_bitmap_data(Value v);
// The entry of natives that read pixels: open work handed on, then realised.
Result<BitmapStore*> ready_bitmap_data(Value v);
// ready_bitmap_data, then the settle check.
Result<BitmapStore*> ready_bitmap_settled(Value v);
// Never throws: none for anything but a live BitmapData.
BitmapStore* realized_bitmap_if_live(Value v);
BitmapStore* is_live_bitmap(Value v);
// The store of any BitmapData, disposed or not; null for anything else.
BitmapStore* bitmap_store_of(Value v);

// Fills the BitmapData entries of the display probes, the Collector and the memory report.
void install_bitmap_store_hooks();

}  // namespace orv::drawing
