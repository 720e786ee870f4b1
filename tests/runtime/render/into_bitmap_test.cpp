// Drawing display objects and bitmaps into bitmap planes. Every source is drawn three ways, each
// into a fresh destination: recorded and replayed on the pixel threads, drawn now in bands on
// one thread, and on eight; the three pictures must be the same bits, and each must equal an
// expectation made outside the renderer: the reference composer for rectangles and the
// square-glyph font's boxes, pixman for bitmaps, cairo (within 2 per channel) for a gradient.
// Then the refusals of the recording, the replay of single items, the thread rules and the
// high-resolution content test.
#include "runtime/render/into_bitmap.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "runtime/builtins/harness.h"
#include "runtime/drawing/bitmap_store.h"
#include "runtime/flash/asset_library.h"
#include "runtime/render/bitmap_leaf.h"
#include "runtime/render/composite.h"
#include "runtime/render/fill_paths.h"
#include "runtime/render/plane_batch.h"
#include "runtime/render/pool.h"
#include "runtime/render/prepare.h"
#include "runtime/render/replay.h"
#include "runtime/render/shape_cache.h"
#include "path_fixtures.h"
#include "scene_fixture.h"
#include "support/child_test.h"
#include "support/picture_compare.h"

namespace orv::render::testing {
namespace {

using builtins::testing::construct;

constexpr std::uint32_t kW = 200, kH = 150;
constexpr std::uint32_t kBackground = 0x80402010u;  // premultiplied, half transparent
constexpr std::uint16_t kFont = 1200;               // "Sq": glyph A a 10 x 10 square at size 10, B 5 x 10
constexpr std::uint16_t kText = 1210;
constexpr std::uint16_t kGradient = 1220;  // a 64 x 48 rectangle, red to blue from left to right

// The scene's placement in the destination: three destination pixels per unit, moved by (4, 3),
// so that every edge of the library rectangles and glyphs stays on whole pixels and the draw
// covers more than 16384 pixels.
const Matrix kScene{3, 0, 0, 3, 4, 3};

class IntoBitmap : public SceneTest {
 protected:
  void add_definitions(test::SwfWriter& w) override {
    w.tag(swf::tag_code::define_font3, test::define_font_data(test::square_glyph_font(kFont, 18000, 2000)));
    w.tag(swf::tag_code::define_text, test::define_text_data(test::square_glyph_text(kText, kFont)));

    swf::FillStyle g;
    g.kind = swf::FillStyle::Kind::linear_gradient;
    g.matrix.scale_x = 2560;  // the 32768-twip gradient square over 1280 twips
    g.matrix.scale_y = 2560;
    g.matrix.translate_x = 640;
    g.matrix.translate_y = 480;
    g.record_count = 2;
    g.records[0] = {0, 255, 0, 0, 255};
    g.records[1] = {255, 0, 0, 255, 255};
    w.tag(swf::tag_code::define_shape3,
          test::define_shape_data(test::rect_shape(kGradient, swf::Rect{0, 1280, 0, 960}, g)));
  }
  void TearDown() override {
    override_draw_threads(0);
    SceneTest::TearDown();
  }

  static drawing::BitmapStore& store(abi::Value b) { return *drawing::bitmap_store_of(b); }
  static abi::Value new_bitmap(std::uint32_t w, std::uint32_t h) {
    const abi::NativeResult r = construct("flash.display::BitmapData",
                                          {abi::box_int(static_cast<std::int32_t>(w)),
                                           abi::box_int(static_cast<std::int32_t>(h)), abi::box_boolean(true)});
    EXPECT_EQ(r.threw, 0u);
    wait_plane_idle(store(r.value).plane);
    return r.value;
  }
  static abi::Value filled_bitmap(std::uint32_t w, std::uint32_t h, std::uint32_t pixel) {
    const abi::Value b = new_bitmap(w, h);
    std::fill(store(b).plane.v.begin(), store(b).plane.v.end(), pixel);
    return b;
  }
  static std::vector<std::uint32_t> random_pixels(std::uint64_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint32_t> v(n);
    for (std::uint32_t& p : v) {
      const std::uint32_t a = rng() % 3 == 0 ? 0 : rng() & 0xFF;
      p = ref::make_pixel(a, rng() % (a + 1), rng() % (a + 1), rng() % (a + 1));
    }
    return v;
  }
  static abi::Value random_bitmap(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    const abi::Value b = new_bitmap(w, h);
    store(b).plane.v = random_pixels(std::uint64_t{w} * h, seed);
    return b;
  }
  static AsObject* bitmap_object(AsObject* parent, abi::Value data, const Matrix& m) {
    object::AsClass* cls = flash::flash_classes().shape;
    object::ObjectKind kind = object::ObjectKind::kPlain;
    object::ObjectPayload payload;
    flash::new_display_node(&kind, &payload,
                            flash::NodeKind{flash::kKindBitmap, flash::BitmapKindData{data, 0, false}, {}}, false);
    AsObject* o = object::new_object(cls, cls->instance_traits.slot_defaults, kind, payload);
    AsObject* placed = place(parent, o, 0, 0);
    node(placed).matrix = m;
    return placed;
  }
  // Green under red, blue and a dark band, in a container placed away from the origin (a drawn
  // source's own placement is ignored).
  static AsObject* rect_sprite() {
    AsObject* c = container(stage(), 7, 9);
    rect(c, 1003);
    rect(c, 1001);
    rect(c, 1002);
    rect(c, 1005);
    return c;
  }
  static void paint_scene_rect(ref::Picture& p, std::uint16_t id, std::uint32_t pixel) {
    const LibraryRect& r = rect_of(id);
    paint(p, 4 + 3 * r.x0, 3 + 3 * r.y0, 4 + 3 * r.x1, 3 + 3 * r.y1, pixel);
  }
  // rect_sprite's rectangles, each colour through `ct`.
  static void paint_rect_sprite(ref::Picture& p, const ref::ColorTransform& ct = {}) {
    for (const std::uint16_t id : {1003, 1001, 1002, 1005})
      paint_scene_rect(p, id, ref::transform(premultiplied(rect_of(id).argb), ct));
  }

  static DrawRequest request(abi::Value source, const Matrix& m = kScene) {
    DrawRequest r;
    r.source = source;
    r.matrix = m;
    r.clip = {0, 0, static_cast<std::int32_t>(kW), static_cast<std::int32_t>(kH)};
    return r;
  }

  // The recorded path: the op queued on the destination's plane and awaited.
  static std::vector<std::uint32_t> recorded(abi::Value dest, const DrawRequest& r) {
    drawing::BitmapStore& s = store(dest);
    std::optional<RecordedDraw> d = draw_into_plane(s, s.width, s.height, r);
    EXPECT_TRUE(d.has_value()) << "the draw was not recorded";
    if (!d) return {};
    const std::vector<PlaneRef> planes = recorded_source_planes(*d);
    queue_draw_items_op(s.plane, s.width, s.height, planes, d->cost, true,
                        std::make_shared<const DrawItemsOp>(std::move(d->op)));
    wait_plane_idle(s.plane);
    return s.plane.v;
  }
  static std::vector<std::uint32_t> banded(abi::Value dest, const DrawRequest& r, std::uint64_t threads) {
    drawing::BitmapStore& s = store(dest);
    override_draw_threads(threads);
    draw_into_plane_banded(s.plane.v.data(), s.plane.v.size(), s.width, s.height, r);
    override_draw_threads(0);
    return s.plane.v;
  }

  // The picture of the draw, after checking that the three paths give the same bits.
  // `eight` is the thread count the eight-thread draw must reach: 8, or 1 for a small area or a
  // whole-pixel copy.
  static std::vector<std::uint32_t> three_paths(const std::function<abi::Value()>& fresh, const DrawRequest& r,
                                                std::uint64_t eight) {
    const std::vector<std::uint32_t> a = recorded(fresh(), r);
    const std::vector<std::uint32_t> b = banded(fresh(), r, 1);
    const std::uint64_t one = last_banded_draw_threads();
    const std::vector<std::uint32_t> c = banded(fresh(), r, 8);
    EXPECT_EQ(one, 1u);
    EXPECT_EQ(last_banded_draw_threads(), eight);
    EXPECT_TRUE(a == b) << "recorded and replayed differs from the banded draw";
    EXPECT_TRUE(b == c) << "one thread and eight differ";
    return b;
  }
};

// pixman's OVER of a source under a device-to-source translation, nearest sampling and no
// repeat, onto the expected picture.
// The w x h source placed at (tx, ty) over dst by pixman, nearest. A placement off the whole
// pixels goes through a mask of the placed rectangle's exact coverage of each pixel (the
// product of its column and row overlaps), its edge pixels extended under the partly covered
// border pixels.
void pixman_over(ref::Picture& dst, std::vector<std::uint32_t> src, std::uint32_t w, std::uint32_t h, double tx,
                 double ty) {
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, static_cast<int>(w), static_cast<int>(h), src.data(),
                                               static_cast<int>(w * 4));
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, static_cast<int>(dst.width),
                                               static_cast<int>(dst.height), dst.pixels.data(),
                                               static_cast<int>(dst.width * 4));
  pixman_transform_t t;
  pixman_transform_init_translate(&t, pixman_double_to_fixed(-tx), pixman_double_to_fixed(-ty));
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
  const bool whole = tx == std::floor(tx) && ty == std::floor(ty);
  pixman_image_set_repeat(s, whole ? PIXMAN_REPEAT_NONE : PIXMAN_REPEAT_PAD);
  const int stride = static_cast<int>((dst.width + 3) / 4 * 4);
  std::vector<std::uint8_t> coverage(static_cast<std::size_t>(stride * dst.height), 0);
  pixman_image_t* mask = nullptr;
  if (!whole) {
    const auto overlap = [](double lo, double hi, std::int64_t i) {
      return std::max(0.0, std::min(hi, i + 1.0) - std::max(lo, static_cast<double>(i)));
    };
    for (std::int64_t y = 0; y < dst.height; ++y)
      for (std::int64_t x = 0; x < dst.width; ++x)
        coverage[static_cast<std::size_t>(y * stride + x)] = static_cast<std::uint8_t>(
            std::lround(overlap(tx, tx + w, x) * overlap(ty, ty + h, y) * 255));
    mask = pixman_image_create_bits(PIXMAN_a8, static_cast<int>(dst.width), static_cast<int>(dst.height),
                                    reinterpret_cast<std::uint32_t*>(coverage.data()), stride);
  }
  pixman_image_composite32(PIXMAN_OP_OVER, s, mask, d, 0, 0, 0, 0, 0, 0, static_cast<int>(dst.width),
                           static_cast<int>(dst.height));
  if (mask != nullptr) pixman_image_unref(mask);
  pixman_image_unref(s);
  pixman_image_unref(d);
}

TEST_F(IntoBitmap, VectorSpriteTextAndModesGiveOnePictureOnEveryPath) {
  AsObject* rects = rect_sprite();
  AsObject* text = container(stage(), 3, 3);
  node(rect(text, kText)).kind = flash::kKindStaticText;
  const auto fresh = [] { return filled_bitmap(kW, kH, kBackground); };
  struct Case {
    const char* name;
    AsObject* source;
    std::function<void(DrawRequest&)> change;
    std::function<void(ref::Picture&)> expect;
    std::uint64_t eight = 8;
  };
  const Case cases[] = {
      {"rectangles", rects, [](DrawRequest&) {},
       [&](ref::Picture& p) {
         paint_rect_sprite(p);
       }},
      {"static text", text, [](DrawRequest&) {},
       [](ref::Picture& p) {
         paint(p, 4 + 3 * 2, 3 + 3 * 10, 4 + 3 * 12, 3 + 3 * 20, 0xFFFF0000u);
         paint(p, 4 + 3 * 14, 3 + 3 * 10, 4 + 3 * 19, 3 + 3 * 20, 0xFFFF0000u);
       }},
      {"colour transform", rects,
       [](DrawRequest& r) { r.color.v = {0.5, 1, 1, 1, 0, 64, 0, 0}; },
       [&](ref::Picture& p) {
         ref::ColorTransform ct;
         ct.mul = {128, 256, 256, 256};
         ct.off = {0, 64, 0, 0};
         paint_rect_sprite(p, ct);
       }},
      {"clip rectangle", rects, [](DrawRequest& r) { r.clip = {40, 35, 150, 120}; },
       [&](ref::Picture& p) {
         ref::Picture all(kW, kH, kBackground);
         paint_rect_sprite(all);
         for (std::int64_t y = 35; y < 120; ++y)
           for (std::int64_t x = 40; x < 150; ++x) p.at(x, y) = all.at(x, y);
       },
       1},
      {"multiply", rects, [](DrawRequest& r) { r.blend = kBlendMultiply; },
       [&](ref::Picture& p) {
         ref::Picture layer(kW, kH, 0);
         paint_rect_sprite(layer);
         for (std::size_t i = 0; i < p.pixels.size(); ++i)
           p.pixels[i] = ref::composite(p.pixels[i], layer.pixels[i], 1.0f, kBlendMultiply);
       }},
      {"layer draws as normal", rects, [](DrawRequest& r) { r.blend = kBlendLayer; },
       [&](ref::Picture& p) {
         paint_rect_sprite(p);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawRequest r = request(object::object_value(c.source));
    c.change(r);
    ref::Picture want(kW, kH, kBackground);
    c.expect(want);
    EXPECT_TRUE(same_pixels(three_paths(fresh, r, c.eight), want));
  }
}

TEST_F(IntoBitmap, GradientSpriteAgreesWithCairo) {
  AsObject* sprite = container(stage());
  rect(sprite, kGradient);
  const std::vector<std::uint32_t> got = three_paths([] { return filled_bitmap(kW, kH, 0); },
                                                     request(object::object_value(sprite)), 8);
  const SharedShape shape = shape_for_character(kGradient);
  ASSERT_TRUE(shape != nullptr && !shape->paths.empty());
  const GradientPaint& g = std::get<GradientPaint>(std::get<FillPath>(shape->paths[0]).paint);
  std::vector<std::uint32_t> want(std::size_t{kW} * kH, 0);
  cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(want.data()),
                                                                 CAIRO_FORMAT_ARGB32, kW, kH, kW * 4);
  cairo_t* cr = cairo_create(surface);
  cairo_pattern_t* p = cairo_pattern_create_linear(-819.2, 0, 819.2, 0);
  for (const GradientStop& s : g.stops)
    cairo_pattern_add_color_stop_rgba(p, s.ratio / 255.0, (s.argb >> 16 & 0xFF) / 255.0, (s.argb >> 8 & 0xFF) / 255.0,
                                      (s.argb & 0xFF) / 255.0, (s.argb >> 24) / 255.0);
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  // Gradient space to the device: the gradient's matrix, then the draw's.
  const Matrix& gm = g.matrix;
  cairo_matrix_t device;
  cairo_matrix_init(&device, kScene.a * gm.a, kScene.d * gm.b, kScene.a * gm.c, kScene.d * gm.d,
                    kScene.a * gm.tx + kScene.tx, kScene.d * gm.ty + kScene.ty);
  cairo_matrix_invert(&device);
  cairo_pattern_set_matrix(p, &device);
  cairo_set_source(cr, p);
  cairo_rectangle(cr, 4, 3, 3 * 64, 3 * 48);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  EXPECT_TRUE(test::pictures_match(got, want, kW, kH, "/tmp/r6/gradient", {2, 0}));
}

TEST_F(IntoBitmap, BitmapsAgreeWithPixmanOnEveryPath) {
  constexpr std::uint32_t bw = 140, bh = 120;
  const abi::Value source = random_bitmap(bw, bh, 7);
  const std::vector<std::uint32_t> src = store(source).plane.v;
  // A high-resolution copy of 160 x 120 behind an 80 x 60 bitmap, of other pixels than its own.
  const abi::Value hires = random_bitmap(80, 60, 8);
  {
    drawing::BitmapStore& s = store(hires);
    s.hi = std::make_unique<drawing::HiBacking>();
    s.hi->plane.v = random_pixels(160 * 120, 9);
    s.hi->width = 160;
    s.hi->height = 120;
    s.hi->scale_x = s.hi->scale_y = 2;
  }
  const std::vector<std::uint32_t> hi_pixels = store(hires).hi->plane.v;
  struct Case {
    const char* name;
    abi::Value source;
    Matrix m;
    bool high_quality;
    const std::vector<std::uint32_t>* expect_pixels;
    std::uint32_t w, h;
    double tx, ty;
    std::uint64_t eight;
  };
  const Case cases[] = {
      {"whole-pixel offset", source, {1, 0, 0, 1, 10, 5}, false, &src, bw, bh, 10, 5, 1},
      {"fractional offset", source, {1, 0, 0, 1, 10.25, 5.75}, false, &src, bw, bh, 10.25, 5.75, 8},
      {"high-resolution copy, whole", hires, {2, 0, 0, 2, 6, 4}, true, &hi_pixels, 160, 120, 6, 4, 1},
      {"high-resolution copy, fractional", hires, {2, 0, 0, 2, 6.25, 4.75}, true, &hi_pixels, 160, 120, 6.25, 4.75,
       8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawRequest r = request(c.source, c.m);
    r.high_quality = c.high_quality;
    ref::Picture want(kW, kH, kBackground);
    pixman_over(want, *c.expect_pixels, c.w, c.h, c.tx, c.ty);
    const std::vector<std::uint32_t> got = three_paths([] { return filled_bitmap(kW, kH, kBackground); }, r, c.eight);
    if (c.tx == std::floor(c.tx) && c.ty == std::floor(c.ty)) {
      EXPECT_TRUE(same_pixels(got, want));
    } else {
      // The partly covered border pixels (under 2 % of the picture) may differ by 1 in the
      // rounding of their coverage.
      EXPECT_TRUE(test::pictures_match(got, want.pixels, kW, kH, "/tmp/r5c/into_bitmap", {1, 0.02}));
    }
  }
}

TEST_F(IntoBitmap, AnOpaqueBitmapAtAWholeOffsetAgreesWithPixman) {
  // Rows copied for an opaque source: every pixel alpha 255, placed inside, across each edge and
  // wholly outside the target; a self-draw reads the pixels from before the draw.
  constexpr std::uint32_t bw = 90, bh = 70;
  const abi::NativeResult made = construct("flash.display::BitmapData",
                                           {abi::box_int(bw), abi::box_int(bh), abi::box_boolean(false)});
  ASSERT_EQ(made.threw, 0u);
  const abi::Value source = made.value;
  wait_plane_idle(store(source).plane);
  std::vector<std::uint32_t> src = random_pixels(std::uint64_t{bw} * bh, 21);
  for (std::uint32_t& p : src) p |= 0xFF000000u;
  store(source).plane.v = src;
  const struct Case {
    double tx, ty;
  } cases[] = {{10, 5}, {-7, -3}, {kW - 50.0, kH - 40.0}, {-200, 20}, {3, 1e-7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tx) + "," + std::to_string(c.ty));
    const DrawRequest r = request(source, {1, 0, 0, 1, c.tx, c.ty});
    ref::Picture want(kW, kH, kBackground);
    pixman_over(want, src, bw, bh, c.tx, std::round(c.ty));
    EXPECT_TRUE(same_pixels(three_paths([] { return filled_bitmap(kW, kH, kBackground); }, r, 1), want));
  }
  // Into itself, one pixel right and down.
  const DrawRequest self = request(source, {1, 0, 0, 1, 1, 1});
  ref::Picture want(bw, bh, 0);
  want.pixels = src;
  pixman_over(want, src, bw, bh, 1, 1);
  EXPECT_TRUE(same_pixels(banded(source, self, 1), want));
}

TEST_F(IntoBitmap, ASmoothedReductionGivesOnePictureOnEveryPath) {
  // A quarter-size smoothed draw reads a reduced level: made once for all bands when drawn at
  // once, per band when replayed.
  const abi::Value source = random_bitmap(720, 560, 14);
  DrawRequest r = request(source, Matrix{0.25, 0, 0, 0.25, 3.5, 2.25});
  r.smoothing = true;
  const std::vector<std::uint32_t> got = three_paths([] { return filled_bitmap(kW, kH, kBackground); }, r, 8);
  std::size_t drawn = 0;
  for (const std::uint32_t p : got) drawn += p != kBackground ? 1 : 0;
  EXPECT_GT(drawn, 170u * 130u);
}

TEST_F(IntoBitmap, ABitmapOfTheTreeIsRecordedFromItsHighResolutionCopy) {
  const abi::Value hires = random_bitmap(80, 60, 12);
  drawing::BitmapStore& s = store(hires);
  s.hi = std::make_unique<drawing::HiBacking>();
  s.hi->plane.v = random_pixels(160 * 120, 13);
  s.hi->width = 160;
  s.hi->height = 120;
  s.hi->scale_x = s.hi->scale_y = 2;
  AsObject* sprite = container(stage());
  bitmap_object(sprite, hires, Matrix{});
  DrawRequest r = request(object::object_value(sprite), Matrix{2, 0, 0, 2, 6, 4});
  r.high_quality = true;
  const abi::Value dest = filled_bitmap(kW, kH, kBackground);
  std::optional<RecordedDraw> d = draw_into_plane(store(dest), kW, kH, r);
  ASSERT_TRUE(d.has_value());
  ASSERT_EQ(recorded_source_planes(*d).size(), 1u);
  EXPECT_EQ(recorded_source_planes(*d)[0].plane, &s.hi->plane);
  ref::Picture want(kW, kH, kBackground);
  pixman_over(want, s.hi->plane.v, 160, 120, 6, 4);
  EXPECT_TRUE(same_pixels(recorded(dest, r), want));
}

TEST(HiresMatrix, SnapsOnlyNearUnitAxisAlignedScales) {
  struct Case {
    Matrix m;
    std::uint32_t w, h;
    Matrix want;
  };
  const Case cases[] = {
      {{1.002, 0, 0, 0.999, 3.0004, -2.9996}, 100, 100, {1, 0, 0, 1, 3, -3}},   // within half a pixel and 0.001
      {{1.002, 0, 0, 1, 3.002, 2.5}, 100, 100, {1, 0, 0, 1, 3.002, 2.5}},       // translations kept
      {{1.01, 0, 0, 1, 3, 3}, 100, 100, {1.01, 0, 0, 1, 3, 3}},                 // 1 pixel off over the width
      {{1, 0.001, 0, 1, 3, 3}, 100, 100, {1, 0.001, 0, 1, 3, 3}},               // not axis-aligned
      {{1, 0, 0, 1, 2.4995, 0}, 10, 10, {1, 0, 0, 1, 2.4995, 0}},               // far from a whole number
      {{1, 0, 0, 1, -2.9995, 0}, 10, 10, {1, 0, 0, 1, -3, 0}},                  // negative, within 0.001
  };
  for (const Case& c : cases) EXPECT_EQ(snap_hires_matrix(c.m, c.w, c.h), c.want) << c.m.a << " " << c.m.tx;
}

// The boxes that let a band pass over items only ever skip items that would draw nothing there:
// replayed in 16-row bands with them, the items give the pixels of one whole replay without.
// Among them a stroke whose kept margin is withheld (its box then comes from its paths) under a
// one-axis scale, a framed rectangle, and one whose matrix is not finite.
TEST_F(IntoBitmap, ItemBoxesLeaveTheReplaysPixelsAlone) {
  constexpr std::uint32_t w = 96, h = 80;
  auto shape_of = [](RenderPath path, bool keep_margin) {
    auto s = std::make_shared<RenderShape>();
    s->paths.push_back(std::move(path));
    const PathExtent e = path_bounds(s->paths);
    s->bounds = e.bounds;
    s->stroke_margin = e.stroke_margin;
    s->one_scale_margin = keep_margin ? e.one_scale_margin : -1;
    return std::shared_ptr<const RenderShape>(std::move(s));
  };
  StrokePath stroke;
  stroke.style.width = 2;
  stroke.style.scale_y = 0;
  stroke.style.paint = SolidPaint{0xFF2040C0u};
  stroke.subpaths = {{line_segment(0, 2, 4, 2), line_segment(4, 2, 4, 6)}};
  FillPath fill;
  fill.paint = SolidPaint{0x80C02040u};
  fill.segments = {line_segment(3.3, 10.5, 30, 12), line_segment(30, 12, 20, 37), line_segment(20, 37, 3.3, 10.5)};
  DrawItemsOp op;
  op.clip = {0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
  const auto add_shape = [&](std::shared_ptr<const RenderShape> shape, const Matrix& m) {
    ShapeDrawItem item;
    item.shared = 1;
    item.shape = shape.get();
    item.hold = std::move(shape);
    item.matrix = m;
    item.bounds = op.clip;
    op.items.emplace_back(std::move(item));
  };
  // Rotated, so the x-only scale widens the stroke across the rows.
  for (const bool keep : {true, false}) add_shape(shape_of(stroke, keep), Matrix{0, 8, 8, 0, keep ? 4.0 : 40.0, 14});
  add_shape(shape_of(fill, true), Matrix{1, 0, 0, 1.5, 50, 20.5});
  // Slivers reaching a row past a band's edge, and from a row before one: their boxes have
  // just two rows to spare there.
  FillPath sliver;
  sliver.paint = SolidPaint{0xFFE0A000u};
  sliver.segments = {line_segment(0, 0, 30, 0), line_segment(30, 0, 30, 10.9), line_segment(30, 10.9, 0, 10.9),
                     line_segment(0, 10.9, 0, 0)};
  for (const double y : {5.5, 47.4}) add_shape(shape_of(sliver, true), Matrix{1, 0, 0, 1, 60, y});
  RectDrawItem framed;
  framed.has_inner = 1;
  framed.rect = {10, 47.5, 40, 20};
  framed.inner = {14, 51.5, 32, 12};
  framed.bounds = op.clip;
  framed.color = 0xFF30A060u;
  op.items.emplace_back(framed);
  RectDrawItem far = framed;
  far.has_inner = 0;
  far.matrix = Matrix{1, 0, 0, 1, std::numeric_limits<double>::infinity(), 0};
  op.items.emplace_back(far);
  op.item_boxes = draw_item_boxes(op.items, 1.0);
  ASSERT_EQ(op.item_boxes.size(), op.items.size());
  EXPECT_EQ(op.item_boxes.back(), op.clip);  // not finite: nothing to cull by

  std::vector<std::uint32_t> banded(w * h, 0), whole(w * h, 0);
  for (std::uint32_t y = 0; y < h; y += 16) {
    run_draw_items_op(op, BandView{banded.data() + y * w, 16 * w, w, h, static_cast<std::int32_t>(y),
                                   static_cast<std::int32_t>(y + 16)}, {});
  }
  DrawItemsOp unboxed = op;
  unboxed.item_boxes.clear();
  run_draw_items_op(unboxed, BandView{whole.data(), whole.size(), w, h, 0, static_cast<std::int32_t>(h)}, {});
  EXPECT_EQ(banded, whole);
  EXPECT_GT(std::count_if(whole.begin(), whole.end(), [](std::uint32_t p) { return p != 0; }), 1000);
}

// How an op's work falls across its bands: each item box's area in each band, the boxes held to
// the plane's rows (hand-counted; 612 rows in 16 bands start at floor(i * 38.25)).
TEST(DrawItemsBandWork, EachBoxAddsItsAreaInEachBand) {
  DrawItemsOp op;
  op.clip = {0, 0, 1088, 612};
  op.item_boxes = {
      {10, 0, 20, 1},     // 10 pixels in band 0
      {0, 37, 4, 39},     // a row in band 0 and one in band 1
      {0, 30, 1, 80},     // rows 30..37, 38..75 and 76..79
      {0, 600, 2, 700},   // rows 600..611 of band 15
      {5, 5, 5, 9},       // empty
      {0, 153, 3, 154},   // the first row of band 4
  };
  std::array<std::uint64_t, 16> work{};
  work[7] = 100;  // added to, not replaced
  add_draw_items_band_work(op, 612, work);
  std::array<std::uint64_t, 16> want{};
  want[0] = 10 + 4 + 8;
  want[1] = 4 + 38;
  want[2] = 4;
  want[4] = 3;
  want[7] = 100;
  want[15] = 24;
  EXPECT_EQ(work, want);
}

TEST_F(IntoBitmap, AMultiplyOpCompositesItsItemsAsOneLayer) {
  // Two overlapping half-transparent rectangles: item by item, the overlap would be multiplied
  // twice.
  DrawItemsOp op;
  op.clip = {0, 0, 32, 24};
  op.blend = kBlendMultiply;
  for (const auto& [x, y, color] : {std::tuple{2.0, 2.0, 0x80FF0000u}, std::tuple{8.0, 6.0, 0x800000FFu}}) {
    RectDrawItem item;
    item.rect = {x, y, 16, 12};
    item.bounds = op.clip;
    item.color = color;
    op.items.emplace_back(item);
  }
  std::vector<std::uint32_t> plane(32 * 24, 0xFFC08040u);
  run_draw_items_op(op, BandView{plane.data(), plane.size(), 32, 24, 0, 24}, {});
  ref::Picture layer(32, 24, 0), want(32, 24, 0xFFC08040u);
  paint(layer, 2, 2, 18, 14, premultiplied(0x80FF0000u));
  paint(layer, 8, 6, 24, 18, premultiplied(0x800000FFu));
  for (std::size_t i = 0; i < want.pixels.size(); ++i)
    want.pixels[i] = ref::composite(want.pixels[i], layer.pixels[i], 1.0f, kBlendMultiply);
  EXPECT_TRUE(same_pixels(plane, want));
}

TEST_F(IntoBitmap, ABitmapDrawnIntoItselfIsReadFromACopy) {
  const abi::Value b = random_bitmap(64, 48, 3);
  drawing::BitmapStore& s = store(b);
  const Matrix moved{1, 0, 0, 1, 5, 3};
  EXPECT_FALSE(draw_into_plane(s, 64, 48, request(b, moved)).has_value());
  EXPECT_FALSE(draw_into_plane(s, 64, 48, request(b, Matrix{1, 0, 0, 1, 5.5, 3})).has_value());
  for (const Matrix& m : {moved, Matrix{1, 0, 0, 1, 5.5, 3.25}}) {
    const abi::Value copy = new_bitmap(64, 48);
    store(copy).plane.v = s.plane.v;
    const abi::Value a = new_bitmap(64, 48), c = new_bitmap(64, 48);
    store(a).plane.v = s.plane.v;
    store(c).plane.v = s.plane.v;
    const std::vector<std::uint32_t> from_copy = banded(a, request(copy, m), 1);
    const std::vector<std::uint32_t> into_itself = banded(c, request(c, m), 1);
    EXPECT_TRUE(from_copy == into_itself) << m.tx;
  }
}

TEST_F(IntoBitmap, ATreeShowingTheDestinationIsDrawnFromACopy) {
  // The tree shows the destination moved by (5, 3) over a rectangle, drawn at once on eight
  // threads: every band must read the pixels as they were before the draw.
  const std::vector<std::uint32_t> start = random_pixels(std::uint64_t{kW} * kH, 21);
  const auto tree_of = [](abi::Value shown) {
    AsObject* c = container(stage());
    rect(c, 1003);
    bitmap_object(c, shown, Matrix{1, 0, 0, 1, 5, 3});
    return object::object_value(c);
  };
  const abi::Value copy = new_bitmap(kW, kH), a = new_bitmap(kW, kH), b = new_bitmap(kW, kH);
  store(copy).plane.v = start;
  store(a).plane.v = start;
  store(b).plane.v = start;
  const std::vector<std::uint32_t> from_copy = banded(a, request(tree_of(copy), Matrix{}), 8);
  EXPECT_EQ(last_banded_draw_threads(), 8u);
  const std::uint32_t* buffer = store(b).plane.v.data();
  const std::vector<std::uint32_t> into_itself = banded(b, request(tree_of(b), Matrix{}), 8);
  EXPECT_TRUE(from_copy == into_itself);
  EXPECT_EQ(store(b).plane.v.data(), buffer) << "the store keeps its own buffer";
}

TEST_F(IntoBitmap, RecordingRefusalsAndEmptyDraws) {
  const abi::Value dest = filled_bitmap(kW, kH, kBackground);
  drawing::BitmapStore& d = store(dest);
  {
    SCOPED_TRACE("a clip outside the destination");
    AsObject* sprite = rect_sprite();
    DrawRequest r = request(object::object_value(sprite));
    r.clip = {kW + 5, 0, kW + 50, 20};
    const std::optional<RecordedDraw> got = draw_into_plane(d, kW, kH, r);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->op.clip, (PixelBounds{0, 0, 0, 0}));
    EXPECT_TRUE(got->op.items.empty());
  }
  {
    SCOPED_TRACE("disposed and empty sources");
    const abi::Value disposed = filled_bitmap(8, 8, 0xFFFFFFFFu);
    store(disposed).disposed = 1;
    const abi::Value empty = new_bitmap(1, 1);
    store(empty).width = store(empty).height = 0;
    for (const abi::Value v : {disposed, empty, object::object_value(container(stage())), abi::box_int(3)}) {
      const std::optional<RecordedDraw> got = draw_into_plane(d, kW, kH, request(v));
      ASSERT_TRUE(got.has_value());
      EXPECT_TRUE(got->op.items.empty());
      EXPECT_EQ(got->op.clip, (PixelBounds{0, 0, kW, kH}));
    }
  }
  struct Refusal {
    const char* name;
    std::function<AsObject*()> build;
  };
  const Refusal refusals[] = {
      {"a blend-mode child",
       [] {
         AsObject* c = container(stage());
         node(rect(c, 1001)).blend_mode = kBlendMultiply;
         return c;
       }},
      {"a masked child",
       [] {
         AsObject* c = container(stage());
         AsObject* inner = container(c);
         rect(inner, 1001);
         set_mask(inner, rect(c, 1002));
         return c;
       }},
      {"a filtered child",
       [] {
         AsObject* c = container(stage());
         AsObject* blurred = rect(c, 1001);
         node(blurred).filters.push_back(
             construct("flash.filters::BlurFilter",
                       {builtins::testing::num(4), builtins::testing::num(4), builtins::testing::num(1)})
                 .value);
         return c;
       }},
      {"a clip layer",
       [] {
         AsObject* c = container(stage());
         node(rect(c, 1003)).clip_depth = 5;
         rect(c, 1001);
         return c;
       }},
      {"the destination as a bitmap of the tree",
       [&] {
         AsObject* c = container(stage());
         rect(c, 1001);
         bitmap_object(c, dest, Matrix{});
         return c;
       }},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    EXPECT_FALSE(draw_into_plane(d, kW, kH, request(object::object_value(r.build()))).has_value());
  }
  {
    SCOPED_TRACE("a bitmap of the tree other than the destination is recorded as one source");
    AsObject* c = container(stage());
    const abi::Value other = filled_bitmap(8, 8, 0xFF00FF00u);
    bitmap_object(c, other, Matrix{});
    bitmap_object(c, other, Matrix{1, 0, 0, 1, 20, 0});
    const std::optional<RecordedDraw> got = draw_into_plane(d, kW, kH, request(object::object_value(c)));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->op.items.size(), 2u);
    ASSERT_EQ(got->sources.size(), 1u);
    EXPECT_EQ(got->sources[0], &store(other));
  }
}

// An op replays the subtree as it was when recorded, whatever the game changes before the
// replay runs; recordings of different sizes follow one another on the same thread.
TEST_F(IntoBitmap, AnOpReplaysTheTreeAsRecorded) {
  const auto changes = std::to_array<std::pair<const char*, std::function<void(AsObject*)>>>({
      {"a child moved", [](AsObject* c) { node(node(c).children[1]).matrix.tx += 25; }},
      {"a child hidden", [](AsObject* c) { node(node(c).children[0]).visible = false; }},
      {"a child recoloured",
       [](AsObject* c) { node(node(c).children[2]).color_transform.v = {0, 0, 0, 1, 9, 9, 9, 0}; }},
      {"the sprite scaled", [](AsObject* c) { node(c).matrix.a = 0.5; }},
  });
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    // A small recording between, so that the next starts with room for fewer items than it takes.
    AsObject* small = container(stage());
    rect(small, 1004);
    ASSERT_TRUE(draw_into_plane(store(filled_bitmap(kW, kH, kBackground)), kW, kH,
                                request(object::object_value(small))).has_value());
    AsObject* sprite = rect_sprite();
    for (int k = 0; k < 12; ++k) rect(sprite, 1004, k, k);
    const abi::Value dest = filled_bitmap(kW, kH, kBackground);
    drawing::BitmapStore& s = store(dest);
    std::optional<RecordedDraw> d = draw_into_plane(s, kW, kH, request(object::object_value(sprite)));
    ASSERT_TRUE(d.has_value());
    change(sprite);
    const std::vector<PlaneRef> planes = recorded_source_planes(*d);
    queue_draw_items_op(s.plane, kW, kH, planes, d->cost, true, std::make_shared<const DrawItemsOp>(std::move(d->op)));
    wait_plane_idle(s.plane);
    // The unchanged tree: rect_sprite's rectangles, then the yellow ones moved by (k, k).
    ref::Picture want(kW, kH, kBackground);
    paint_rect_sprite(want);
    const LibraryRect& y = rect_of(1004);
    for (int k = 0; k < 12; ++k)
      paint(want, 4 + 3 * (y.x0 + k), 3 + 3 * (y.y0 + k), 4 + 3 * (y.x1 + k), 3 + 3 * (y.y1 + k),
            premultiplied(y.argb));
    EXPECT_TRUE(same_pixels(s.plane.v, want));
  }
}

// A queued draw is priced by the pixels its items may paint: the union of their boxes, each
// grown by one pixel, within the clip. The expected areas follow from the rectangle table under
// kScene (x' = 3x + 4, y' = 3y + 3).
TEST_F(IntoBitmap, ARecordedDrawCostsTheBoxOfWhatItsItemsPaint) {
  const abi::Value dest = filled_bitmap(kW, kH, kBackground);
  drawing::BitmapStore& d = store(dest);
  const abi::Value eight = filled_bitmap(8, 8, 0xFF00FF00u);
  struct Case {
    const char* name;
    std::function<AsObject*()> build;
    PixelBounds clip;
    std::uint64_t cost;
  };
  const PixelBounds all{0, 0, kW, kH};
  const auto red_and_blue = [] {
    AsObject* c = container(stage());
    rect(c, 1001);
    rect(c, 1002);
    return c;
  };
  const Case cases[] = {
      // red (10, 10)-(30, 30) and blue (20, 20)-(40, 40): (34, 33)-(124, 123) grown by 1
      {"two overlapping rectangles",
       [] {
         AsObject* c = container(stage(), 7, 9);
         rect(c, 1001);
         rect(c, 1002);
         return c;
       },
       all, 92u * 92u},
      {"the same within a clip", red_and_blue,
       PixelBounds{0, 0, 100, 100}, (100u - 33u) * (100u - 32u)},
      // each box is held to the clip before they are joined: blue misses (0, 0)-(100, 50)
      {"blue outside the clip", red_and_blue,
       PixelBounds{0, 0, 100, 50}, (95u - 33u) * (50u - 32u)},
      // a rectangle far outside adds nothing; an invisible one is not drawn
      {"outside and invisible children",
       [] {
         AsObject* c = container(stage());
         rect(c, 1001);
         rect(c, 1006);
         node(rect(c, 1003)).visible = false;
         return c;
       },
       all, 62u * 62u},
      // the 8 x 8 bitmap at (20, 0) in scene units: (64, 3)-(88, 27) grown by 1
      {"a bitmap",
       [&] {
         AsObject* c = container(stage());
         bitmap_object(c, eight, Matrix{1, 0, 0, 1, 20, 0});
         return c;
       },
       all, 26u * 26u},
      {"nothing drawn", [] { return container(stage()); }, all, 0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawRequest r = request(object::object_value(c.build()));
    r.clip = c.clip;
    const std::optional<RecordedDraw> got = draw_into_plane(d, kW, kH, r);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->cost, c.cost);
  }
}

// A child that is one library shape and nothing more is recorded the short way; a shape child
// with an invisible child of its own goes the whole way through the walk and draws the same.
// Both trees must give the same items, bit for bit, and the short way's replay the picture of
// the one-thread banded draw.
TEST_F(IntoBitmap, PlainShapeChildrenRecordTheItemsOfTheWholeWalk) {
  const auto build = [](bool whole_way) {
    AsObject* c = container(stage(), 7, 9);
    const auto shape_child = [whole_way](AsObject* parent, std::uint16_t id) {
      AsObject* o = rect(parent, id);
      if (whole_way) node(place(o, sprite(), 0, 0)).visible = false;
      return o;
    };
    shape_child(c, 1003);
    AsObject* turned = shape_child(c, 1001);
    node(turned).matrix = {0.8, 0.6, -0.6, 0.8, 3.25, -0.0};
    node(shape_child(c, 1002)).color_transform.v = {0.5, 1, 0.25, 0.75, 10, -20, 30, 0};
    node(shape_child(c, 1004)).color_transform.v = {1, 1, 1, 0, 0, 0, 0, 0};   // not drawn
    node(shape_child(c, 1005)).color_transform.v = {1, 1, 1, 0, 0, 0, 0, 40};  // drawn by its offset
    node(shape_child(c, 1001)).visible = false;
    node(shape_child(c, 1002)).is_mask = true;
    shape_child(c, 999);  // no such shape in the library
    AsObject* inner = container(c, -2.5, 1);
    node(inner).matrix.a = 1.5;
    node(inner).color_transform.v = {1, 1, 1, 0.5, 0, 0, 0, 0};
    shape_child(inner, 1004);
    return c;
  };
  DrawRequest r = request(object::object_value(build(false)));
  r.color.v = {1, 0.5, 1, 1, 0, 16, 0, 0};
  const abi::Value dest = filled_bitmap(kW, kH, kBackground);
  const std::optional<RecordedDraw> fast = draw_into_plane(store(dest), kW, kH, r);
  DrawRequest rw = r;
  rw.source = object::object_value(build(true));
  const std::optional<RecordedDraw> whole = draw_into_plane(store(dest), kW, kH, rw);
  ASSERT_TRUE(fast.has_value());
  ASSERT_TRUE(whole.has_value());
  // green, red turned, blue recoloured, the dark band by its alpha offset, the inner yellow
  ASSERT_EQ(fast->op.items.size(), 5u);
  ASSERT_EQ(whole->op.items.size(), fast->op.items.size());
  for (std::size_t i = 0; i < fast->op.items.size(); ++i) {
    SCOPED_TRACE(i);
    const auto* a = std::get_if<ShapeDrawItem>(&fast->op.items[i]);
    const auto* b = std::get_if<ShapeDrawItem>(&whole->op.items[i]);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    EXPECT_EQ(a->shape, b->shape);
    EXPECT_EQ(a->shared, b->shared);
    EXPECT_EQ(a->hold, b->hold);
    EXPECT_EQ(a->override_set, b->override_set);
    EXPECT_EQ(a->override_color, b->override_color);
    EXPECT_EQ(std::memcmp(&a->matrix, &b->matrix, sizeof a->matrix), 0);
    EXPECT_TRUE(a->ct == b->ct);
    EXPECT_TRUE(a->bounds.x0 == b->bounds.x0 && a->bounds.y0 == b->bounds.y0 && a->bounds.x1 == b->bounds.x1 &&
                a->bounds.y1 == b->bounds.y1);
  }
  EXPECT_EQ(fast->cost, whole->cost);
  (void)three_paths([] { return filled_bitmap(kW, kH, kBackground); }, r, 8);
}

TEST_F(IntoBitmap, AGraphicsFillOfABitmapDataMarksTheRecordingIncomplete) {
  const abi::Value bitmap = filled_bitmap(4, 4, 0xFFFFFFFFu);
  RenderShape shape;
  FillPath fill;
  fill.segments = {};
  BitmapPaint paint;
  paint.source = BitmapDataSource{bitmap};
  fill.paint = paint;
  shape.paths.push_back(fill);
  RenderShape solid;
  FillPath plain;
  plain.paint = SolidPaint{0xFFFF0000u};
  solid.paths.push_back(plain);
  for (const auto& [s, incomplete] : {std::pair{&shape, 1u}, std::pair{&solid, 0u}}) {
    RenderContext ctx = make_identity_context(1, false);
    ctx.recording.emplace();
    const TargetView target{nullptr, 0, 0, 0, 10, 10, 10, 0, 0};
    fill_paths(ctx, *s, Matrix{}, RenderColorTransform{}, 0, 0, target);
    EXPECT_EQ(ctx.recording->recording_incomplete, incomplete);
  }
}

TEST_F(IntoBitmap, ABitmapItemAtAWholeOffsetIsCopiedAndAtAHalfIsSampled) {
  // A smoothed draw: the copy keeps each source pixel, sampling between two pixels averages them.
  const std::vector<std::uint32_t> src = random_pixels(16 * 8, 11);
  const PlaneView view{src.data(), src.size(), 16, 8};
  const auto draw = [&](double tx) {
    DrawItemsOp op;
    op.clip = {0, 0, 40, 20};
    BitmapDrawItem item;
    item.matrix = {1, 0, 0, 1, tx, 4};
    item.bounds = op.clip;
    item.smooth = 1;
    op.items.emplace_back(item);
    std::vector<std::uint32_t> plane(40 * 20, 0);
    run_draw_items_op(op, BandView{plane.data(), plane.size(), 40, 20, 0, 20}, std::span(&view, 1));
    return plane;
  };
  const std::vector<std::uint32_t> near_whole = draw(10.0000001);
  for (std::uint32_t y = 0; y < 8; ++y)
    for (std::uint32_t x = 0; x < 16; ++x)
      ASSERT_EQ(near_whole[(y + 4) * 40 + x + 10], src[y * 16 + x]) << x << "," << y;
  const std::vector<std::uint32_t> half = draw(10.5);
  // Pixel (12, 6) has its centre at bitmap point (2, 2.5): half of columns 1 and 2 of row 2.
  for (int c = 0; c < 4; ++c) {
    const std::uint32_t a = ref::channel(src[2 * 16 + 1], c), b = ref::channel(src[2 * 16 + 2], c);
    EXPECT_EQ(ref::channel(half[6 * 40 + 12], c), (a * 128 + b * 128) / 256) << c;
  }
}

TEST_F(IntoBitmap, ASourceIndexPastTheSourcesStopsTheProgram) {
  DrawItemsOp op;
  op.clip = {0, 0, 8, 8};
  BitmapDrawItem item;
  item.bounds = op.clip;
  item.source_index = 1;
  op.items.emplace_back(item);
  std::vector<std::uint32_t> plane(64, 0), src(4, 0xFFFFFFFFu);
  const PlaneView view{src.data(), src.size(), 2, 2};
  EXPECT_DEATH(run_draw_items_op(op, BandView{plane.data(), plane.size(), 8, 8, 0, 8}, std::span(&view, 1)),
               "source 1 past the 1 sources");
}

TEST_F(IntoBitmap, AnOpaqueOpSetsAlphaOverItsWholeBand) {
  DrawItemsOp op;
  op.clip = {2, 2, 6, 6};
  op.opaque = 1;
  RectDrawItem item;
  item.rect = {0, 0, 8, 8};
  item.bounds = op.clip;
  item.color = 0x40FFFFFFu;
  op.items.emplace_back(item);
  std::vector<std::uint32_t> plane(8 * 8, 0x10101010u);
  // The band of rows 4 .. 8 only.
  run_draw_items_op(op, BandView{plane.data() + 32, 32, 8, 8, 4, 8}, {});
  for (std::size_t i = 0; i < plane.size(); ++i) EXPECT_EQ(plane[i] >> 24, i < 32 ? 0x10u : 0xFFu) << i;
}

TEST_F(IntoBitmap, DroppingAnOpGivesBackEveryShapeCount) {
  const auto shape = std::make_shared<const RenderShape>();
  const auto op_with = [&](int n) {
    DrawItemsOp op;
    op.clip = {0, 0, 4, 4};
    for (int i = 0; i < n; ++i) {
      ShapeDrawItem item;
      item.shared = 1;
      item.shape = shape.get();
      item.hold = shape;
      item.bounds = op.clip;
      op.items.emplace_back(item);
    }
    return op;
  };
  // Queued: held by the batch until its band has run.
  PlaneBuffer queued(PixelVector(16));
  queue_draw_items_op(queued, 4, 4, {}, 16, true, std::make_shared<const DrawItemsOp>(op_with(3)));
  EXPECT_EQ(shape.use_count(), 4);
  wait_plane_idle(queued);
  EXPECT_EQ(shape.use_count(), 1);
  std::vector<std::uint32_t> plane(16, 0);
  const BandView band{plane.data(), plane.size(), 4, 4, 0, 4};
  drop_draw_items_op(op_with(5), band, {});
  EXPECT_EQ(shape.use_count(), 1);
}

TEST_F(IntoBitmap, DrawsOf16384PixelsOrMoreUseTheDrawThreads) {
  const abi::Value source = filled_bitmap(64, 64, 0xFF808080u);
  for (const auto& [w, h, threads] : {std::tuple{127, 128, 1u}, std::tuple{128, 128, 4u}, std::tuple{128, 127, 1u}}) {
    const abi::Value dest = new_bitmap(200, 200);
    // Not a whole-pixel placement, so the quad goes through the bands.
    banded(dest, request(source, Matrix{w / 64.0, 0, 0, h / 64.0, 0, 0}), 4);
    EXPECT_EQ(last_banded_draw_threads(), threads) << w << " x " << h;
  }
}

TEST_F(IntoBitmap, TheDrawThreadSwitch) {
  const std::uint64_t k = render_thread_count();
  if (test::in_child_test()) {
    const std::string v = std::getenv("SWDM_DRAW_THREADS");
    EXPECT_EQ(draw_thread_count(), v == "0" ? 1 : v == "x" ? k : std::stoull(v));
    return;
  }
  struct Case {
    const char* text;
    std::uint64_t want;
  };
  for (const Case& c : {Case{nullptr, 6}, Case{"0", 1}, Case{"1", 1}, Case{"12", 12}, Case{"x", 6},
                        Case{"", 6}, Case{"-3", 6}, Case{"4x", 6}, Case{" 4", 6}, Case{"99999999999999999999", 6}}) {
    EXPECT_EQ(parse_draw_threads(c.text, 6), c.want) << (c.text ? c.text : "unset");
  }
  EXPECT_EQ(parse_draw_threads(nullptr, 0), 1u);
  for (const char* v : {"0", "x", "3"}) {
    const test::RunResult r = test::run_in_child({{"SWDM_DRAW_THREADS", v}});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
  }
}

TEST_F(IntoBitmap, HighResolutionContent) {
  const abi::Value plain = filled_bitmap(4, 4, 0xFFFFFFFFu);
  const abi::Value backed = filled_bitmap(4, 4, 0xFFFFFFFFu);
  store(backed).hi = std::make_unique<drawing::HiBacking>();
  EXPECT_TRUE(source_has_hires_backing(backed));
  EXPECT_FALSE(source_has_hires_backing(plain));
  EXPECT_FALSE(source_has_hires_backing(abi::box_int(3)));
  AsObject* empty = container(stage());
  EXPECT_FALSE(source_has_hires_backing(object::object_value(empty)));
  AsObject* with_plain = container(stage());
  bitmap_object(with_plain, plain, Matrix{});
  EXPECT_FALSE(source_has_hires_backing(object::object_value(with_plain)));
  AsObject* with_backed = container(stage());
  bitmap_object(container(with_backed), backed, Matrix{});
  EXPECT_TRUE(source_has_hires_backing(object::object_value(with_backed)));
  AsObject* hidden = container(stage());
  AsObject* hidden_child = container(hidden);
  rect(hidden_child, 1001);
  node(hidden_child).visible = false;
  EXPECT_FALSE(source_has_hires_backing(object::object_value(hidden)));

  // A shape 256 levels below the source counts; 257 levels below it neither counts nor is prepared.
  for (const auto& [levels, counted] : {std::pair{256, true}, std::pair{257, false}}) {
    AsObject* root = container(stage());
    AsObject* at = root;
    for (int i = 1; i < levels; ++i) at = container(at);
    const abi::Value deep = filled_bitmap(2, 2, 0xFFFFFFFFu);
    bitmap_object(at, deep, Matrix{});  // at depth `levels`
    store(deep).hi = std::make_unique<drawing::HiBacking>();
    EXPECT_EQ(source_has_hires_backing(object::object_value(root)), counted) << levels;
    const std::uint64_t before = bitmap_preparations();
    draw_into_plane(store(plain), 4, 4, request(object::object_value(root)));
    EXPECT_EQ(bitmap_preparations() - before, counted ? 1u : 0u) << levels;
  }

  // A bitmap whose value is a display object holding that bitmap again: the chain ends.
  AsObject* loop = container(stage());
  AsObject* b = bitmap_object(loop, abi::kNull, Matrix{});
  node(b).bitmap.bitmap_data = object::object_value(loop);
  EXPECT_FALSE(source_has_hires_backing(object::object_value(loop)));
}

}  // namespace
}  // namespace orv::render::testing
