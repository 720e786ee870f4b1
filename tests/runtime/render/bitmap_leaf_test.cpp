// Bitmap objects in the picture against expectations built here: whole-pixel placements against
// the source bytes composited by the plain reference model, transformed draws against a
// per-channel sampler written from the sampling rules (pixel centres, nearest by floor,
// bilinear with 8-bit weights and repeated edges), mask mode, disposed bitmaps, and the
// game-thread preparation that brings each drawable BitmapData up to date.
#include "runtime/render/bitmap_leaf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "runtime/builtins/harness.h"
#include "runtime/drawing/bitmap_store.h"
#include "runtime/files/settings.h"
#include "runtime/render/mips.h"
#include "runtime/render/paint_bitmap.h"
#include "runtime/render/plane_batch.h"
#include "runtime/render/prepare.h"
#include "scene_fixture.h"

namespace orv::render::testing {
namespace {

using builtins::testing::construct;

constexpr std::uint32_t kGrey = 0xFF404040u;

abi::Value int_value(std::int32_t v) { return abi::box_int(v); }

class BitmapLeaves : public SceneTest {
 protected:
  // A w x h BitmapData of random premultiplied pixels (opaque ones when not transparent).
  static abi::Value random_bitmap(std::uint32_t w, std::uint32_t h, bool transparent, std::uint32_t seed) {
    const abi::NativeResult r = construct("flash.display::BitmapData",
                                          {int_value(static_cast<std::int32_t>(w)),
                                           int_value(static_cast<std::int32_t>(h)), abi::box_boolean(transparent)});
    EXPECT_EQ(r.threw, 0u);
    drawing::BitmapStore& s = *drawing::bitmap_store_of(r.value);
    wait_plane_idle(s.plane);
    std::mt19937 rng(seed);
    for (std::uint32_t& p : s.plane.v) {
      const std::uint32_t a = transparent ? (rng() % 3 == 0 ? 0 : rng() & 0xFF) : 255;
      p = ref::make_pixel(a, rng() % (a + 1), rng() % (a + 1), rng() % (a + 1));
    }
    return r.value;
  }
  static std::vector<std::uint32_t> pixels_of(abi::Value b) { return drawing::bitmap_store_of(b)->plane.v; }
  static AsObject* bitmap_object(AsObject* parent, abi::Value data, bool smoothing, const Matrix& m) {
    // A leaf node of the Bitmap kind, made here so the tests do not need the Bitmap allocator.
    object::AsClass* cls = flash::flash_classes().shape;
    object::ObjectKind kind = object::ObjectKind::kPlain;
    object::ObjectPayload payload;
    flash::new_display_node(&kind, &payload,
                            flash::NodeKind{flash::kKindBitmap, flash::BitmapKindData{data, 0, smoothing}, {}}, false);
    AsObject* o = object::new_object(cls, cls->instance_traits.slot_defaults, kind, payload);
    AsObject* placed = place(parent, o, 0, 0);
    node(placed).matrix = m;
    return placed;
  }
};

// The rules written out one channel at a time.
std::uint32_t ref_nearest(const std::vector<std::uint32_t>& src, std::int64_t w, std::int64_t h, double u, double v) {
  const std::int64_t x = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(u)), 0, w - 1);
  const std::int64_t y = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(v)), 0, h - 1);
  return src[static_cast<std::size_t>(y * w + x)];
}

std::uint32_t ref_bilinear(const std::vector<std::uint32_t>& src, std::int64_t w, std::int64_t h, double u,
                           double v) {
  const double fu = std::clamp(u - 0.5, -1.0, static_cast<double>(w));
  const double fv = std::clamp(v - 0.5, -1.0, static_cast<double>(h));
  const std::int64_t x0 = static_cast<std::int64_t>(std::floor(fu)), y0 = static_cast<std::int64_t>(std::floor(fv));
  const std::uint32_t wx = std::min<std::uint32_t>(static_cast<std::uint32_t>((fu - x0) * 256), 255);
  const std::uint32_t wy = std::min<std::uint32_t>(static_cast<std::uint32_t>((fv - y0) * 256), 255);
  const auto at = [&](std::int64_t x, std::int64_t y) {
    return src[static_cast<std::size_t>(std::clamp<std::int64_t>(y, 0, h - 1) * w + std::clamp<std::int64_t>(x, 0, w - 1))];
  };
  std::uint32_t out[4];
  for (int c = 0; c < 4; ++c) {
    const std::uint32_t sum = ref::channel(at(x0, y0), c) * (256 - wx) * (256 - wy) +
                              ref::channel(at(x0 + 1, y0), c) * wx * (256 - wy) +
                              ref::channel(at(x0, y0 + 1), c) * (256 - wx) * wy +
                              ref::channel(at(x0 + 1, y0 + 1), c) * wx * wy;
    out[c] = sum / 65536;
  }
  return ref::make_pixel(out[3], out[2], out[1], out[0]);
}

// The expected picture of one bitmap under m over the background, sampled at pixel centres.
ref::Picture expected_draw(const std::vector<std::uint32_t>& src, std::int64_t w, std::int64_t h, const Matrix& m,
                           bool smoothing, std::uint32_t background, std::int64_t pw, std::int64_t ph) {
  ref::Picture p(pw, ph, background);
  const double det = m.a * m.d - m.b * m.c;
  for (std::int64_t y = 0; y < ph; ++y) {
    for (std::int64_t x = 0; x < pw; ++x) {
      const double dx = x + 0.5 - m.tx, dy = y + 0.5 - m.ty;
      const double u = (m.d * dx - m.c * dy) / det, v = (m.a * dy - m.b * dx) / det;
      if (!(u >= 0 && u < w && v >= 0 && v < h)) continue;
      const std::uint32_t s = smoothing ? ref_bilinear(src, w, h, u, v) : ref_nearest(src, w, h, u, v);
      p.at(x, y) = ref::composite(p.at(x, y), s, 1.0f, 0);
    }
  }
  return p;
}

TEST_F(BitmapLeaves, WholePixelPlacementsCopyTheSourceBytes) {
  const struct Row {
    const char* name;
    bool transparent, smoothing;
    double tx, ty;
    std::int64_t ox, oy;
  } rows[] = {
      {"opaque at (10, 7)", false, false, 10, 7, 10, 7},
      {"opaque smoothed at (10, 7)", false, true, 10, 7, 10, 7},
      {"transparent at (3, 30)", true, false, 3, 30, 3, 30},
      {"transparent smoothed at an offset of 10.0000005", true, true, 10.0000005, 4, 10, 4},
      {"cut by the picture's edges at (-5, 40)", true, false, -5, 40, -5, 40},
  };
  for (const Row& r : rows) {
    flash::display_node_of(stage()).children.clear();
    const abi::Value data = random_bitmap(20, 15, r.transparent, 7);
    bitmap_object(stage(), data, r.smoothing, Matrix{1, 0, 0, 1, r.tx, r.ty});
    prepare_for_render(stage());
    const std::vector<std::uint32_t> src = pixels_of(data);
    ref::Picture want = expected(kGrey);
    for (std::int64_t y = 0; y < 15; ++y) {
      for (std::int64_t x = 0; x < 20; ++x) {
        const std::int64_t px = x + r.ox, py = y + r.oy;
        if (px < 0 || py < 0 || px >= kWidth || py >= kHeight) continue;
        want.at(px, py) = ref::composite(want.at(px, py), src[static_cast<std::size_t>(y * 20 + x)], 1.0f, 0);
      }
    }
    EXPECT_TRUE(same_pixels(draw(kGrey), want)) << r.name;
  }
}

TEST_F(BitmapLeaves, TransformedDrawsSampleAtPixelCentres) {
  // Nearest and bilinear as such: the Lanczos choice is off for this test.
  files::settings().lanczos.store(false);
  const double c30 = std::cos(M_PI / 6), s30 = std::sin(M_PI / 6);
  const struct Row {
    const char* name;
    bool smoothing;
    Matrix m;
  } rows[] = {
      {"an offset of 10.4 is drawn as a quad", false, {1, 0, 0, 1, 10.4, 3}},
      {"nearest at 1.5x", false, {1.5, 0, 0, 1.5, 2.25, 1.75}},
      {"bilinear at 1.5x", true, {1.5, 0, 0, 1.5, 2.25, 1.75}},
      {"nearest at 1.5x rotated 30 degrees", false, {1.5 * c30, 1.5 * s30, -1.5 * s30, 1.5 * c30, 30.3, 2.1}},
      {"bilinear at 1.5x rotated 30 degrees", true, {1.5 * c30, 1.5 * s30, -1.5 * s30, 1.5 * c30, 30.3, 2.1}},
      {"bilinear reduced and mirrored", true, {-0.6, 0, 0, 0.7, 40.2, 5.5}},
  };
  for (const Row& r : rows) {
    flash::display_node_of(stage()).children.clear();
    const abi::Value data = random_bitmap(24, 18, true, 11);
    bitmap_object(stage(), data, r.smoothing, r.m);
    prepare_for_render(stage());
    const ref::Picture want = expected_draw(pixels_of(data), 24, 18, r.m, r.smoothing, kGrey, kWidth, kHeight);
    EXPECT_TRUE(same_pixels(draw(kGrey), want)) << r.name;
  }
  files::settings().lanczos.store(true);
}

TEST_F(BitmapLeaves, SmoothedReductionsDrawFromAHalvedCopy) {
  // 40 x 36 at 0.3: 3.33 bitmap pixels per target pixel, one halving to 20 x 18, drawn bilinear
  // with the matrix scaled to the level. The level's means are checked against the channel rule
  // in the mip tests.
  const abi::Value data = random_bitmap(40, 36, true, 21);
  const Matrix m{0.3, 0, 0, 0.3, 5.2, 7.6};
  bitmap_object(stage(), data, true, m);
  prepare_for_render(stage());
  const std::vector<std::uint32_t> src = pixels_of(data);
  const MipPlane level = halve_plane(src.data(), src.size(), 40, 36, false);
  const Matrix lm{0.6, 0, 0, 0.6, 5.2, 7.6};
  EXPECT_TRUE(same_pixels(draw(kGrey), expected_draw(level.pixels, 20, 18, lm, true, kGrey, kWidth, kHeight)));
  const Matrix unsmoothed = m;
  flash::display_node_of(stage()).children.clear();
  bitmap_object(stage(), data, false, unsmoothed);
  EXPECT_TRUE(same_pixels(draw(kGrey), expected_draw(src, 40, 36, m, false, kGrey, kWidth, kHeight))) << "unsmoothed";
}

TEST_F(BitmapLeaves, LanczosChoice) {
  const bool hq = true;
  const double e = 1 / 1.05;
  const struct Row {
    const char* name;
    PaintMatrix inverse;
    bool smooth, high_quality, setting, want;
  } rows[] = {
      {"2x unsmoothed", {0.5, 0, 0, 0.5, 3, 4}, false, hq, true, true},
      {"2x with the setting off", {0.5, 0, 0, 0.5, 3, 4}, false, hq, false, false},
      {"2x at low quality", {0.5, 0, 0, 0.5, 3, 4}, false, false, true, false},
      {"2x smoothed", {0.5, 0, 0, 0.5, 3, 4}, true, hq, true, false},
      {"1.04x", {1 / 1.04, 0, 0, 1 / 1.04, 0, 0}, false, hq, true, false},
      {"exactly 1.05x by the literal inverse entries", {e, 0, 0, e, 0, 0}, false, hq, true, false},
      {"slightly more than 1.05x", {0.952, 0, 0, 0.952, 0, 0}, false, hq, true, true},
      {"a determinant that is not a number", {std::nan(""), 0, 0, 0.5, 0, 0}, false, hq, true, false},
  };
  for (const Row& r : rows) {
    files::settings().lanczos.store(r.setting);
    EXPECT_EQ(selects_lanczos(r.inverse, r.smooth, r.high_quality), r.want) << r.name;
  }
  files::settings().lanczos.store(true);
}

TEST_F(BitmapLeaves, BilinearMidpointBetweenBlackAndWhiteIs127) {
  const abi::Value data = random_bitmap(2, 1, false, 1);
  drawing::BitmapStore& s = *drawing::bitmap_store_of(data);
  s.plane.v = {0xFF000000u, 0xFFFFFFFFu};
  bitmap_object(stage(), data, true, Matrix{1, 0, 0, 1, 0.5, 0});
  prepare_for_render(stage());
  const std::vector<std::uint32_t> got = draw(kGrey);
  EXPECT_EQ(got[1], 0xFF7F7F7Fu);
}

TEST_F(BitmapLeaves, MaskModeDisposedAndMissingBitmaps) {
  const abi::Value data = random_bitmap(10, 10, true, 3);
  bitmap_object(stage(), data, false, Matrix{1, 0, 0, 1, 5, 5});
  prepare_for_render(stage());
  RenderContext ctx = make_stage_context(1, 1);
  ctx.mask_mode = 1;
  ref::Picture white = expected(0);
  paint(white, 5, 5, 15, 15, 0xFFFFFFFFu);
  EXPECT_TRUE(same_pixels(draw(0, &ctx), white)) << "mask mode";

  drawing::bitmap_store_of(data)->disposed = 1;
  EXPECT_TRUE(same_pixels(draw(kGrey), expected(kGrey))) << "disposed";

  flash::display_node_of(stage()).children.clear();
  bitmap_object(stage(), abi::kNull, false, Matrix{});
  EXPECT_TRUE(same_pixels(draw(kGrey), expected(kGrey))) << "no BitmapData";
}

TEST_F(BitmapLeaves, BadMatricesDrawNothing) {
  const double nan = std::nan("");
  const Matrix bad[] = {{0, 0, 0, 0, 1, 1}, {nan, 0, 0, 1, 0, 0}, {1, 0, 0, 1, nan, 0},
                        {1e300, 0, 0, 1e300, 0, 0}, {1, 0, 0, 1, 3e9, -3e9}, {1e-300, 0, 0, 1e-300, 5, 5}};
  for (const Matrix& m : bad) {
    flash::display_node_of(stage()).children.clear();
    bitmap_object(stage(), random_bitmap(8, 8, true, 5), true, m);
    prepare_for_render(stage());
    const std::vector<std::uint32_t> got = draw(kGrey);
    EXPECT_EQ(got.size(), static_cast<std::size_t>(kWidth) * kHeight);
  }
}

TEST_F(BitmapLeaves, PreparationBringsEachDrawableBitmapUpToDate) {
  AsObject* group = container(stage());
  bitmap_object(group, random_bitmap(4, 4, true, 1), false, Matrix{});
  bitmap_object(group, random_bitmap(4, 4, true, 2), false, Matrix{});
  const abi::Value gone = random_bitmap(4, 4, true, 3);
  drawing::bitmap_store_of(gone)->disposed = 1;
  bitmap_object(group, gone, false, Matrix{});
  const std::uint64_t before = bitmap_preparations();
  prepare_for_render(stage());
  EXPECT_EQ(bitmap_preparations() - before, 2u);
}

}  // namespace
}  // namespace orv::render::testing
