/*
 * Keeps each bitmap's pixel plane consistent with the records derived from it: version, dirty
 * rectangles, clear tiles, source regions, high-resolution copy and byte counts. Script values are
 * resolved to a store by the lookups near the end, which first flush queued pixel work so that
 * callers see its results. Code that changes pixels then reports through touch_pixels for one
 * rectangle or invalidate_bitmap for the whole plane, and both move the version that cached
 * results are compared with. init_bitmap_data rebuilds a store in place, and drop_bitmap_pixels
 * releases its buffers.
 */
#include "runtime/drawing/bitmap_store.h"

#include <algorithm>
#include <new>

#include "runtime/drawing/hi_backing.h"
#include "runtime/drawing/lazy_ops.h"
#include "runtime/drawing/library_pixels.h"
#include "runtime/drawing/pixel_ops.h"
#include "runtime/drawing/version.h"
#include "runtime/flash/display_content.h"
#include "runtime/flash/frame_hooks.h"
#include "runtime/flash/installer.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/memory/global_alloc.h"
#include "runtime/object/object.h"
#include "runtime/startup/mem_report.h"

namespace orv::drawing {

namespace {

// Running total since the last reset; drops never lower it, unlike the held count below. Relaxed
// order is enough because these counters publish no other data.
std::atomic<std::uint64_t> g_bytes_made{0};
std::atomic<std::uint64_t> g_bytes_held{0};
std::atomic<std::uint64_t> g_region_changes{0};

// Widens before subtracting so that far-apart edges cannot overflow. The edges must be in order,
// since a negative side would turn into a huge unsigned number.
std::uint64_t area(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  return static_cast<std::uint64_t>(std::int64_t{x1} - x0) * static_cast<std::uint64_t>(std::int64_t{y1} - y0);
}

// A rectangle wholly outside comes back inverted, not as zeros: x from 120 to 130 on a 100-wide
// bitmap gives x0 = 120, x1 = 100. Users of the result therefore test empty() before looping or
// measuring.
PixelRect clamped(const BitmapStore& s, PixelRect r) {
  const auto w = static_cast<std::int32_t>(s.width), h = static_cast<std::int32_t>(s.height);
  return {std::max(r.x0, 0), std::max(r.y0, 0), std::min(r.x1, w), std::min(r.y1, h)};
}

// Right and bottom edges are exclusive, so 0..10 and 10..20 do not overlap.
bool overlaps(const PixelRect& a, const PixelRect& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

std::optional<flash::BitmapSize> probe_size(Value v) {
  const BitmapStore* s = bitmap_store_of(v);
  if (s == nullptr || s->disposed != 0) return std::nullopt;
  return flash::BitmapSize{static_cast<double>(s->width), static_cast<double>(s->height)};
}

std::optional<flash::BitmapPrint> probe_print(Value v) {
  BitmapStore* s = bitmap_store_of(v);
  if (s == nullptr || s->disposed != 0) return std::nullopt;
  ensure_library_pixels(*s);
  // The print carries raw pointers to the plane, so library pixels are filled in and pending
  // writers waited for before the version and addresses are read.
  render::wait_plane_writers(s->plane);
  flash::BitmapPrint p;
  p.store = s;
  p.version = s->version;
  p.width = s->width;
  p.height = s->height;
  p.transparent = s->transparent != 0;
  p.pixels = s->plane.v.data();
  p.pixel_length = s->plane.v.size();
  if (s->hi) p.high_resolution = flash::BitmapPlanePrint{s->hi->plane.v.data(), s->hi->width, s->hi->height};
  // Cached bounds count only if they were computed at the current version. Edges become position
  // and size: {2, 3, 10, 8} is passed on as {2, 3, 8, 5}.
  if (s->content_bounds && s->bounds_version == s->version) {
    const PixelRect& b = *s->content_bounds;
    p.content_bounds = std::array<std::int32_t, 4>{b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0};
  }
  return p;
}

bool census_figures(const object::AsObject* o, startup::BitmapFigures* out) {
  if (o->kind != object::ObjectKind::kHost) return false;
  const BitmapStore* s = o->payload.host.get<BitmapStore>();
  if (s == nullptr) return false;
  out->pixels = s->plane.v.size();
  out->width = s->width;
  out->height = s->height;
  out->disposed = s->disposed != 0;
  out->has_copy = s->hi != nullptr;
  if (s->hi) {
    out->copy_pixels = s->hi->plane.v.size();
    out->copy_width = s->hi->width;
    out->copy_height = s->hi->height;
  }
  // The pre-turned regions the sprite batches turn with.
  out->turns = s->source_regions.size();
  out->has_log = s->recorded != nullptr;
  out->log_length = s->recorded ? s->recorded->ops.size() : 0;
  return true;
}

}  // namespace

std::uint64_t bitmap_bytes_made() { return g_bytes_made.load(std::memory_order_relaxed); }
void reset_bitmap_bytes_made() { g_bytes_made.store(0, std::memory_order_relaxed); }
std::uint64_t bitmap_bytes_held() { return g_bytes_held.load(std::memory_order_relaxed); }
std::uint64_t region_changes() { return g_region_changes.load(std::memory_order_relaxed); }
void bump_region_changes() { g_region_changes.fetch_add(1, std::memory_order_relaxed); }

// Each pixel is 4 bytes. The store records its own share as well, so that dropping it later can
// give back what was added.
void note_pixels_made(BitmapStore& s, std::uint64_t pixels) {
  g_bytes_made.fetch_add(4 * pixels, std::memory_order_relaxed);
  g_bytes_held.fetch_add(4 * pixels, std::memory_order_relaxed);
  s.held_bytes += 4 * pixels;
}

void note_pixels_dropped(BitmapStore& s, std::uint64_t pixels) {
  // Capped at the store's own share, so the unsigned totals cannot wrap below zero.
  const std::uint64_t bytes = std::min(4 * pixels, s.held_bytes);
  g_bytes_held.fetch_sub(bytes, std::memory_order_relaxed);
  s.held_bytes -= bytes;
}

BitmapStore::~BitmapStore() {
  if (in_settle_list != 0) leave_settle_list(*this);
  // The regions vanish with the store, which counts as a change for anyone comparing
  // region_changes().
  if (!source_regions.empty()) bump_region_changes();
  drop_bitmap_pixels(*this);
}

// Leaves the size, version, dirty rectangles and source regions alone; a caller that keeps using
// the store must reset them, as init_bitmap_data does.
void drop_bitmap_pixels(BitmapStore& s) {
  // Queued operations hold raw pointers into the planes and to the store.
  if (pixel_ops_name(s)) flush_pixel_ops();
  render::release_pixel_buffer(std::move(s.plane));
  s.plane = render::PlaneBuffer{};
  drop_hi_backing(s);
  s.clear_tiles.reset();
  s.recorded.reset();
  // Zeroing the share afterwards makes a repeated call subtract nothing, as when the destructor
  // follows an earlier drop.
  g_bytes_held.fetch_sub(s.held_bytes, std::memory_order_relaxed);
  s.held_bytes = 0;
}

void new_bitmap_data_payload(object::ObjectKind* kind, object::ObjectPayload* payload, const object::AsClass*,
                             std::uint64_t) {
  const memory::RegionScopePause pause;  // freed with its object, maybe by a pixel job
  *kind = object::ObjectKind::kHost;
  payload->host = object::make_host_data<BitmapStore>();
  init_bitmap_data(*payload->host.get_mut<BitmapStore>(), 0, 0, true, 0);
}

// Adding 127 before dividing rounds to nearest. For 0x80FF0040, alpha is 128, 255 becomes 32767 /
// 255 = 128 and 64 becomes 8319 / 255 = 32, giving 0x80800020.
std::uint32_t premultiply_argb(std::uint32_t c) noexcept {
  const std::uint32_t a = c >> 24;
  if (a == 255) return c;
  const auto ch = [a](std::uint32_t v) { return (v * a + 127) / 255; };
  return a << 24 | ch((c >> 16) & 0xFF) << 16 | ch((c >> 8) & 0xFF) << 8 | ch(c & 0xFF);
}

void init_bitmap_data(BitmapStore& s, std::uint32_t w, std::uint32_t h, bool transparent, std::uint32_t color) {
  // Must come first: the last line merely zeroes the flag, which would leave the list holding a
  // store that no longer knows it is listed.
  if (s.in_settle_list != 0) leave_settle_list(s);
  drop_bitmap_pixels(s);
  if (!s.source_regions.empty()) bump_region_changes();
  s.source_regions.clear();
  s.dirty_rects.clear();
  s.transparent = transparent ? 1 : 0;
  const std::uint32_t c = stored_color(s, color);
  s.version = next_version();
  // Equal versions mark a plane that still holds one colour throughout; the next version change
  // ends the match.
  s.fill_version = s.version;
  // Multiplied in 64 bits, because 65536 x 65536 would wrap to 0 in 32.
  const std::uint64_t n = std::uint64_t{w} * h;
  const memory::RegionScopePause pause;
  s.plane = render::PlaneBuffer{render::PixelVector(n, c)};
  note_pixels_made(s, n);
  s.bounds_version = 0;
  s.settle_epoch = 0;
  // Zero means there is no base to list changes against, so add_dirty_rect ignores rectangles
  // until one is set.
  s.dirty_base = 0;
  s.content_bounds.reset();
  s.library_id.reset();
  s.width = w;
  s.height = h;
  s.disposed = s.locked = s.lazy = s.in_settle_list = 0;
}

void unmark_clear_tiles(BitmapStore& s, PixelRect r) {
  if (!s.clear_tiles) return;
  r = clamped(s, r);
  if (r.empty()) return;
  // Tiles are 32 pixels square and a partial last column counts: width 100 gives 4. The loops use
  // x1 - 1 because x1 is exclusive, so x from 30 to 64 touches tiles 0 and 1, not 2.
  const std::uint32_t tiles_x = (s.width + 31) >> 5;
  for (std::int32_t ty = r.y0 >> 5; ty <= (r.y1 - 1) >> 5; ++ty) {
    for (std::int32_t tx = r.x0 >> 5; tx <= (r.x1 - 1) >> 5; ++tx) {
      (*s.clear_tiles)[static_cast<std::size_t>(ty) * tiles_x + static_cast<std::size_t>(tx)] = 0;
    }
  }
}

void touch_pixels(BitmapStore& s, PixelRect r) {
  // Comes before the recorded operations are dropped, as a lazy bitmap may still depend on them.
  realize_bitmap(s);
  s.recorded.reset();
  s.version = next_version();
  unmark_clear_tiles(s, r);
  draw_resampled(s, r);
  add_dirty_rect(s, clamped(s, r));
}

// Clearing dirty_base makes the listed rectangles meaningless, so the list itself can stay.
// Clear-tile marks go for both planes, since any tile may have changed.
void invalidate_bitmap(BitmapStore& s) {
  s.recorded.reset();
  s.version = next_version();
  s.dirty_base = 0;
  s.clear_tiles.reset();
  if (s.hi) s.hi->clear_tiles.reset();
}

void add_dirty_rect(BitmapStore& s, PixelRect r) {
  if (r.empty() || s.dirty_base == 0) return;
  const std::uint64_t new_area = area(r.x0, r.y0, r.x1, r.y1);
  for (PixelRect& d : s.dirty_rects) {
    const PixelRect u{std::min(d.x0, r.x0), std::min(d.y0, r.y0), std::max(d.x1, r.x1), std::max(d.y1, r.y1)};
    // Merges when the joint box covers no more than the two areas added up. Two 10 x 10 squares
    // side by side give 200 against 200 and merge; with a gap of 10 between them the box is 300
    // and they stay apart.
    if (area(u.x0, u.y0, u.x1, u.y1) <= new_area + area(d.x0, d.y0, d.x1, d.y1)) {
      d = u;
      return;
    }
  }
  if (s.dirty_rects.size() < kMaxDirtyRects) {
    s.dirty_rects.push_back(r);
    return;
  }
  // With the list full, everything collapses into one bounding box: less precise, but no changed
  // pixel is lost.
  PixelRect box = r;
  for (const PixelRect& d : s.dirty_rects) {
    box = {std::min(box.x0, d.x0), std::min(box.y0, d.y0), std::max(box.x1, d.x1), std::max(box.y1, d.y1)};
  }
  s.dirty_rects.assign(1, box);
}

void drop_overlapped_regions(BitmapStore& s, PixelRect r) {
  const auto hit = [&r](const SourceRegion& g) { return overlaps(g.rect, r); };
  // Leaves the change counter alone when nothing would be removed.
  if (std::none_of(s.source_regions.begin(), s.source_regions.end(), hit)) return;
  bump_region_changes();
  std::erase_if(s.source_regions, hit);
}

void clear_source_regions(BitmapStore& s) {
  if (s.source_regions.empty()) return;
  s.source_regions.clear();
  bump_region_changes();
}

// Disposed stores are returned too, so callers check that themselves.
BitmapStore* bitmap_store_of(Value v) {
  if (!abi::is_object(v)) return nullptr;
  object::AsObject* o = object::as_object(v);
  return o->kind == object::ObjectKind::kHost ? o->payload.host.get_mut<BitmapStore>() : nullptr;
}

Result<BitmapStore*> expect_bitmap_data(Value v) {
  if (!abi::is_object(v)) return object::raise(object::ErrorText::kNullReference);
  BitmapStore* s = bitmap_store_of(v);
  if (s == nullptr) return object::raise(object::ErrorKind::kType, "Error #1034: Type Coercion failed: not a BitmapData.");
  if (s->disposed != 0) return object::raise(object::ErrorKind::kArgument, "Error #2015: Invalid BitmapData.");
  return s;
}

namespace {
void flush_pending_pixel_work() {
  if (render::has_open_batches()) render::submit_open_batches();
  if (auto f = flash::frame_hooks().flush_pixel_ops) f();
}
}  // namespace

Result<BitmapStore*> ready_bitmap_data(Value v) {
  // Flushes before the value is checked, so queued work runs even when the call ends in an error.
  flush_pending_pixel_work();
  Result<BitmapStore*> s = expect_bitmap_data(v);
  if (s) realize_bitmap(**s);
  return s;
}

Result<BitmapStore*> ready_bitmap_settled(Value v) {
  Result<BitmapStore*> s = ready_bitmap_data(v);
  if (s) settle_check(**s);
  return s;
}

// Reports a missing or disposed bitmap as nullptr instead of raising, and does not submit open
// batches as ready_bitmap_data does.
BitmapStore* realized_bitmap_if_live(Value v) {
  if (auto f = flash::frame_hooks().flush_pixel_ops) f();
  BitmapStore* s = bitmap_store_of(v);
  if (s == nullptr || s->disposed != 0) return nullptr;
  realize_bitmap(*s);
  return s;
}

// Does not realize the bitmap, so recorded operations may still be outstanding on the result.
BitmapStore* is_live_bitmap(Value v) {
  if (auto f = flash::frame_hooks().flush_pixel_ops) f();
  BitmapStore* s = bitmap_store_of(v);
  return s != nullptr && s->disposed == 0 ? s : nullptr;
}

void install_bitmap_store_hooks() {
  flash::DisplayContentProbes& p = flash::display_content_probes();
  p.bitmap_size = &probe_size;
  p.bitmap_print = &probe_print;
  memory::CollectHooks& c = memory::collect_hooks();
  c.pixel_bytes_made = &bitmap_bytes_made;
  c.reset_pixel_bytes_made = &reset_bitmap_bytes_made;
  // Static because the hook keeps its address after this function returns.
  static constexpr object::TypeIdentity kIdentity = BitmapStore::kTypeIdentity;
  c.bitmap_data_identity = &kIdentity;
  startup::MemReportHooks& m = startup::mem_report_hooks();
  m.bitmap_figures = &census_figures;
  m.counted_bitmap_bytes = &bitmap_bytes_held;
  flash::flash_hooks().new_bitmap_data_payload = &new_bitmap_data_payload;
  install_hi_backing_hooks();
}

}  // namespace orv::drawing
