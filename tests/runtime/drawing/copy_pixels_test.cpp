// copyPixels and copyChannel: the clipping and pixel rules against a scalar reference and
// hand-worked values, the argument errors, and the same random sequence through every path.

#include "runtime/drawing/copy_pixels.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "runtime/drawing/copy_channel.h"
#include "runtime/drawing/copy_rows.h"
#include "runtime/drawing/copy_test_base.h"
#include "runtime/drawing/suppressed_target.h"
#include "runtime/object/exceptions.h"
#include "runtime/render/unpremultiply.h"

namespace orv::drawing {
namespace {

using abi::NativeResult;
using builtins::testing::throws_error;
using object::ErrorKind;
using testing::bitmap;
using testing::call;
using testing::i;
using testing::num;
using testing::pixel32;
using testing::plane;
using testing::point;
using testing::rect;
using testing::ref_copy;
using testing::ref_of;
using testing::RefPlane;
using testing::set_plane;
using testing::store;
using testing::u;

class BitmapDataCopyTest : public testing::CopyTestBase {};

// The channel copy of one pixel from its stated rule: straight channels through the renderer's
// reciprocal table, the channel replaced, premultiplied with (c * a + 127) / 255.
std::uint32_t ref_channel(std::uint32_t s, std::uint32_t d, int src_shift, int dst_shift) {
  const auto straight = [](std::uint32_t p) {
    const std::uint32_t a = p >> 24;
    std::array<std::uint32_t, 4> c{p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF, a};
    if (a != 255) {
      for (int k = 0; k < 3; ++k) c[k] = std::min<std::uint32_t>(255, (c[k] * render::unpremultiply_table[a] + 0x8000) >> 16);
    }
    return c;
  };
  std::array<std::uint32_t, 4> out = straight(d);
  out[dst_shift / 8] = straight(s)[src_shift / 8];
  const std::uint32_t a = out[3];
  std::uint32_t r = a << 24;
  for (int k = 0; k < 3; ++k) r |= (a == 255 ? out[k] : (out[k] * a + 127) / 255) << (8 * k);
  return r;
}

std::vector<std::uint32_t> numbered(std::size_t n, bool opaque) {
  std::vector<std::uint32_t> p(n);
  for (std::size_t k = 0; k < n; ++k) p[k] = (opaque ? 0xFF000000u : 0u) | static_cast<std::uint32_t>(k + 1);
  return p;
}

NativeResult copy(Value d, Value s, Value r, Value p, Value alpha = abi::kNull, Value ap = abi::kNull,
                  bool merge = false) {
  return call(d, "copyPixels", {s, r, p, alpha, ap, abi::box_boolean(merge)});
}

TEST_F(BitmapDataCopyTest, ClippingTable) {
  struct Case {
    const char* what;
    double rx, ry, rw, rh, px, py;
  };
  const Case cases[] = {
      {"negative source origin", -5, -5, 10, 10, 0, 0},
      {"negative destination x", 0, 0, 10, 10, -3, 0},
      {"past both far edges", 6, 4, 10, 10, 15, 17},
      {"entirely outside", 20, 0, 5, 5, 0, 0},
      {"negative size", 2, 2, -4, 5, 1, 1},
      {"fractions truncate", 1.9, 2.7, 3.5, 4.99, -0.5, 1.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Value src = bitmap(10, 10, false, 0);
    set_plane(src, numbered(100, true));
    const Value dst = bitmap(20, 20, true, 0);
    RefPlane want = ref_of(dst);
    ref_copy(want, ref_of(src), static_cast<std::int64_t>(c.rx), static_cast<std::int64_t>(c.ry),
             static_cast<std::int64_t>(c.rw), static_cast<std::int64_t>(c.rh), static_cast<std::int64_t>(c.px),
             static_cast<std::int64_t>(c.py), nullptr, 0, 0, false);
    ASSERT_EQ(copy(dst, src, rect(c.rx, c.ry, c.rw, c.rh), point(c.px, c.py)).threw, 0u);
    EXPECT_EQ(plane(dst), want.p);
  }
  // Hand-checked: (-5, -5, 10, 10) to (0, 0) puts source (0, 0) at (5, 5) and (4, 4) at (9, 9).
  const Value src = bitmap(10, 10, false, 0);
  set_plane(src, numbered(100, true));
  const Value dst = bitmap(20, 20, true, 0);
  ASSERT_EQ(copy(dst, src, rect(-5, -5, 10, 10), point(0, 0)).threw, 0u);
  EXPECT_EQ(plane(dst)[5 * 20 + 5], 0xFF000001u);
  EXPECT_EQ(plane(dst)[9 * 20 + 9], 0xFF000001u + 4 * 10 + 4);
  EXPECT_EQ(plane(dst)[10 * 20 + 10], 0u);
  // destPoint (-3, 0): destination column 0 shows source column 3.
  const Value d2 = bitmap(20, 20, true, 0);
  ASSERT_EQ(copy(d2, src, rect(0, 0, 10, 10), point(-3, 0)).threw, 0u);
  EXPECT_EQ(plane(d2)[0], 0xFF000004u);
  EXPECT_EQ(plane(d2)[7], 0u);
}

// From 131,072 pixels up the rows are copied in chunks on the render pool.
TEST_F(BitmapDataCopyTest, LargeCopiesInRowChunks) {
  for (const bool merge : {false, true}) {
    const Value src = bitmap(700, 300, true, 0);
    std::vector<std::uint32_t> p(700 * 300);
    std::mt19937 rng(5);
    for (std::uint32_t& v : p) v = rng() % 4 == 0 ? 0 : premultiply_argb(rng());
    set_plane(src, p);
    const Value dst = bitmap(650, 320, false, 0xFF102030);
    RefPlane want = ref_of(dst);
    ref_copy(want, ref_of(src), 3, 0, 700, 300, -1, 10, nullptr, 0, 0, merge);
    ASSERT_EQ(copy(dst, src, rect(3, 0, 700, 300), point(-1, 10), abi::kNull, abi::kNull, merge).threw, 0u);
    EXPECT_EQ(plane(dst), want.p);
  }
}

TEST_F(BitmapDataCopyTest, PixelRules) {
  // An overlapping copy onto itself reads the pixels as they were.
  const Value b = bitmap(8, 8, true, 0);
  set_plane(b, numbered(64, false));
  RefPlane want = ref_of(b);
  ref_copy(want, ref_of(b), 0, 0, 6, 6, 2, 2, nullptr, 0, 0, false);
  ASSERT_EQ(copy(b, b, rect(0, 0, 6, 6), point(2, 2)).threw, 0u);
  EXPECT_EQ(plane(b), want.p);

  const Value semi = bitmap(1, 1, true, 0);
  ASSERT_EQ(call(semi, "setPixel32", {i(0), i(0), u(0x80FF0000)}).threw, 0u);  // stored 0x80800000
  // Without mergeAlpha the pixel replaces, alpha included; an opaque destination forces alpha.
  const Value clear = bitmap(1, 1, true, 0xFF00FF00);
  ASSERT_EQ(copy(clear, semi, rect(0, 0, 1, 1), point(0, 0)).threw, 0u);
  EXPECT_EQ(plane(clear)[0], 0x80800000u);
  const Value opaque = bitmap(1, 1, false, 0xFF00FF00);
  ASSERT_EQ(copy(opaque, semi, rect(0, 0, 1, 1), point(0, 0)).threw, 0u);
  EXPECT_EQ(plane(opaque)[0], 0xFF800000u);
  // mergeAlpha over opaque white: alpha 255, each channel s + (255 * 128 >> 8) = s + 127.
  const Value white = bitmap(1, 1, false, 0xFFFFFFFF);
  ASSERT_EQ(copy(white, semi, rect(0, 0, 1, 1), point(0, 0), abi::kNull, abi::kNull, true).threw, 0u);
  EXPECT_EQ(plane(white)[0], 0xFFFF7F7Fu);
  // An opaque source with mergeAlpha replaces.
  const Value solid = bitmap(1, 1, false, 0xFF102030);
  const Value under = bitmap(1, 1, true, 0x80808080);
  ASSERT_EQ(copy(under, solid, rect(0, 0, 1, 1), point(0, 0), abi::kNull, abi::kNull, true).threw, 0u);
  EXPECT_EQ(plane(under)[0], 0xFF102030u);
  // An alpha bitmap smaller than the rectangle: transparent black outside it.
  const Value src = bitmap(4, 4, false, 0xFF336699);
  const Value alpha = bitmap(2, 2, true, 0xFF000000);
  const Value dst = bitmap(4, 4, true, 0xFFFFFFFF);
  ASSERT_EQ(copy(dst, src, rect(0, 0, 4, 4), point(0, 0), alpha, point(0, 0)).threw, 0u);
  EXPECT_EQ(plane(dst)[0], 0xFF336699u);
  EXPECT_EQ(plane(dst)[1 * 4 + 1], 0xFF336699u);
  EXPECT_EQ(plane(dst)[2], 0u);
  EXPECT_EQ(plane(dst)[3 * 4 + 0], 0u);
}

TEST_F(BitmapDataCopyTest, StampsAndErrors) {
  const Value src = bitmap(10, 10, true, 0xFF0000FF);
  const Value dst = bitmap(20, 20, true, 0);
  BitmapStore& d = store(dst);
  d.dirty_base = d.version;
  // The dirty rectangle comes from the unclipped size: (2, 3, 12, 13), though the source gives 5 x 5.
  ASSERT_EQ(copy(dst, src, rect(5, 5, 10, 10), point(2, 3)).threw, 0u);
  ASSERT_EQ(d.dirty_rects.size(), 1u);
  EXPECT_EQ(d.dirty_rects[0], (PixelRect{2, 3, 12, 13}));
  // Saturated coordinates clip to nothing and still take a version.
  const std::vector<Value> extremes = {rect(2147483647, 0, 2147483647, 10), rect(-2147483648.0, 0, 2147483647, 10),
                                       rect(0, 0, 4294967296.0, 1e300)};
  for (const Value r : extremes) {
    for (const auto& [px, py] : {std::pair{-2147483648.0, 0.0}, std::pair{2147483647.0, 2147483647.0}}) {
      const std::vector<std::uint32_t> before = plane(dst);
      const std::uint64_t v = d.version;
      ASSERT_EQ(copy(dst, src, r, point(px, py)).threw, 0u);
      EXPECT_GT(d.version, v);
      EXPECT_EQ(plane(dst), before);
    }
  }
  EXPECT_TRUE(throws_error(call(dst, "copyPixels", {abi::kNull, rect(0, 0, 1, 1), point(0, 0)}), ErrorKind::kType,
                          "Error #2007: Parameter sourceBitmapData must be non-null."));
  EXPECT_TRUE(throws_error(call(dst, "copyPixels", {src, abi::kNull, point(0, 0)}), ErrorKind::kType,
                          "Error #2007: Parameter sourceRect must be non-null."));
  EXPECT_TRUE(throws_error(call(dst, "copyPixels", {src, rect(0, 0, 1, 1)}), ErrorKind::kType,
                          "Error #2007: Parameter destPoint must be non-null."));
  const Value gone = bitmap(2, 2, true, 0);
  ASSERT_EQ(call(gone, "dispose").threw, 0u);
  const std::uint64_t v = d.version;
  EXPECT_TRUE(throws_error(copy(dst, gone, rect(0, 0, 1, 1), point(0, 0)), ErrorKind::kArgument,
                          "Error #2015: Invalid BitmapData."));
  EXPECT_TRUE(throws_error(copy(dst, src, rect(0, 0, 1, 1), point(0, 0), gone), ErrorKind::kArgument,
                          "Error #2015: Invalid BitmapData."));
  EXPECT_TRUE(throws_error(copy(dst, builtins::testing::construct("Object").value, rect(0, 0, 1, 1), point(0, 0)), ErrorKind::kType,
                          "Error #1034: Type Coercion failed: not a BitmapData."));
  EXPECT_EQ(d.version, v);
}

TEST_F(BitmapDataCopyTest, SuppressedReceiverIsLeftAlone) {
  const Value src = bitmap(4, 4, false, 0xFF0000FF);
  const Value dst = bitmap(4, 4, true, 0);
  suppressed_draw_target.store(dst);
  const std::uint64_t v = store(dst).version;
  // Not even the arguments are looked at.
  EXPECT_EQ(call(dst, "copyPixels", {abi::kNull}).threw, 0u);
  EXPECT_EQ(copy(dst, src, rect(0, 0, 4, 4), point(0, 0)).threw, 0u);
  suppressed_draw_target.store(abi::kUndefined);
  EXPECT_EQ(store(dst).version, v);
  EXPECT_EQ(plane(dst), std::vector<std::uint32_t>(16, 0));
  EXPECT_EQ(copy(dst, src, rect(0, 0, 4, 4), point(0, 0)).threw, 0u);
  EXPECT_EQ(plane(dst), std::vector<std::uint32_t>(16, 0xFF0000FF));
}

// Regions of drawn objects follow the copied pixels: clipped to the copied source rectangle and
// moved by the copy; a copy over a region drops it; at most 512 are kept.
TEST_F(BitmapDataCopyTest, SourceRegionsFollowThePixels) {
  const Value src = bitmap(20, 20, true, 0);
  store(src).source_regions.push_back({{2, 2, 12, 8}, 7.5, 5, 42, 90});
  const Value dst = bitmap(30, 30, true, 0);
  store(dst).source_regions.push_back({{20, 20, 25, 25}, 0, 0, 1, 0});  // under the copy: dropped
  store(dst).source_regions.push_back({{0, 0, 3, 3}, 0, 0, 2, 0});      // elsewhere: kept
  const std::uint64_t changes = region_changes();
  ASSERT_EQ(copy(dst, src, rect(5, 0, 10, 10), point(15, 18)).threw, 0u);
  ASSERT_EQ(store(dst).source_regions.size(), 2u);
  EXPECT_EQ(store(dst).source_regions[0].source, 2u);
  const SourceRegion& moved = store(dst).source_regions[1];
  EXPECT_EQ(moved.rect, (PixelRect{15, 20, 22, 26}));  // (5, 2, 12, 8) moved by (10, 18)
  EXPECT_EQ(moved.pivot_x, 17.5);
  EXPECT_EQ(moved.pivot_y, 23);
  EXPECT_EQ(moved.source, 42u);
  EXPECT_EQ(moved.angle, 90);
  EXPECT_GE(region_changes(), changes + 2);
  // The 512th region is the last one carried.
  for (int k = 0; k < 600; ++k) store(src).source_regions.push_back({{0, 0, 1, 1}, 0, 0, 100u + k, 0});
  const Value full = bitmap(30, 30, true, 0);
  ASSERT_EQ(copy(full, src, rect(0, 0, 20, 20), point(0, 0)).threw, 0u);
  EXPECT_EQ(store(full).source_regions.size(), 512u);
}

TEST_F(BitmapDataCopyTest, FastPathEntry) {
  const Value src = bitmap(6, 6, true, 0);
  set_plane(src, numbered(36, false));
  const Value dst = bitmap(8, 8, false, 0xFF203040);
  RefPlane want = ref_of(dst);
  ref_copy(want, ref_of(src), -1, 2, 5, 9, 4, -2, nullptr, 0, 0, true);
  ASSERT_TRUE(copy_pixels_rect(dst, store(dst), src, -1.5, 2.2, 5.9, 9, 4.7, -2.1).has_value());
  EXPECT_EQ(plane(dst), want.p);
  EXPECT_FALSE(copy_pixels_rect(dst, store(dst), abi::kNull, 0, 0, 1, 1, 0, 0).has_value());
  EXPECT_TRUE(throws_error(object::native_threw(), ErrorKind::kType,
                          "Error #2007: Parameter sourceBitmapData must be non-null."));
}

TEST_F(BitmapDataCopyTest, CopyRowMatchesScalar) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::uint32_t> any;
  for (const std::size_t n : {0u, 1u, 3u, 4u, 5u, 17u, 64u}) {
    std::vector<std::uint32_t> s(n), d(n);
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint32_t a = std::array<std::uint32_t, 4>{0, 255, 128, any(rng) & 0xFF}[any(rng) % 4];
      s[k] = a == 0 ? 0 : premultiply_argb((any(rng) & 0xFFFFFFu) | a << 24);
      d[k] = any(rng);
    }
    for (const bool blend : {false, true}) {
      for (const bool opaque : {false, true}) {
        std::vector<std::uint32_t> fast = d, slow = d;
        copy_row(s.data(), fast.data(), n, blend, opaque);
        copy_row_scalar(s.data(), slow.data(), n, blend, opaque);
        EXPECT_EQ(fast, slow) << n << blend << opaque;
      }
    }
  }
}

TEST_F(BitmapDataCopyTest, ChannelTable) {
  struct Case {
    const char* what;
    std::int32_t src_channel, dst_channel;
    bool opaque;
    std::uint32_t want;  // the stored receiver pixel
  };
  // The source pixel is straight 0xFF402010; the receiver holds premultiplied 0x80402010, read
  // through the un-premultiply table (t[128] = 0x1FDF8) as straight 0x807F4020.
  const Case cases[] = {
      {"two bits", 3, 1, false, 0x80402010},
      {"bit 16", 16, 1, false, 0x80402010},
      {"bad destination", 1, 5, false, 0x80402010},
      {"alpha onto an opaque receiver", 1, 8, true, 0xFF402010},
      // red 0x40 into alpha: straight (0x40, 0x7F, 0x40, 0x20) premultiplied with 0x40:
      // (0x7F * 0x40 + 127) / 255 = 0x20, (0x40 * 0x40 + 127) / 255 = 0x10, (0x20 * 0x40 + 127) / 255 = 0x08.
      {"red into alpha", 1, 8, false, 0x40201008},
      // green 0x20 into blue: straight (0x80, 0x7F, 0x40, 0x20) premultiplied again with 0x80: 0x40, 0x20, 0x10.
      {"green into blue", 2, 4, false, 0x80402010},
      // blue 0x10 into red: (0x10 * 0x80 + 127) / 255 = 0x08.
      {"blue into red", 4, 1, false, 0x80082010},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Value src = bitmap(3, 3, false, 0xFF402010);
    const Value dst = bitmap(3, 3, !c.opaque, c.opaque ? 0xFF402010 : 0);
    if (!c.opaque) set_plane(dst, std::vector<std::uint32_t>(9, 0x80402010));
    ASSERT_EQ(call(dst, "copyChannel", {src, rect(1, 1, 5, 5), point(0, 0), i(c.src_channel), i(c.dst_channel)}).threw,
              0u);
    EXPECT_EQ(plane(dst)[0], c.want);
    const std::uint32_t untouched = c.opaque ? 0xFF402010u : 0x80402010u;
    EXPECT_EQ(plane(dst)[2 * 3 + 2], untouched);  // only 2 x 2 source pixels lie inside
  }
  // The same pixel rule behind a busy plane as in place.
  for (const bool busy : {false, true}) {
    const Value src = bitmap(400, 300, true, 0);
    std::vector<std::uint32_t> p(400 * 300);
    for (std::size_t k = 0; k < p.size(); ++k) p[k] = k % 7 == 0 ? 0 : static_cast<std::uint32_t>((k * 2654435761u) | 0xFF000000u);
    set_plane(src, p);
    const Value dst = bitmap(400, 300, true, 0x80102030);
    if (busy) testing::keep_busy(dst);
    ASSERT_EQ(call(dst, "copyChannel", {src, rect(-3, 5, 500, 200), point(10, 0), i(2), i(8)}).threw, 0u);
    const std::vector<std::uint32_t> got = plane(dst);
    const std::uint32_t before = premultiply_argb(0x80102030);
    for (std::int64_t y = 0; y < 300; y += 7) {
      for (std::int64_t x = 0; x < 400; x += 5) {
        const bool in = x >= 10 + 3 && y < 200 && x - 13 < 400;
        const std::uint32_t want = in ? ref_channel(p[static_cast<std::size_t>(y + 5) * 400 + (x - 13)], before, 8, 24)
                                      : before;
        ASSERT_EQ(got[static_cast<std::size_t>(y * 400 + x)], want) << x << "," << y << " busy " << busy;
      }
    }
  }
}

}  // namespace
}  // namespace orv::drawing
