/*
 * Implements the BitmapData natives that work pixel by pixel: palette mapping, threshold, merge,
 * noise and hit testing. The first three parse a source rectangle and destination point, then give
 * run_rect_call a small function that it applies to each pair of source and receiver pixels. Noise
 * rewrites the whole plane and marks it changed, while the hit test just reads alpha. Stored
 * pixels are premultiplied, so channel arithmetic first converts them to straight colour and back
 * afterwards. A helper that returns false has left an exception pending, and its caller must
 * return threw() at once.
 */
#include "runtime/drawing/pixel_effects.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "runtime/builtins/array.h"
#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/library_pixels.h"
#include "runtime/drawing/pixel_effect_support.h"
#include "runtime/drawing/source_rect_args.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/geom.h"
#include "runtime/flash/installer.h"
#include "runtime/object/conv.h"
#include "runtime/object/props.h"
#include "runtime/object/strings.h"
#include "runtime/render/saturate.h"

namespace orv::drawing {

namespace {

using abi::NativeResult;
using abi::Value;
using effects::arg;
using effects::threw;

NativeResult done() { return object::native_value(abi::kUndefined); }

// The receiver's pixel at an index, with write access taken once before the loop.
std::uint32_t* writable_plane(BitmapStore& s) {
  // This may swap in a new plane, so it has to precede the wait and the data pointer; a pointer
  // taken earlier would dangle.
  ensure_library_pixels(s);
  render::wait_plane_idle(s.plane);
  return s.plane.v.data();
}

// A straight colour stored with its alpha: as it is at 255, else premultiplied.
std::uint32_t premultiplied(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  // The 127 rounds to the nearest value: 200 at alpha 128 is 25727 / 255 = 100. Alpha 0 clears all
  // three colours.
  if (a < 255) {
    r = (r * a + 127) / 255;
    g = (g * a + 127) / 255;
    b = (b * a + 127) / 255;
  }
  return a << 24 | r << 16 | g << 8 | b;
}

// Readies the source and the receiver, reads the source rectangle, runs `each` on every
// processed entry (source pixel, receiver pixel) and reports the rectangle.
template <class Each>
NativeResult run_rect_call(Value receiver, const SourceRectArgs& call, Each&& each) {
  const Result<BitmapStore*> sr = ready_bitmap_settled(call.source);
  if (!sr) return threw();
  // Fractions are dropped toward zero, so 2.9 becomes 2 and -1.5 becomes -1, and values beyond the
  // int range stick at its ends.
  const std::int32_t x = render::sat_trunc_i32(call.rect[0]), y = render::sat_trunc_i32(call.rect[1]);
  const std::int32_t w = render::sat_trunc_i32(call.rect[2]), h = render::sat_trunc_i32(call.rect[3]);
  const std::int32_t dx = render::sat_trunc_i32(call.point[0]), dy = render::sat_trunc_i32(call.point[1]);
  const Result<BitmapStore*> dr = ready_bitmap_settled(receiver);
  if (!dr) return threw();
  BitmapStore& dst = **dr;
  // The source is copied before the receiver's plane is opened for writing, so a bitmap that is
  // its own source still supplies its old pixels where the rectangles overlap.
  const effects::SourcePixels src = effects::read_source_rect(**sr, x, y, w, h, dx, dy, dst.width, dst.height);
  if (!src.pixels.empty()) {
    std::uint32_t* plane = writable_plane(dst);
    for (std::int64_t r = 0; r < src.rows; ++r) {
      // Clipping has made dest_x and dest_y non-negative: a destination of -3 skips three source
      // columns and starts at 0. The row offset is formed in 64 bits.
      std::uint32_t* out = plane + static_cast<std::uint64_t>(src.dest_y + r) * dst.width + src.dest_x;
      const std::uint32_t* in = src.pixels.data() + r * src.cols;
      for (std::int64_t c = 0; c < src.cols; ++c) each(in[c], out[c]);
    }
  }
  // Reports the rectangle as asked for, not as clipped, and does so even when no pixel was
  // processed: dx = -3 with w = 10 reports -3 to 7.
  touch_pixels(dst, effects::dest_rect(dx, dy, w, h));
  return done();
}

// An Array's first 256 elements as uint32 values (0 beyond its length); none for anything else.
bool channel_map_arg(Value v, std::optional<std::array<std::uint32_t, 256>>& out) {
  // An empty result means that the channel passes through unchanged, which is not an error; false
  // is returned just for a conversion that threw.
  out.reset();
  if (!abi::is_object(v) || object::as_object(v)->kind != object::ObjectKind::kArray) return true;
  std::array<std::uint32_t, 256> map{};
  for (std::uint64_t i = 0; i < 256; ++i) {
    const object::ElementsPayload& e = object::as_object(v)->payload.array;  // a conversion may grow it
    if (i >= e.length) break;
    const object::Result<std::uint32_t> u = builtins::to_uint32(e.data[i]);
    if (!u) return false;
    map[i] = *u;
  }
  out = map;
  return true;
}

// Only argc decides whether the argument is missing: an undefined that was passed explicitly is
// converted and does not take the fallback.
bool uint_arg(const Value* argv, std::uint64_t argc, std::uint64_t i, std::uint32_t fallback, std::uint32_t& out) {
  if (i >= argc) {
    out = fallback;
    return true;
  }
  const object::Result<std::uint32_t> u = builtins::to_uint32(argv[i]);
  if (!u) return false;
  out = *u;
  return true;
}

// ToInt32 of argument i, an int as it is; `fallback` when missing.
bool int_arg(const Value* argv, std::uint64_t argc, std::uint64_t i, std::int32_t fallback, std::int32_t& out) {
  if (i >= argc) {
    out = fallback;
    return true;
  }
  if (abi::is_int(argv[i])) {
    out = abi::as_int(argv[i]);
    return true;
  }
  const object::Result<std::int32_t> r = object::to_int32(argv[i]);
  if (!r) return false;
  out = *r;
  return true;
}

// The alpha of (x, y): 0 outside, 255 on an opaque bitmap, else as stored.
std::uint32_t alpha_at(const BitmapStore& s, std::int64_t x, std::int64_t y) {
  if (x < 0 || y < 0 || x >= s.width || y >= s.height) return 0;
  // Answered without reading the plane. For a transparent bitmap the caller must have run
  // readable() first, as nothing here waits or decodes.
  if (s.transparent == 0) return 255;
  return s.plane.v[static_cast<std::uint64_t>(y) * s.width + static_cast<std::uint64_t>(x)] >> 24;
}

// The read-side counterpart of writable_plane: it waits for writers, not for an idle plane,
// because the pixels are not changed.
void readable(BitmapStore& s) {
  ensure_library_pixels(s);
  render::wait_plane_writers(s.plane);
}

}  // namespace

// The match is exact, with no trimming, so "=" or " <" fails; out is left as it was on failure.
bool parse_threshold_op(std::string_view text, ThresholdOp& out) noexcept {
  static constexpr std::array<std::pair<std::string_view, ThresholdOp>, 6> kOps{{{"<", ThresholdOp::kLess},
                                                                                {"<=", ThresholdOp::kLessEqual},
                                                                                {">", ThresholdOp::kGreater},
                                                                                {">=", ThresholdOp::kGreaterEqual},
                                                                                {"==", ThresholdOp::kEqual},
                                                                                {"!=", ThresholdOp::kNotEqual}}};
  for (const auto& [name, op] : kOps) {
    if (name == text) {
      out = op;
      return true;
    }
  }
  return false;
}

// Compares whole unsigned ARGB words, so the highest channel that the mask keeps decides first.
// With a full mask alpha outweighs red, and red outweighs green.
bool threshold_test(ThresholdOp op, std::uint32_t a, std::uint32_t b) noexcept {
  switch (op) {
    case ThresholdOp::kLess: return a < b;
    case ThresholdOp::kLessEqual: return a <= b;
    case ThresholdOp::kGreater: return a > b;
    case ThresholdOp::kGreaterEqual: return a >= b;
    case ThresholdOp::kEqual: return a == b;
    case ThresholdOp::kNotEqual: return a != b;
  }
  return false;
}

NativeResult bitmap_data_palette_map(Value receiver, const Value* argv, std::uint64_t argc) {
  SourceRectArgs call;
  if (!read_source_rect_args(argv, argc, call)) return threw();
  std::array<std::optional<std::array<std::uint32_t, 256>>, 4> maps;  // red, green, blue, alpha
  for (std::uint64_t k = 0; k < 4; ++k) {
    if (!channel_map_arg(arg(argv, argc, 3 + k), maps[k])) return threw();
  }
  // Read once before the loop. If the receiver has no store the flag stays false, and
  // run_rect_call settles whether the call throws.
  bool opaque = false;
  if (BitmapStore* d = bitmap_store_of(receiver)) opaque = d->transparent == 0;
  return run_rect_call(receiver, call, [&maps, &opaque](std::uint32_t sp, std::uint32_t& out) {
    const std::uint32_t s = unpremultiply_argb(sp);
    // The channel value picks the entry, but the entry is used as a full 32-bit word without a
    // shift. A red table must therefore hold its values at bits 16 to 23 to give red, and may feed
    // other channels instead.
    const std::uint32_t red = maps[0] ? (*maps[0])[(s >> 16) & 0xFF] : s & 0xFF0000u;
    const std::uint32_t green = maps[1] ? (*maps[1])[(s >> 8) & 0xFF] : s & 0xFF00u;
    const std::uint32_t blue = maps[2] ? (*maps[2])[s & 0xFF] : s & 0xFFu;
    const std::uint32_t alpha = maps[3] ? (*maps[3])[s >> 24] : s & 0xFF000000u;
    // A plain sum modulo 2^32, so channels can carry into each other: 0x00FF0000 from red plus
    // 0x00010000 from green gives 0x01000000, which is alpha 1.
    const std::uint32_t c = red + green + blue + alpha;
    out = premultiply_argb(opaque ? (c | 0xFF000000u) : c);
  });
}

NativeResult bitmap_data_threshold(Value receiver, const Value* argv, std::uint64_t argc) {
  SourceRectArgs call;
  if (!read_source_rect_args(argv, argc, call)) return threw();
  const object::Result<object::AsString*> text = object::to_string(arg(argv, argc, 3));
  if (!text) return threw();
  std::uint32_t threshold = 0;
  std::int32_t color = 0, mask = -1;
  if (!uint_arg(argv, argc, 4, 0, threshold) || !int_arg(argv, argc, 5, 0, color)) return threw();
  // A missing mask keeps the initial -1, which is all bits set; the fallback of 0 is never used
  // because the count is tested first.
  if (argc >= 7 && !int_arg(argv, argc, 6, 0, mask)) return threw();
  const bool copy_source = object::to_boolean(arg(argv, argc, 7));
  // The operator is checked after all conversions, so an exception from a later argument takes
  // precedence over the error for a bad operator.
  ThresholdOp op{};
  if (!parse_threshold_op(object::to_utf8(*text), op)) {
    (void)object::raise(object::ErrorKind::kArgument, "Error #2005: Parameter 0 is of the incorrect type.");
    return threw();
  }
  const auto m = static_cast<std::uint32_t>(mask);
  // Both sides are masked. With mask 0x00FF0000, threshold 0x00800000 and "<", the pixel
  // 0xFF7F1234 compares as 0x007F0000 and passes.
  const std::uint32_t b = threshold & m;
  std::uint32_t count = 0;
  std::uint32_t replacement = 0;
  bool opaque = false;
  if (BitmapStore* d = bitmap_store_of(receiver)) {
    opaque = d->transparent == 0;
    replacement = stored_color(*d, static_cast<std::uint32_t>(color));
  }
  const NativeResult r = run_rect_call(receiver, call, [&](std::uint32_t sp, std::uint32_t& out) {
    if (threshold_test(op, unpremultiply_argb(sp) & m, b)) {
      out = replacement;
      ++count;
    } else if (copy_source) {
      // The stored word is copied as it is, still premultiplied. For an opaque receiver only alpha
      // is raised, so 0x80800000 becomes 0xFF800000, the colour it has over black.
      out = opaque ? (sp | 0xFF000000u) : sp;
    }
  });
  // A call that threw returns its exception in place of the count. Otherwise the count covers
  // passing pixels inside the clipped rectangle, not those copied by copy_source.
  if (r.threw != 0) return r;
  return object::native_value(abi::box_uint(count));
}

NativeResult bitmap_data_merge(Value receiver, const Value* argv, std::uint64_t argc) {
  SourceRectArgs call;
  if (!read_source_rect_args(argv, argc, call)) return threw();
  std::array<std::uint32_t, 4> mul{};
  for (std::uint64_t k = 0; k < 3; ++k) {
    if (!uint_arg(argv, argc, 3 + k, 0, mul[k])) return threw();
  }
  std::int32_t alpha = 0;
  if (!int_arg(argv, argc, 6, 0, alpha)) return threw();
  mul[3] = static_cast<std::uint32_t>(alpha);
  // Keeps 256 - m in mix from wrapping below zero. The values are unsigned by now, so an alpha
  // multiplier of -1 also becomes 256.
  for (std::uint32_t& v : mul) v = std::min<std::uint32_t>(v, 256);
  bool opaque = false;
  if (BitmapStore* d = bitmap_store_of(receiver)) opaque = d->transparent == 0;
  return run_rect_call(receiver, call, [&mul, opaque](std::uint32_t sp, std::uint32_t& out) {
    const std::uint32_t s = unpremultiply_argb(sp), d = unpremultiply_argb(out);
    // A multiplier of 256 takes the source whole and 0 keeps the receiver; 128 mixes 100 and 200
    // to 38400 >> 8 = 150.
    const auto mix = [](std::uint32_t dc, std::uint32_t sc, std::uint32_t m) { return (dc * (256 - m) + sc * m) >> 8; };
    const std::uint32_t r = mix((d >> 16) & 0xFF, (s >> 16) & 0xFF, mul[0]);
    const std::uint32_t g = mix((d >> 8) & 0xFF, (s >> 8) & 0xFF, mul[1]);
    const std::uint32_t b = mix(d & 0xFF, s & 0xFF, mul[2]);
    const std::uint32_t a = opaque ? 255 : mix(d >> 24, s >> 24, mul[3]);
    out = premultiplied(a, r, g, b);
  });
}

NativeResult bitmap_data_noise(Value receiver, const Value* argv, std::uint64_t argc) {
  std::int32_t seed = 0;
  std::uint32_t low = 0, high = 255, options = 7;
  if (!int_arg(argv, argc, 0, 0, seed) || !uint_arg(argv, argc, 1, 0, low) || !uint_arg(argv, argc, 2, 255, high) ||
      !uint_arg(argv, argc, 3, 7, options))
    return threw();
  const bool gray = object::to_boolean(arg(argv, argc, 4));
  // Only the low byte counts, so a high of 256 becomes 0 and may fall below low.
  low &= 0xFF;
  high &= 0xFF;
  const Result<BitmapStore*> r = ready_bitmap_settled(receiver);
  if (!r) return threw();
  BitmapStore& s = **r;
  std::uint32_t* plane = writable_plane(s);
  effects::ParkMiller gen(seed);
  // With high below low, each drawn channel is simply low and the generator does not advance.
  const bool random = high >= low;
  // The size of the range, 1 to 256: low 10 and high 20 give 11 values, 10 to 20.
  const std::uint32_t m = ((high - low) & 0xFF) + 1;
  // Most calls draw whole bytes (m = 256): a power of two needs no division.
  const bool pow2 = (m & (m - 1)) == 0;
  const auto channel = [&] {
    if (!random) return low;
    const std::uint32_t v = gen.next();
    return (low + (pow2 ? v & (m - 1) : v % m)) & 0xFF;
  };
  const bool draw_alpha = (options & 8) != 0 && s.transparent != 0;
  const std::uint64_t n = std::uint64_t{s.width} * s.height;
  for (std::uint64_t i = 0; i < n; ++i) {
    std::uint32_t red = 0, green = 0, blue = 0;
    if (gray) {
      // One draw serves all three colours, and the red, green and blue option bits are ignored.
      red = green = blue = channel();
    } else {
      // Each enabled channel takes one draw, in the order red, green, blue, alpha, and a disabled
      // one takes none. Reordering these lines, or drawing for a disabled channel, would change
      // the image that a seed gives.
      if ((options & 1) != 0) red = channel();
      if ((options & 2) != 0) green = channel();
      if ((options & 4) != 0) blue = channel();
    }
    const std::uint32_t alpha = draw_alpha ? channel() : 255;
    plane[i] = premultiplied(alpha, red, green, blue);
  }
  // Needed after the loop because the direct writes bypass touch_pixels, and records made for the
  // old pixels must not be used for the new ones.
  effects::mark_whole_bitmap_changed(s);
  return done();
}

NativeResult bitmap_data_hit_test(Value receiver, const Value* argv, std::uint64_t argc) {
  const flash::GeomNumbers<2> first = flash::arg_point(arg(argv, argc, 0));
  if (first.result == flash::GeomRead::kThrew) return threw();
  if (first.result == flash::GeomRead::kNone) {
    object::throw_null_parameter("firstPoint");
    return threw();
  }
  // Held in 64 bits so that the sums and differences of saturated 32-bit positions below cannot
  // overflow. The receiver's top left corner lies at this point in the shared coordinate space.
  const std::int64_t fx = render::sat_trunc_i32(first.v[0]), fy = render::sat_trunc_i32(first.v[1]);
  std::uint32_t t1 = 0;
  if (!uint_arg(argv, argc, 1, 0, t1)) return threw();
  Value second = arg(argv, argc, 2);
  if (abi::is_nullish(second)) {
    object::throw_null_parameter("secondObject");
    return threw();
  }
  const Result<BitmapStore*> rr = ready_bitmap_settled(receiver);
  if (!rr) return threw();
  BitmapStore& s = **rr;
  readable(s);
  const auto result = [](bool hit) { return object::native_value(abi::box_boolean(hit)); };
  const flash::FlashClasses& classes = flash::flash_classes();
  if (object::value_is_type(second, classes.point)) {
    const flash::GeomNumbers<2> p = flash::arg_point(second);
    if (p.result == flash::GeomRead::kThrew) return threw();
    const std::int64_t x = render::sat_trunc_i32(p.v[0]) - fx, y = render::sat_trunc_i32(p.v[1]) - fy;
    const bool inside = x >= 0 && y >= 0 && x < s.width && y < s.height;
    // The bounds test is not redundant: alpha_at gives 0 outside, which would count as a hit when
    // the threshold is 0. A threshold above 255 never hits.
    return result(inside && alpha_at(s, x, y) >= t1);
  }
  if (object::value_is_type(second, classes.rectangle)) {
    const flash::GeomNumbers<4> q = flash::arg_rectangle(second);
    if (q.result == flash::GeomRead::kThrew) return threw();
    const std::int64_t x0 = render::sat_trunc_i32(q.v[0]) - fx, y0 = render::sat_trunc_i32(q.v[1]) - fy;
    const std::int64_t x1 = x0 + render::sat_trunc_i32(q.v[2]), y1 = y0 + render::sat_trunc_i32(q.v[3]);
    // Clipped to the receiver, so a rectangle wholly outside it, or one with zero or negative
    // size, runs no iteration and misses.
    for (std::int64_t y = std::max<std::int64_t>(y0, 0); y < std::min<std::int64_t>(y1, s.height); ++y) {
      for (std::int64_t x = std::max<std::int64_t>(x0, 0); x < std::min<std::int64_t>(x1, s.width); ++x) {
        if (alpha_at(s, x, y) >= t1) return result(true);
      }
    }
    return result(false);
  }
  if (const flash::DisplayNode* node = flash::display_node_of_value(second);
      node != nullptr && node->kind == flash::kKindBitmap) {
    // A Bitmap display object is tested through the bitmap data it shows; its own position plays
    // no part, since the placement comes from the second point argument.
    second = node->bitmap.bitmap_data;
  }
  BitmapStore* other = realized_bitmap_if_live(second);
  if (other == nullptr) {
    (void)object::raise(object::ErrorKind::kType, "Error #1034: Type Coercion failed.");
    return threw();
  }
  // Without a usable second point the other bitmap sits at the origin of the shared space.
  std::int64_t sx = 0, sy = 0;
  const flash::GeomNumbers<2> sp = flash::arg_point(arg(argv, argc, 3));
  if (sp.result == flash::GeomRead::kThrew) return threw();
  if (sp.result == flash::GeomRead::kValue) {
    sx = render::sat_trunc_i32(sp.v[0]);
    sy = render::sat_trunc_i32(sp.v[1]);
  }
  std::int32_t t2 = 1;
  if (!int_arg(argv, argc, 4, 1, t2)) return threw();
  readable(*other);
  // A negative threshold turns into a huge unsigned value that no alpha reaches, so the test then
  // misses.
  const auto u2 = static_cast<std::uint32_t>(t2);
  // The overlap of both bitmaps in the shared space: a receiver at 10 and another bitmap at 25,
  // both 20 wide, leave x from 25 to 29. With no overlap the loops do not run and the answer is
  // false.
  const std::int64_t ya = std::max(fy, sy), yb = std::min(fy + s.height, sy + other->height);
  const std::int64_t xa = std::max(fx, sx), xb = std::min(fx + s.width, sx + other->width);
  for (std::int64_t y = ya; y < yb; ++y) {
    for (std::int64_t x = xa; x < xb; ++x) {
      if (alpha_at(s, x - fx, y - fy) >= t1 && alpha_at(*other, x - sx, y - sy) >= u2) return result(true);
    }
  }
  return result(false);
}

}  // namespace orv::drawing
