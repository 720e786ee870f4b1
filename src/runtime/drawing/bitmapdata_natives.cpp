/*
 * Implements the natives behind a script's BitmapData: construction, properties, single-pixel
 * access, fills, scrolling, cloning, disposal, bulk reads and colour transforms. A typical native
 * converts its arguments, resolves the receiver to its BitmapStore, clips or bounds-checks against
 * width and height, then works on the plane. Colours enter and leave as straight ARGB but are
 * stored premultiplied, so writes go through stored_color or premultiply_argb and reads through
 * unpremultiply_argb. Before the plane is touched, library pixels must be present and queued
 * pixel-thread work finished: writers for a read, all work for a write. A change ends by stamping
 * a new version, which is how caches notice it.
 */
#include "runtime/drawing/bitmapdata_natives.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "runtime/builtins/byte_array_alloc.h"
#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/hi_backing.h"
#include "runtime/drawing/lazy_ops.h"
#include "runtime/drawing/library_pixels.h"
#include "runtime/drawing/pixel_ops.h"
#include "runtime/drawing/version.h"
#include "runtime/flash/asset_library.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/frame_hooks.h"
#include "runtime/flash/geom.h"
#include "runtime/flash/installer.h"
#include "runtime/memory/global_alloc.h"
#include "runtime/object/byte_array_data.h"
#include "runtime/object/classes.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/object.h"
#include "runtime/render/fatal.h"
#include "runtime/render/plane_batch_ops.h"
#include "runtime/render/saturate.h"
#include "runtime/startup/switches.h"

namespace orv::drawing {

namespace {

using abi::Value;

NativeResult threw() { return object::native_threw(); }
NativeResult done() { return object::native_value(abi::kUndefined); }
NativeResult value(Value v) { return object::native_value(v); }

// ToInt32 of argument i (0 when missing); false when the conversion threw.
bool int_arg(const Value* argv, std::uint64_t argc, std::uint64_t i, std::int32_t& out) {
  out = 0;
  // A missing argument counts as a successful 0, so getPixel() without arguments reads the pixel
  // at (0, 0).
  if (i >= argc) return true;
  if (abi::is_int(argv[i])) {  // the common case, without a call
    out = abi::as_int(argv[i]);
    return true;
  }
  const Result<std::int32_t> r = object::to_int32(argv[i]);
  if (!r) return false;
  out = *r;
  return true;
}

// Converts from left to right and stops at the first throw, so the arguments after it are never
// converted.
template <std::size_t N>
bool int_args(const Value* argv, std::uint64_t argc, std::array<std::int32_t, N>& out) {
  for (std::size_t i = 0; i < N; ++i) {
    if (!int_arg(argv, argc, i, out[i])) return false;
  }
  return true;
}

std::uint32_t as_u32(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// A position's clamp to 32 bits for the end of a 1 x 1 rectangle.
std::int32_t next_coord(std::int32_t v) {
  // The sum is formed in 64 bits because 2147483647 + 1 overflows 32. At that value the end equals
  // the start, which makes an empty rectangle.
  return static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{v} + 1, 2147483647));
}

// A 0 x 0 store, such as a disposed one, contains no point, so callers that test this first never
// index its empty plane.
bool inside(const BitmapStore& s, std::int32_t x, std::int32_t y) {
  return x >= 0 && y >= 0 && as_u32(x) < s.width && as_u32(y) < s.height;
}

// The point must already have passed inside(). The product is formed in 64 bits; with width 100,
// (3, 2) gives 2 * 100 + 3 = 203.
std::uint64_t index_of(const BitmapStore& s, std::int32_t x, std::int32_t y) {
  return std::uint64_t{as_u32(y)} * s.width + as_u32(x);
}

// The rectangle argument's numbers; a null one throws #2007 with the parameter name.
bool rect_arg(const Value* argv, std::uint64_t argc, std::uint64_t i, std::array<double, 4>& out) {
  const flash::GeomNumbers<4> r = flash::arg_rectangle(i < argc ? argv[i] : abi::kUndefined);
  // Here the read itself has thrown, so no second error is raised over it.
  if (r.result == flash::GeomRead::kThrew) return false;
  if (r.result == flash::GeomRead::kNone) {
    object::throw_null_parameter("rect");
    return false;
  }
  out = r.v;
  return true;
}

// The rectangle clipped to the bitmap; the sums are formed in double precision.
PixelRect clip_rect(const BitmapStore& s, const std::array<double, 4>& r) {
  // The far edge truncates the sum, not the width alone: x 0.6 with width 0.6 ends at trunc(1.2) =
  // 1. On a 100 x 50 bitmap, the rectangle (-10, 5, 30, 100) becomes x 0 to 20 and y 5 to 50.
  const std::int32_t x0 = std::max(0, render::sat_trunc_i32(r[0]));
  const std::int32_t y0 = std::max(0, render::sat_trunc_i32(r[1]));
  std::int32_t x1 = std::min<std::int64_t>(render::sat_trunc_i32(r[0] + r[2]), s.width);
  std::int32_t y1 = std::min<std::int64_t>(render::sat_trunc_i32(r[1] + r[3]), s.height);
  // Raising the ends to the starts keeps both differences from going negative. A rectangle
  // starting at x 150 on a 100-wide bitmap becomes 150 to 150, which is empty; getPixels
  // multiplies these differences as unsigned sizes and depends on this.
  return {x0, y0, std::max(x1, x0), std::max(y1, y0)};
}

// The point must be inside. Library pixels come first because the plane may hold nothing until
// they are made; after that only queued writers can change the value, so only they are waited for.
std::uint32_t read_pixel(BitmapStore& s, std::int32_t x, std::int32_t y) {
  ensure_library_pixels(s);
  render::wait_plane_writers(s.plane);
  return s.plane.v[index_of(s, x, y)];
}

// Waits for the plane to be idle, not just for its writers, because queued work may still be
// reading the old pixels. Stamping the change is left to the caller.
void write_pixel(BitmapStore& s, std::int32_t x, std::int32_t y, std::uint32_t p) {
  ensure_library_pixels(s);
  render::wait_plane_idle(s.plane);
  s.plane.v[index_of(s, x, y)] = p;
}

// The side limits are tested first, and the product must stay below 16777216: 4096 x 4095 passes,
// 4096 x 4096 does not.
bool valid_size(std::int32_t w, std::int32_t h) {
  return w >= 1 && w <= 8191 && h >= 1 && h <= 8191 && std::int64_t{w} * h < 0x1000000;
}

// The receiver must already be known to be an object, since its class is read without a check.
void trace_invalid_size(Value receiver, std::int32_t w, std::int32_t h) {
  if (!startup::switches::present(startup::Switch::TraceErrors)) return;
  const object::AsClass* cls = object::as_object(receiver)->cls;
  std::string line = "[trace] new BitmapData(" + std::to_string(w) + ", " + std::to_string(h) + ") of ";
  if (cls != nullptr) line += cls->qualified_name;
  line += '\n';
  platform::write_stderr(line);
}

// Holds the figure of the latest fill, not the largest so far: flood_spans overwrites it each
// time.
std::uint64_t g_flood_peak_bytes = 0;

// A game class linked to a bitmap symbol, or one of its game superclasses, gets the symbol's
// size with its pixels left to first use; false when the first linked class of the chain names
// another kind of symbol, or none is linked.
bool made_from_library(Value receiver) {
  const flash::AssetLibrary* library = nullptr;
  for (const object::AsClass* c = object::as_object(receiver)->cls; c != nullptr && c->has_class_index;
       c = c->superclass) {
    // The library is fetched only once a class with an index is met, so constructing a plain class
    // without one does not touch it.
    if (library == nullptr) library = &flash::asset_library();
    const std::optional<std::uint16_t> id = library->symbol_id_for_class(c->qualified_name);
    // An unlinked subclass passes the question on to its superclass; the first linked class
    // settles it, whatever its symbol turns out to be.
    if (!id) continue;
    const flash::LibraryBitmap* bitmap = library->bitmap(*id);
    BitmapStore* s = bitmap_store_of(receiver);
    if (bitmap == nullptr || s == nullptr) return false;
    // Initialising at 0 x 0 sets up the store without pixels, and the symbol's size is written
    // afterwards. Until ensure_library_pixels runs, width and height therefore describe more
    // pixels than the plane holds.
    init_bitmap_data(*s, 0, 0, true, 0);
    s->width = bitmap->width;
    s->height = bitmap->height;
    s->library_id = *id;
    s->fill_version = 0;
    return true;
  }
  return false;
}

// Scanline flood fill of the 4-connected region of `from` around (sx, sy); the box of what it
// set. A seed is the start of a run of `from`, with the row and span it was found from: that
// span is filled already, so its row is not scanned there again. Pixels only ever turn from
// `from` to `to`, and a fill covers a whole run, so a seed still showing `from` when taken
// still has the run [x, end) found when it was pushed.
PixelRect flood_spans(BitmapStore& s, std::int32_t sx, std::int32_t sy, std::uint32_t from, std::uint32_t to) {
  // x to end is the known part of the run, end-exclusive; from_l to from_r is the parent's span,
  // inclusive at both ends.
  struct Seed {
    std::int32_t x, end, y, from_y, from_l, from_r;
  };
  const auto w = static_cast<std::int32_t>(s.width), h = static_cast<std::int32_t>(s.height);
  std::uint32_t* p = s.plane.v.data();
  const auto row = [p, &s](std::int32_t y) { return p + std::uint64_t{as_u32(y)} * s.width; };
  const auto other = [from](std::uint32_t v) { return v != from; };
  // The start must be inside and `from` must differ from `to`: the change of colour is the only
  // mark that a pixel has been visited.
  PixelRect box{sx, sy, sx + 1, sy + 1};
  // The first seed has no parent. Its from_y of -1 matches no row, because seed_row rejects
  // negative rows before comparing.
  std::vector<Seed> stack{{sx, sx + 1, sy, -1, 0, -1}};
  std::size_t peak = stack.capacity();
  // Pushes the start of every run of `from` in row y over [l, r], found from seed sd's span.
  const auto seed_run = [&](std::uint32_t* line, std::int32_t y, std::int32_t l, std::int32_t r, std::int32_t pl,
                            std::int32_t pr, std::int32_t parent_y) {
    // r is inclusive, so the scan ends one past it. When r lies left of l the loop does not run,
    // which seed_row relies on for empty sides.
    std::uint32_t* end = line + r + 1;
    std::uint32_t* at = line + l;
    while (at < end) {
      at = std::find(at, end, from);
      if (at == end) break;
      std::uint32_t* stop = std::find_if(at + 1, end, other);
      stack.push_back({static_cast<std::int32_t>(at - line), static_cast<std::int32_t>(stop - line), y, parent_y, pl,
                       pr});
      if (stack.capacity() > peak) peak = stack.capacity();
      at = stop;
    }
  };
  const auto seed_row = [&](std::int32_t y, std::int32_t l, std::int32_t r, const Seed& sd) {
    if (y < 0 || y >= h) return;
    std::uint32_t* line = row(y);
    if (y != sd.from_y) {
      seed_run(line, y, l, r, l, r, sd.y);
      return;
    }
    // The span sd came from holds no `from`: scan either side of it.
    seed_run(line, y, l, std::min(r, sd.from_l - 1), l, r, sd.y);
    // Example: a parent span 5 to 9 and a child span 3 to 12 leave 3 to 4 and 10 to 12 to scan.
    // For a child span 6 to 8 both ranges come out empty.
    seed_run(line, y, std::max(l, sd.from_r + 1), r, l, r, sd.y);
  };
  while (!stack.empty()) {
    const Seed sd = stack.back();
    stack.pop_back();
    std::uint32_t* r = row(sd.y);
    // The same run can be pushed from more than one span; the first seed taken fills it and the
    // later ones stop here.
    if (r[sd.x] != from) continue;
    // The pushed run was cut to its parent's span, so it may go on to either side. With `from` in
    // columns 2 to 7 and a seed of 4 to 6, l becomes 2 and rr 7, and columns 2 to 7 are filled.
    std::int32_t l = sd.x;
    while (l > 0 && r[l - 1] == from) --l;
    // Starts at sd.end because the pixels before it are known to be `from`. If nothing stops the
    // search, rr is the last column, w - 1.
    const auto rr = static_cast<std::int32_t>(std::find_if(r + sd.end, r + w, other) - r) - 1;
    std::fill(r + l, r + rr + 1, to);
    box = {std::min(box.x0, l), std::min(box.y0, sd.y), std::max(box.x1, rr + 1), std::max(box.y1, sd.y + 1)};
    seed_row(sd.y - 1, l, rr, sd);
    seed_row(sd.y + 1, l, rr, sd);
  }
  g_flood_peak_bytes = peak * sizeof(Seed);
  return box;
}

}  // namespace

// Reads 0 until a flood fill has run.
std::uint64_t flood_fill_peak_bytes() noexcept { return g_flood_peak_bytes; }

NativeResult bitmap_data_constructor(Value receiver, const Value* argv, std::uint64_t argc) {
  if (!abi::is_object(receiver)) {
    (void)object::raise(object::ErrorText::kNullReference);
    return threw();
  }
  // A class linked to a library bitmap takes its size from the symbol, and the constructor
  // arguments are not even converted.
  if (made_from_library(receiver)) return done();
  // The default fill of -1 is 0xFFFFFFFF, opaque white. A missing width or height stays 0 and is
  // refused by valid_size with #2015.
  std::int32_t w = 0, h = 0, fill = -1;
  if (!int_arg(argv, argc, 0, w) || !int_arg(argv, argc, 1, h)) return threw();
  const bool transparent = argc < 3 || object::to_boolean(argv[2]);
  if (argc >= 4 && !int_arg(argv, argc, 3, fill)) return threw();
  BitmapStore* s = bitmap_store_of(receiver);
  if (s == nullptr) {
    (void)object::raise(object::ErrorKind::kType, "Error #1034: Type Coercion failed: not a BitmapData.");
    return threw();
  }
  // Tested after all the conversions, so an error thrown by an argument wins over #2015.
  if (!valid_size(w, h)) {
    trace_invalid_size(receiver, w, h);
    (void)object::raise(object::ErrorKind::kArgument, "Error #2015: Invalid BitmapData.");
    return threw();
  }
  init_bitmap_data(*s, as_u32(w), as_u32(h), transparent, as_u32(fill));
  return done();
}

// Like the three properties after it, this needs only a live store and no pixels, so it goes
// through expect_bitmap_data and skips the flushing and settling of the pixel entries.
NativeResult bitmap_data_width(Value receiver, const Value*, std::uint64_t) {
  const Result<BitmapStore*> s = expect_bitmap_data(receiver);
  return s ? value(abi::box_int(static_cast<std::int32_t>((*s)->width))) : threw();
}

NativeResult bitmap_data_height(Value receiver, const Value*, std::uint64_t) {
  const Result<BitmapStore*> s = expect_bitmap_data(receiver);
  return s ? value(abi::box_int(static_cast<std::int32_t>((*s)->height))) : threw();
}

NativeResult bitmap_data_transparent(Value receiver, const Value*, std::uint64_t) {
  const Result<BitmapStore*> s = expect_bitmap_data(receiver);
  return s ? value(abi::box_boolean((*s)->transparent != 0)) : threw();
}

NativeResult bitmap_data_rect(Value receiver, const Value*, std::uint64_t) {
  const Result<BitmapStore*> s = expect_bitmap_data(receiver);
  if (!s) return threw();
  return value(flash::new_rectangle(0, 0, (*s)->width, (*s)->height));
}

NativeResult bitmap_data_get_pixel(Value receiver, const Value* argv, std::uint64_t argc) {
  std::array<std::int32_t, 2> a{};
  // Arguments are converted before the receiver is checked, so a throwing argument wins over the
  // error for a disposed bitmap.
  if (!int_args(argv, argc, a)) return threw();
  const Result<BitmapStore*> s = ready_bitmap_settled(receiver);
  if (!s) return threw();
  if (!inside(**s, a[0], a[1])) return value(abi::box_int(0));
  // The mask drops alpha, so the result is never negative as an int: a stored 0xFF336699 reads as
  // 0x336699.
  return value(abi::box_int(static_cast<std::int32_t>(unpremultiply_argb(read_pixel(**s, a[0], a[1])) & 0xFFFFFFu)));
}

NativeResult bitmap_data_get_pixel32(Value receiver, const Value* argv, std::uint64_t argc) {
  // The common case: int coordinates inside a live, realised store with nothing to flush or
  // wait for. Everything else takes the general entry below, with the same results.
  if (argc >= 2 && abi::is_int(argv[0]) && abi::is_int(argv[1]) && !render::has_open_batches() &&
      flash::frame_hooks().flush_pixel_ops == nullptr) {
    const BitmapStore* s = bitmap_store_of(receiver);
    const std::int32_t x = abi::as_int(argv[0]), y = abi::as_int(argv[1]);
    // These tests stand in for the work skipped here: a lazy store would need realising, a library
    // id may mean the plane has no pixels yet, and a queued writer could still change the value.
    // Dropping one could return stale data or index an empty plane.
    if (s != nullptr && s->disposed == 0 && s->lazy == 0 && !s->library_id && s->plane.pending.writers.empty() &&
        inside(*s, x, y)) {
      const std::uint32_t p = s->plane.v[index_of(*s, x, y)];
      return value(abi::box_uint(s->transparent != 0 ? unpremultiply_argb(p) : (p | 0xFF000000u)));
    }
  }
  std::array<std::int32_t, 2> a{};
  if (!int_args(argv, argc, a)) return threw();
  const Result<BitmapStore*> s = ready_bitmap_settled(receiver);
  if (!s) return threw();
  if (!inside(**s, a[0], a[1])) return value(abi::box_int(0));
  const std::uint32_t p = read_pixel(**s, a[0], a[1]);
  // Boxed as unsigned because an alpha of 128 or more sets the top bit and would read as negative.
  // An opaque bitmap reports alpha 255 whatever is stored.
  return value(abi::box_uint((*s)->transparent != 0 ? unpremultiply_argb(p) : (p | 0xFF000000u)));
}

NativeResult bitmap_data_set_pixel(Value receiver, const Value* argv, std::uint64_t argc) {
  std::array<std::int32_t, 3> a{};
  if (!int_args(argv, argc, a)) return threw();
  const Result<BitmapStore*> r = ready_bitmap_settled(receiver);
  if (!r) return threw();
  BitmapStore& s = **r;
  if (!inside(s, a[0], a[1])) return done();
  // setPixel keeps the pixel's alpha and replaces only its colour, so the old value must be read
  // before the write.
  const std::uint32_t old_alpha = read_pixel(s, a[0], a[1]) >> 24;
  const std::uint32_t c = as_u32(a[2]);
  // With old alpha 0x80, white becomes 0x80FFFFFF and is stored as 0x80808080. With old alpha 0
  // the result is 0, so the pixel stays invisible. Alpha 255 needs no multiplication.
  const std::uint32_t p = old_alpha < 255 ? premultiply_argb(old_alpha << 24 | (c & 0xFFFFFFu)) : (c | 0xFF000000u);
  write_pixel(s, a[0], a[1], p);
  // The plain + 1 cannot overflow because the point is known to be inside.
  touch_pixels(s, {a[0], a[1], a[0] + 1, a[1] + 1});
  return done();
}

NativeResult bitmap_data_set_pixel32(Value receiver, const Value* argv, std::uint64_t argc) {
  std::array<std::int32_t, 3> a{};
  if (!int_args(argv, argc, a)) return threw();
  // A store with recorded operations keeps its list: the pixel is appended as a 1 x 1 fill instead
  // of going through the general entry below.
  if (BitmapStore* rs = bitmap_store_of(receiver); rs != nullptr && rs->disposed == 0 && rs->recorded &&
                                                     recording_enabled()) {
    // An outside point returns before anything is flushed, recorded or stamped.
    if (!inside(*rs, a[0], a[1])) return done();
    flush_if_queued_source(*rs, false, nullptr);
    settle_check(*rs);
    const std::uint32_t p = stored_color(*rs, as_u32(a[2]));
    const PixelRect one{a[0], a[1], a[0] + 1, a[1] + 1};
    RecordedOps* list = recorded_ops_for_append(*rs);
    drop_overlapped_regions(*rs, one);
    // The recorded fill and the direct write below use the same premultiplied colour, so the list
    // and the plane agree on this pixel.
    push_recorded_op(list, RecordedOp::make_fill(one.x0, one.y0, one.x1, one.y1, p));
    fill_rect_pixels(*rs, one, p);
    rs->version = next_version();
    add_dirty_rect(*rs, one);
    return done();
  }
  const Result<BitmapStore*> r = ready_bitmap_settled(receiver);
  if (!r) return threw();
  BitmapStore& s = **r;
  const std::uint32_t p = stored_color(s, as_u32(a[2]));
  if (inside(s, a[0], a[1])) write_pixel(s, a[0], a[1], p);
  // Also runs for a point outside the bitmap, where the coordinates can be any int; next_coord
  // keeps the ends from overflowing.
  touch_pixels(s, {a[0], a[1], next_coord(a[0]), next_coord(a[1])});
  return done();
}

NativeResult bitmap_data_fill_rect(Value receiver, const Value* argv, std::uint64_t argc) {
  std::array<double, 4> rect{};
  std::int32_t color = 0;
  if (!rect_arg(argv, argc, 0, rect) || !int_arg(argv, argc, 1, color)) return threw();
  const Result<BitmapStore*> r = expect_bitmap_data(receiver);
  if (!r) return threw();
  BitmapStore& s = **r;
  // This native enters through expect_bitmap_data, so it makes the settle check itself.
  settle_check(s);
  // On an opaque bitmap 0x00112233 is stored as 0xFF112233.
  const std::uint32_t u = stored_color(s, as_u32(color));
  const PixelRect c = clip_rect(s, rect);
  // The regions go before the pixels change, since they describe what was drawn there. An empty
  // clip still passes through these steps and gets a new version.
  drop_overlapped_regions(s, c);
  record_fill(s, render::sat_trunc_i32(rect[0]), render::sat_trunc_i32(rect[1]), c, u);
  fill_rect_pixels(s, c, u);
  s.version = next_version();
  add_dirty_rect(s, c);
  return done();
}

// Every pixel whose source (x - dx, y - dy) lies inside the w x h plane takes the source's old
// value; the others keep theirs.
void scroll_pixels(render::PixelVector& plane, std::int64_t w, std::int64_t h, std::int64_t dx, std::int64_t dy) {
  const memory::RegionScopePause pause;  // a snapshot as large as the plane, freed here
  // Source and target overlap in the same plane, so copying in place could read pixels that have
  // already been moved.
  const std::vector<std::uint32_t> snapshot = plane;
  // The target range is the plane shifted by the offset and clipped to itself. With w 10, dx 3
  // gives columns 3 to 10 and leaves 0 to 2 as they were; dx -3 gives 0 to 7.
  const std::int64_t x0 = std::clamp<std::int64_t>(dx, 0, w), x1 = std::clamp<std::int64_t>(w + dx, 0, w);
  const std::int64_t y0 = std::clamp<std::int64_t>(dy, 0, h), y1 = std::clamp<std::int64_t>(h + dy, 0, h);
  for (std::int64_t y = y0; y < y1; ++y) {
    std::copy(snapshot.begin() + (y - dy) * w + (x0 - dx), snapshot.begin() + (y - dy) * w + (x1 - dx),
              plane.begin() + y * w + x0);
  }
}

// A scaled offset that is a whole number within 1e-6, rounded half away from zero.
std::optional<std::int64_t> whole_offset(std::int32_t v, double scale) {
  const double scaled = v * scale, whole = std::round(scaled);
  // The negated comparison also rejects NaN. At scale 1.5 an offset of 2 gives 3, while 3 gives
  // 4.5 and no result. The upper limit keeps the cast and the later sums well within 64 bits.
  if (!(std::fabs(scaled - whole) <= 1e-6) || std::fabs(whole) > 4294967296.0) return std::nullopt;
  return static_cast<std::int64_t>(whole);
}

NativeResult bitmap_data_scroll(Value receiver, const Value* argv, std::uint64_t argc) {
  std::array<std::int32_t, 2> a{};
  if (!int_args(argv, argc, a)) return threw();
  const Result<BitmapStore*> r = ready_bitmap_settled(receiver);
  if (!r) return threw();
  BitmapStore& s = **r;
  ensure_library_pixels(s);
  render::wait_plane_idle(s.plane);
  // The regions tell where drawn objects show, and the scroll moves those pixels away from them.
  clear_source_regions(s);
  scroll_pixels(s.plane.v, s.width, s.height, a[0], a[1]);
  if (s.hi) {
    // The high-resolution copy can follow only if both offsets are whole numbers of its own
    // pixels; otherwise it is dropped below.
    const std::optional<std::int64_t> hx = whole_offset(a[0], s.hi->scale_x), hy = whole_offset(a[1], s.hi->scale_y);
    if (hx && hy) {
      render::wait_plane_idle(s.hi->plane);
      scroll_pixels(s.hi->plane.v, s.hi->width, s.hi->height, *hx, *hy);
      invalidate_bitmap(s);
      return done();
    }
  }
  // The recorded list, clear-tile map and high-resolution copy all describe the picture before the
  // move, so they are discarded. A dirty_base of 0 ends dirty tracking, as no small rectangle
  // covers a scroll.
  s.recorded.reset();
  s.lazy = 0;
  s.version = next_version();
  s.dirty_base = 0;
  drop_hi_backing(s);
  s.clear_tiles.reset();
  return done();
}

NativeResult bitmap_data_flood_fill(Value receiver, const Value* argv, std::uint64_t argc) {
  std::array<std::int32_t, 3> a{};
  if (!int_args(argv, argc, a)) return threw();
  const Result<BitmapStore*> r = ready_bitmap_settled(receiver);
  if (!r) return threw();
  BitmapStore& s = **r;
  const std::uint32_t m = stored_color(s, as_u32(a[2]));
  if (!inside(s, a[0], a[1])) return done();
  const std::uint32_t u = read_pixel(s, a[0], a[1]);
  // Compared in stored form. Returning here avoids a needless stamp and also meets flood_spans'
  // need for two different colours.
  if (m == u) return done();
  // read_pixel waited only for writers; the fill writes in place, so queued readers must finish
  // too.
  render::wait_plane_idle(s.plane);
  const memory::RegionScopePause pause;  // the span stack, freed here
  // The fill runs while the argument is evaluated, so the stamp comes after the pixels change and
  // covers only the box that was filled.
  touch_pixels(s, flood_spans(s, a[0], a[1], u, m));
  return done();
}

NativeResult bitmap_data_clone(Value receiver, const Value*, std::uint64_t) {
  const Result<BitmapStore*> r = ready_bitmap_settled(receiver);
  if (!r) return threw();
  BitmapStore& src = **r;
  // The result is a plain BitmapData, even when the receiver belongs to a subclass.
  object::AsClass* cls = flash::flash_classes().bitmap_data;
  if (cls == nullptr) render::render_fatal("flash classes not installed");
  const memory::RegionScopePause pause;
  object::ObjectPayload payload;
  payload.host = object::make_host_data<BitmapStore>();
  BitmapStore& c = *payload.host.get_mut<BitmapStore>();
  // Starts as an empty store and then takes the source's size. The lock flag and the recorded
  // operations are not copied.
  init_bitmap_data(c, 0, 0, src.transparent != 0, 0);
  c.fill_version = 0;
  c.width = src.width;
  c.height = src.height;
  if (!src.source_regions.empty()) {
    c.source_regions = src.source_regions;
    bump_region_changes();
  }
  // A source that still has its library id passes on just the id: no plane is copied and no pixels
  // are counted here.
  if (src.library_id) {
    c.library_id = src.library_id;
  } else {
    c.plane = clone_plane(src.plane, src.width, src.height);
    note_pixels_made(c, std::uint64_t{src.width} * src.height);
  }
  // The high-resolution copy is optional, so when the budget refuses it the clone simply goes
  // without.
  if (src.hi && hi_budget_allows(std::uint64_t{src.hi->width} * src.hi->height)) {
    auto hi = std::make_unique<HiBacking>();
    hi->plane = clone_plane(src.hi->plane, src.hi->width, src.hi->height);
    hi->scale_x = src.hi->scale_x;
    hi->scale_y = src.hi->scale_y;
    hi->width = src.hi->width;
    hi->height = src.hi->height;
    adopt_hi_backing(c, std::move(hi));
  }
  return value(object::object_value(
      object::new_object(cls, cls->instance_traits.slot_defaults, object::ObjectKind::kHost, payload)));
}

NativeResult bitmap_data_dispose(Value receiver, const Value*, std::uint64_t) {
  // Queued operations may still use this bitmap, so they run before its pixels are freed.
  if (pixel_ops_pending()) flush_pixel_ops();
  if (!abi::is_object(receiver)) {
    (void)object::raise(object::ErrorText::kNullReference);
    return threw();
  }
  BitmapStore* s = bitmap_store_of(receiver);
  // Another kind of object is ignored without an error, and a second dispose does not throw
  // either, because this skips expect_bitmap_data.
  if (s == nullptr) return done();
  drop_bitmap_pixels(*s);
  clear_source_regions(*s);
  s->lazy = 0;
  s->dirty_rects.clear();
  s->library_id.reset();
  // With no size left, inside() fails for any point.
  s->width = s->height = 0;
  s->disposed = 1;
  flash::note_display_change();  // a Bitmap showing it is no longer hit
  return done();
}

// Sets a flag and does not count: a single unlock undoes any number of locks.
NativeResult bitmap_data_lock(Value receiver, const Value*, std::uint64_t) {
  const Result<BitmapStore*> s = expect_bitmap_data(receiver);
  if (!s) return threw();
  (*s)->locked = 1;
  return done();
}

NativeResult bitmap_data_unlock(Value receiver, const Value*, std::uint64_t) {
  const Result<BitmapStore*> s = expect_bitmap_data(receiver);
  if (!s) return threw();
  (*s)->locked = 0;
  return done();
}

NativeResult bitmap_data_get_pixels(Value receiver, const Value* argv, std::uint64_t argc) {
  std::array<double, 4> rect{};
  if (!rect_arg(argv, argc, 0, rect)) return threw();
  const Result<BitmapStore*> r = ready_bitmap_settled(receiver);
  if (!r) return threw();
  BitmapStore& s = **r;
  const PixelRect c = clip_rect(s, rect);
  ensure_library_pixels(s);
  object::AsClass* cls = object::find_class("flash.utils::ByteArray");
  object::ObjectKind kind{};
  object::ObjectPayload payload;
  builtins::alloc_byte_array(&kind, &payload, cls, 0);
  std::vector<std::uint8_t>& bytes = payload.byte_array.data->bytes;
  // One wait covers the whole loop, which reads the plane directly instead of through read_pixel.
  render::wait_plane_writers(s.plane);
  {
    const memory::RegionScopePause pause;  // the buffer lives with its object
    // Four bytes per pixel, so 10 x 5 reserves 200. Reserving the exact size matters: the inserts
    // below then never reallocate after the pause has ended.
    bytes.reserve(4 * static_cast<std::size_t>(c.x1 - c.x0) * static_cast<std::size_t>(c.y1 - c.y0));
  }
  for (std::int32_t y = c.y0; y < c.y1; ++y) {
    for (std::int32_t x = c.x0; x < c.x1; ++x) {
      const std::uint32_t p = unpremultiply_argb(s.plane.v[index_of(s, x, y)]);
      // Bytes go out in the order alpha, red, green, blue: 0xFF112233 becomes FF 11 22 33. An
      // empty rectangle gives an empty array.
      bytes.insert(bytes.end(), {static_cast<std::uint8_t>(p >> 24), static_cast<std::uint8_t>(p >> 16),
                                 static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p)});
    }
  }
  // A missing class gives an object without slot defaults.
  const std::span<const Value> slots = cls != nullptr ? std::span<const Value>(cls->instance_traits.slot_defaults)
                                                      : std::span<const Value>();
  return value(object::object_value(object::new_object(cls, slots, kind, payload)));
}

NativeResult bitmap_data_color_transform(Value receiver, const Value* argv, std::uint64_t argc) {
  std::array<double, 4> rect{};
  if (!rect_arg(argv, argc, 0, rect)) return threw();
  const flash::GeomNumbers<8> ct = flash::arg_color_transform(argc > 1 ? argv[1] : abi::kUndefined);
  if (ct.result == flash::GeomRead::kThrew) return threw();
  if (ct.result == flash::GeomRead::kNone) {
    object::throw_null_parameter("colorTransform");
    return threw();
  }
  // Resolved after both arguments, so a null rectangle or transform is reported before a disposed
  // bitmap.
  const Result<BitmapStore*> r = ready_bitmap_settled(receiver);
  if (!r) return threw();
  BitmapStore& s = **r;
  const PixelRect c = clip_rect(s, rect);
  ensure_library_pixels(s);
  if (!c.empty()) {
    const std::array<double, 8>& v = ct.v;
    // The last four values are rows first, then columns: y0, y1, x0, x1.
    const render::ColorTransformOp op{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                                      s.transparent != 0, c.y0, c.y1, c.x0, c.x1};
    const std::uint64_t n = std::uint64_t{as_u32(c.x1 - c.x0)} * as_u32(c.y1 - c.y0);
    // Large areas go to the pixel threads: 400 x 250 = 100000 is queued, 300 x 300 = 90000 runs
    // now. A plane with work already pending is queued whatever the size, so that the operations
    // keep their order.
    if (render::async_pixels_enabled() && (n > 99999 || render::plane_has_pending_work(s.plane.pending))) {
      // The operation is captured by value because the job can run after this native has returned.
      render::queue_batch_op(s.plane, s.width, s.height, {}, n, true, render::OpRows{op.y0, op.y1},
                             [op](const render::BandView& band, std::span<const render::PlaneView>) {
                               render::color_transform_rows(band, op);
                             });
    } else {
      render::run_plane_op_now(s.plane, s.width, s.height, op);
    }
    if (s.hi) {
      // The high-resolution copy gets the same multipliers and offsets over the rectangle mapped
      // to its scale. It is queued whenever threads are enabled, without the size test.
      const PixelRect m = mapped_rect(s, c);
      render::ColorTransformOp hop = op;
      hop.x0 = m.x0;
      hop.y0 = m.y0;
      hop.x1 = m.x1;
      hop.y1 = m.y1;
      if (!m.empty() && render::async_pixels_enabled()) {
        render::queue_batch_op(s.hi->plane, s.hi->width, s.hi->height, {}, 4 * n, false,
                               render::OpRows{hop.y0, hop.y1}, [hop](const render::BandView& band, std::span<const render::PlaneView>) {
                                 render::color_transform_rows(band, hop);
                               });
      } else if (!m.empty()) {
        render::run_plane_op_now(s.hi->plane, s.hi->width, s.hi->height, hop);
      }
    }
  }
  // Reached for an empty rectangle too, so the call counts as a change even when no pixel was
  // touched.
  invalidate_bitmap(s);
  return done();
}

}  // namespace orv::drawing
