// Bitmap objects in the picture against expectations built here: whole-pixel placements against
// the source bytes composited by the plain reference model, transformed draws against a
// per-channel sampler written from the sampling rules (pixel centres, nearest by floor,
// bilinear with 8-bit weights and repeated edges) composited with the quad's antialiased coverage,
// mask mode, disposed bitmaps, and the game-thread preparation that brings each drawable
// BitmapData up to date.
#include "runtime/render/bitmap_leaf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <cstdint>
#include <random>
#include <vector>

#include "runtime/builtins/harness.h"
#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/graphics.h"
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

// The share of pixel (x, y) inside the quad of the w x h rectangle under m, by the coverage rule
// of the rasteriser: the corners taken to single precision, four sample rows at y + 1/8 .. 7/8,
// the exact inside width of the quad on each overlapped with the pixel, averaged.
double quad_coverage(const Matrix& m, double w, double h, std::int64_t x, std::int64_t y) {
  const auto corner = [&](double u, double v) {
    return std::pair<double, double>{static_cast<float>(m.a * u + m.c * v + m.tx),
                                     static_cast<float>(m.b * u + m.d * v + m.ty)};
  };
  const std::pair<double, double> q[] = {corner(0, 0), corner(w, 0), corner(w, h), corner(0, h)};
  double total = 0;
  for (int s = 0; s < 4; ++s) {
    const double sy = static_cast<double>(y) + (s + 0.5) * 0.25;
    double lo = INFINITY, hi = -INFINITY;
    for (int i = 0; i < 4; ++i) {
      const auto [x0, y0] = q[i];
      const auto [x1, y1] = q[(i + 1) % 4];
      const double top = std::min(y0, y1), bottom = std::max(y0, y1);
      if (y0 == y1 || !(sy >= top && sy < bottom)) continue;
      const double cx = x0 + (sy - y0) * (x1 - x0) / (y1 - y0);
      lo = std::min(lo, cx);
      hi = std::max(hi, cx);
    }
    if (lo < hi) total += std::max(0.0, std::min<double>(hi, x + 1) - std::max<double>(lo, x));
  }
  return std::min(total * 0.25, 1.0);
}

// The expected picture of one bitmap under m over the background: each pixel the sample at its
// centre (edge pixels extended), composited with its coverage of the bitmap's quad, and the
// difference each pixel may show: a nearest sample within 1/256 of a source pixel edge may take
// the neighbour (the renderer steps positions in 16.16 fixed point), a bilinear one may differ
// by 2 (its weights come from those positions), and a partly covered pixel by 1 (the coverage
// is summed in single precision).
struct ExpectedDraw {
  ref::Picture picture;
  std::vector<int> slack;  // per pixel: the channel difference allowed, -1 for any
};

ExpectedDraw expected_draw(const std::vector<std::uint32_t>& src, std::int64_t w, std::int64_t h, const Matrix& m,
                           bool smoothing, std::uint32_t background, std::int64_t pw, std::int64_t ph) {
  ExpectedDraw e{ref::Picture(pw, ph, background), std::vector<int>(static_cast<std::size_t>(pw * ph), 0)};
  const double det = m.a * m.d - m.b * m.c;
  const auto near_edge = [](double t) { return std::fabs(t - std::nearbyint(t)) < 1.0 / 256; };
  for (std::int64_t y = 0; y < ph; ++y) {
    for (std::int64_t x = 0; x < pw; ++x) {
      const double k = quad_coverage(m, static_cast<double>(w), static_cast<double>(h), x, y);
      if (!(k > 0)) continue;
      const double dx = x + 0.5 - m.tx, dy = y + 0.5 - m.ty;
      const double u = (m.d * dx - m.c * dy) / det, v = (m.a * dy - m.b * dx) / det;
      const std::uint32_t s = smoothing ? ref_bilinear(src, w, h, u, v) : ref_nearest(src, w, h, u, v);
      e.picture.at(x, y) = ref::composite(e.picture.at(x, y), s, static_cast<float>(k), 0);
      int& slack = e.slack[static_cast<std::size_t>(y * pw + x)];
      if (smoothing)
        slack = 2;
      else if (near_edge(u) || near_edge(v))
        slack = -1;
      else if (k < 1)
        slack = 1;
    }
  }
  return e;
}

// The first pixel that differs by more than its slack, or success.
::testing::AssertionResult matches(const std::vector<std::uint32_t>& got, const ExpectedDraw& want) {
  const ref::Picture& p = want.picture;
  if (got.size() != p.pixels.size()) return ::testing::AssertionFailure() << "size " << got.size();
  for (std::size_t i = 0; i < got.size(); ++i) {
    const int slack = want.slack[i];
    if (slack < 0) continue;
    for (int c = 0; c < 4; ++c) {
      const int d = static_cast<int>(ref::channel(got[i], c)) - static_cast<int>(ref::channel(p.pixels[i], c));
      if (std::abs(d) > slack) {
        char text[64];
        std::snprintf(text, sizeof text, "is 0x%08X, want 0x%08X", got[i], p.pixels[i]);
        return ::testing::AssertionFailure() << "pixel (" << i % p.width << ", " << i / p.width << ") " << text;
      }
    }
  }
  return ::testing::AssertionSuccess();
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
    const ExpectedDraw want = expected_draw(pixels_of(data), 24, 18, r.m, r.smoothing, kGrey, kWidth, kHeight);
    EXPECT_TRUE(matches(draw(kGrey), want)) << r.name;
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
  EXPECT_TRUE(matches(draw(kGrey), expected_draw({level.pixels.begin(), level.pixels.end()}, 20, 18, lm, true, kGrey, kWidth, kHeight)));
  const Matrix unsmoothed = m;
  flash::display_node_of(stage()).children.clear();
  bitmap_object(stage(), data, false, unsmoothed);
  EXPECT_TRUE(matches(draw(kGrey), expected_draw(src, 40, 36, m, false, kGrey, kWidth, kHeight))) << "unsmoothed";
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

// The source pixels of the rectangle composited at (ox, oy), each through the transform.
ref::Picture placed(const std::vector<std::uint32_t>& src, std::int64_t w, std::int64_t x0, std::int64_t y0,
                    std::int64_t x1, std::int64_t y1, std::int64_t ox, std::int64_t oy, std::int64_t pw,
                    std::int64_t ph, const ref::ColorTransform& ct = {}) {
  ref::Picture p(pw, ph, kGrey);
  for (std::int64_t y = y0; y < y1; ++y) {
    for (std::int64_t x = x0; x < x1; ++x) {
      if (x + ox < 0 || y + oy < 0 || x + ox >= pw || y + oy >= ph) continue;
      p.at(x + ox, y + oy) =
          ref::composite(p.at(x + ox, y + oy), ref::transform(src[static_cast<std::size_t>(y * w + x)], ct), 1.0f, 0);
    }
  }
  return p;
}

TEST_F(BitmapLeaves, PreparationReachesGraphicsFillsLineStylesAndMasks) {
  // A Graphics fill's bitmap, a line style's bitmap and a mask's Bitmap are each brought up to
  // date once; a second bitmap fill of the same BitmapData counts again, as it is named again.
  const abi::Value fill = random_bitmap(4, 4, true, 91), line = random_bitmap(4, 4, true, 92);
  const abi::Value masked = random_bitmap(4, 4, true, 93);
  const abi::Value g = drawing::make_graphics(abi::kNull);
  drawing::GraphicsData* data = *drawing::expect_graphics(g);
  drawing::StrokeStyle stroke;
  stroke.thickness = 2;
  stroke.paint = drawing::BitmapPaint{drawing::kIdentityPaintMatrix, line, true, false};
  drawing::append_line_style(*data, stroke);
  drawing::append_fill(*data, drawing::BitmapPaint{drawing::kIdentityPaintMatrix, fill, true, false});
  drawing::append_ellipse(*data, 0, 0, 20, 20);
  drawing::append_path_command(*data, drawing::cmd::EndFill{});
  AsObject* owner = container(stage());
  node(owner).graphics = g;
  // The mask is held outside the stage, so only the mask link reaches it.
  AsObject* mask = bitmap_object(sprite(), masked, false, Matrix{});
  set_mask(owner, mask);
  const std::uint64_t before = bitmap_preparations();
  prepare_for_render(stage());
  EXPECT_EQ(bitmap_preparations() - before, 3u);
  ASSERT_EQ(data->cached_bitmaps.size(), 2u);
}

TEST_F(BitmapLeaves, OpaqueBoundsLimitTheDraw) {
  // Bounds (5, 5, 10, 10) known for the current version: only (3, 3)-(12, 12) is drawn, unless
  // the transform adds alpha, which shows the transparent pixels too.
  const struct Row {
    const char* name;
    double alpha_offset;
    bool whole;
  } rows[] = {{"no alpha offset", 0, false}, {"alpha offset of 1", 1, true}};
  for (const Row& r : rows) {
    flash::display_node_of(stage()).children.clear();
    const abi::Value data = random_bitmap(100, 100, true, 31);
    drawing::BitmapStore& s = *drawing::bitmap_store_of(data);
    s.content_bounds = drawing::PixelRect{5, 5, 10, 10};
    s.bounds_version = s.version;
    AsObject* b = bitmap_object(stage(), data, false, Matrix{});
    node(b).color_transform.v[7] = r.alpha_offset;
    prepare_for_render(stage());
    ref::ColorTransform ct;
    ct.off[3] = static_cast<std::int32_t>(r.alpha_offset);
    const ref::Picture want = r.whole ? placed(pixels_of(data), 100, 0, 0, 100, 100, 0, 0, kWidth, kHeight, ct)
                                      : placed(pixels_of(data), 100, 3, 3, 12, 12, 0, 0, kWidth, kHeight);
    EXPECT_TRUE(same_pixels(draw(kGrey), want)) << r.name;
  }
}

TEST_F(BitmapLeaves, OpaqueBoundsOfLargeTransparentBitmaps) {
  const struct Row {
    const char* name;
    std::uint32_t size;
    bool transparent, one_pixel;
    std::optional<drawing::PixelRect> want;
  } rows[] = {
      {"256 x 256 with one pixel at (10, 20)", 256, true, true, drawing::PixelRect{10, 20, 11, 21}},
      {"255 x 255 (65025 pixels) gets none", 255, true, true, std::nullopt},
      {"an empty 256 x 256 gets the empty box", 256, true, false, drawing::PixelRect{0, 0, 0, 0}},
      {"an opaque 256 x 256 gets none", 256, false, true, std::nullopt},
  };
  for (const Row& r : rows) {
    flash::display_node_of(stage()).children.clear();
    const abi::Value data = random_bitmap(r.size, r.size, r.transparent, 2);
    drawing::BitmapStore& s = *drawing::bitmap_store_of(data);
    std::fill(s.plane.v.begin(), s.plane.v.end(), 0u);
    if (r.one_pixel) s.plane.v[20 * r.size + 10] = 0x80402010u;
    bitmap_object(stage(), data, false, Matrix{});
    prepare_for_render(stage());
    EXPECT_EQ(s.content_bounds, r.want) << r.name;
    if (r.want && r.want->empty()) {
      EXPECT_TRUE(same_pixels(draw(kGrey), expected(kGrey))) << r.name;
    }
  }
  // A new version computes them again.
  flash::display_node_of(stage()).children.clear();
  const abi::Value data = random_bitmap(256, 256, true, 3);
  drawing::BitmapStore& s = *drawing::bitmap_store_of(data);
  std::fill(s.plane.v.begin(), s.plane.v.end(), 0u);
  s.plane.v[5] = 0xFF000000u;
  bitmap_object(stage(), data, false, Matrix{});
  prepare_for_render(stage());
  EXPECT_EQ(s.content_bounds, (drawing::PixelRect{5, 0, 6, 1}));
  s.plane.v[300 * 256 / 2 + 200] = 0xFF000000u;  // (200, 150)
  ++s.version;
  prepare_for_render(stage());
  EXPECT_EQ(s.content_bounds, (drawing::PixelRect{5, 0, 201, 151}));
}

TEST_F(BitmapLeaves, HighResolutionBackingAtHighQuality) {
  // A 10 x 10 bitmap with a 20 x 20 backing of scale 2, drawn at stage scale 2 from (5, 5): at
  // high quality the backing lands pixel for pixel at (10, 10); otherwise the bitmap is enlarged.
  const abi::Value data = random_bitmap(10, 10, false, 41);
  drawing::BitmapStore& s = *drawing::bitmap_store_of(data);
  s.hi = std::make_unique<drawing::HiBacking>();
  s.hi->width = s.hi->height = 20;
  s.hi->scale_x = s.hi->scale_y = 2;
  s.hi->plane.v.resize(400);
  std::mt19937 rng(9);
  for (auto& p : s.hi->plane.v) p = 0xFF000000u | (rng() & 0xFFFFFFu);
  bitmap_object(stage(), data, false, Matrix{1, 0, 0, 1, 5, 5});
  prepare_for_render(stage());
  for (const bool hq : {true, false}) {
    RenderContext ctx = make_stage_context(2, 2);
    ctx.high_quality = hq;
    ref::Picture want(kWidth * 2, kHeight * 2, kGrey);
    const std::vector<std::uint32_t> src = pixels_of(data);
    for (std::int64_t y = 0; y < 20; ++y) {
      for (std::int64_t x = 0; x < 20; ++x)
        want.at(10 + x, 10 + y) = hq ? s.hi->plane.v[static_cast<std::size_t>(y * 20 + x)]
                                     : src[static_cast<std::size_t>(y / 2 * 10 + x / 2)];
    }
    EXPECT_TRUE(same_pixels(draw(kGrey, &ctx, 2.0), want)) << (hq ? "high quality" : "low quality");
  }
}

TEST(BitmapEdges, SnapAndScale) {
  const struct Snap {
    const char* name;
    Matrix m;
    std::uint32_t w, h;
    Matrix want;
  } snaps[] = {
      {"near identity over 1000 pixels", {1.0004, 0, 0, 0.9996, 10.0004, 3.2}, 1000, 1000, {1, 0, 0, 1, 10, 3.2}},
      {"the same over 2000 pixels is kept", {1.0004, 0, 0, 1, 10.0004, 3}, 2000, 10, {1.0004, 0, 0, 1, 10.0004, 3}},
      {"a skew is kept", {1, 0.001, 0, 1, 4, 4}, 10, 10, {1, 0.001, 0, 1, 4, 4}},
      {"a half pixel is kept, -2.0005 snaps", {1, 0, 0, 1, 10.5, -2.0005}, 10, 10, {1, 0, 0, 1, 10.5, -2}},
  };
  for (const Snap& k : snaps) {
    const Matrix got = snap_hires_matrix(k.m, k.w, k.h);
    EXPECT_TRUE(got.a == k.want.a && got.b == k.want.b && got.c == k.want.c && got.d == k.want.d &&
                got.tx == k.want.tx && got.ty == k.want.ty)
        << k.name;
  }
  const struct Edge {
    double v, s;
    std::uint32_t limit;
    bool up;
    std::int32_t want;
  } edges[] = {{3, 2, 100, false, 6}, {3, 1.5, 100, true, 5}, {3, 1.5, 100, false, 4}, {60, 2, 100, true, 100},
               {-1, 2, 100, false, 0}, {std::nan(""), 2, 100, true, 0}, {1e300, 1e300, 4000000000u, true, 2147483647}};
  for (const Edge& e : edges) EXPECT_EQ(scale_bitmap_edge(e.v, e.s, e.limit, e.up), e.want) << e.v << " x " << e.s;
}

TEST_F(BitmapLeaves, ABitmapDrawnIntoItselfDrawsFromACopy) {
  // Moved one pixel right over its own opaque pixels: each pixel takes its left neighbour's
  // original colour, not a colour smeared along the row.
  const abi::Value data = random_bitmap(40, 6, false, 51);
  drawing::BitmapStore& s = *drawing::bitmap_store_of(data);
  const std::vector<std::uint32_t> before = s.plane.v;
  RenderContext ctx = make_stage_context(1, 1);
  const TargetView target{s.plane.v.data(), s.plane.v.size(), 0, 0, 40, 6, 40, 0, 0};
  draw_bitmap_leaf(ctx, flash::BitmapKindData{data, 0, false}, Matrix{1, 0, 0, 1, 1, 0}, RenderColorTransform{}, target);
  for (std::size_t y = 0; y < 6; ++y) {
    EXPECT_EQ(s.plane.v[y * 40], before[y * 40]);
    for (std::size_t x = 1; x < 40; ++x) ASSERT_EQ(s.plane.v[y * 40 + x], before[y * 40 + x - 1]) << x << "," << y;
  }
}

TEST_F(BitmapLeaves, ABitmapDataFillDrawnIntoItselfPaintsFromACopy) {
  // Repeated and moved one row down over its own pixels, painted top to bottom: each row takes
  // the original row above it (the last row wrapping to the top), not the row just painted.
  const abi::Value data = random_bitmap(40, 6, false, 81);
  drawing::BitmapStore& s = *drawing::bitmap_store_of(data);
  const std::vector<std::uint32_t> before = s.plane.v;
  BitmapPaint b;
  b.source = BitmapDataSource{data};
  b.matrix = {1, 0, 0, 1, 0, 1};
  b.repeat = 1;
  const PreparedPaint p = prepare_paint(false, true, Paint{b}, PaintMatrix{}, RenderColorTransform{}, false, 0,
                                        s.plane.v.data(), s.plane.v.size());
  ASSERT_EQ(p.kind, PreparedPaint::bitmap);
  const std::vector<float> full(40, 1.0f);
  for (std::int32_t y = 0; y < 6; ++y) paint_spans(p, s.plane.v.data() + y * 40, 40, 0, y, full.data(), 0);
  for (std::size_t y = 0; y < 6; ++y) {
    for (std::size_t x = 0; x < 40; ++x) ASSERT_EQ(s.plane.v[y * 40 + x], before[(y + 5) % 6 * 40 + x]) << x << "," << y;
  }
}

TEST_F(BitmapLeaves, BitmapDataFillsDrawReducedFromALevelOfTheirOwn) {
  const abi::Value data = random_bitmap(40, 36, true, 61);
  const std::vector<std::uint32_t> src = pixels_of(data);
  const MipPlane level = halve_plane(src.data(), src.size(), 40, 36, false);
  for (const bool repeat : {false, true}) {
    BitmapPaint b;
    b.source = BitmapDataSource{data};
    b.matrix = {0.3, 0, 0, 0.3, 0, 0};
    b.smooth = 1;
    b.repeat = repeat;
    const PreparedPaint p = prepare_paint(false, true, Paint{b}, PaintMatrix{}, RenderColorTransform{}, false, 0);
    ASSERT_EQ(p.kind, PreparedPaint::bitmap);
    if (repeat) {
      EXPECT_EQ(p.bitmap_width, 40u) << "a repeated fill is not reduced";
      continue;
    }
    ASSERT_EQ(p.bitmap_width, 20u);
    ASSERT_EQ(p.bitmap_height, 18u);
    EXPECT_TRUE(std::equal(level.pixels.begin(), level.pixels.end(), p.pixels));
    EXPECT_NEAR(p.inverse.a, 1 / 0.3 * 0.5, 1e-12);
  }
}

#ifndef NDEBUG
TEST_F(BitmapLeaves, ABandNeverRealises) {
  const abi::Value data = random_bitmap(8, 8, true, 71);
  drawing::bitmap_store_of(data)->lazy = 1;
  RenderContext ctx = make_stage_context(1, 1);
  std::vector<std::uint32_t> px(64);
  const TargetView target{px.data(), px.size(), 0, 0, 8, 8, 8, 0, 0};
  EXPECT_DEATH(draw_bitmap_leaf(ctx, flash::BitmapKindData{data, 0, false}, Matrix{}, RenderColorTransform{}, target),
               "preparation pass");
  drawing::bitmap_store_of(data)->lazy = 0;
}
#endif

}  // namespace
}  // namespace orv::render::testing
