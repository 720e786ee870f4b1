/*
 * Measures stage rendering from a single background fill up to whole frames, mostly beside a plain
 * reference such as memset, memcpy, libpng or cairo. The heavier cases share one seeded library,
 * which is written as an SWF in memory and parsed back; build() hangs its characters on the stage
 * of a fresh player, while the cairo case draws from the same library directly. The player, the
 * filter memo, the still cache and the settings are shared by the process, so the scene benchmarks
 * reset what they changed before they return. A scene has to be built before a frame is rendered,
 * and a sampled pixel afterwards tells whether it was drawn.
 */
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "fresh_player.h"
#include "process_cpu.h"
#include "stage_items.h"
#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/install.h"
#include "runtime/drawing/textfield.h"
#include "runtime/files/settings.h"
#include "runtime/flash/asset_library.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/installer.h"
#include "runtime/object/calls.h"
#include "runtime/render/filter_cache.h"
#include "runtime/render/filter_install.h"
#include "runtime/render/frame.h"
#include "runtime/render/plane_batch.h"
#include "runtime/render/png.h"
#include "runtime/render/pool.h"
#include "runtime/render/probes.h"
#include "runtime/render/still_cache.h"
#include "runtime/render/unpremultiply.h"
#include "support/png_codec.h"
#include "support/shape_writer.h"
#include "support/swf_writer.h"
#include "support/text_writer.h"
#include "swf/swf_file.h"
#include "swf/tag.h"
#include "swf/tags_font.h"
#include "swf/tags_text.h"

namespace orv::render {
namespace {

constexpr std::uint32_t kBackground = 0xFF2090C8u;

std::int64_t pixels_of(const benchmark::State& state) { return state.range(0) * state.range(1); }

void set_bytes(benchmark::State& state, std::int64_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
}

// The stage render's background fill of a kept picture, against memset of the same bytes.
void BM_BackgroundFill(benchmark::State& state) {
  Picture picture(static_cast<std::size_t>(pixels_of(state)));
  for (auto _ : state) {
    fill_pixels(picture.data(), picture.size(), kBackground);
    benchmark::DoNotOptimize(picture.data());
    benchmark::ClobberMemory();
  }
  set_bytes(state, pixels_of(state) * 4);
}
BENCHMARK(BM_BackgroundFill)->Args({1088, 612})->Args({1920, 1080});

void BM_BackgroundFillMemset(benchmark::State& state) {
  std::vector<std::uint32_t> buffer(static_cast<std::size_t>(pixels_of(state)));
  for (auto _ : state) {
    std::memset(buffer.data(), 0x5A, buffer.size() * 4);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  set_bytes(state, pixels_of(state) * 4);
}
BENCHMARK(BM_BackgroundFillMemset)->Args({1088, 612})->Args({1920, 1080});

// Exact mode at twice the stage size, against memcpy of the output bytes.
void BM_ExactEnlarge2x(benchmark::State& state) {
  std::vector<std::uint32_t> stage(1088 * 612);
  // Multiplying by a large odd number scatters the index over the low 24 bits, so neighbouring
  // pixels differ; the OR makes them opaque.
  for (std::size_t i = 0; i < stage.size(); ++i) stage[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u);
  std::vector<std::uint32_t> out(2176 * 1224);
  for (auto _ : state) {
    enlarge_nearest(stage.data(), 1088, 612, out.data(), 2176, 1224);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  set_bytes(state, static_cast<std::int64_t>(out.size()) * 4);
}
BENCHMARK(BM_ExactEnlarge2x);

void BM_ExactEnlarge2xMemcpy(benchmark::State& state) {
  std::vector<std::uint32_t> from(2176 * 1224, 7);
  std::vector<std::uint32_t> out(2176 * 1224);
  for (auto _ : state) {
    std::memcpy(out.data(), from.data(), out.size() * 4);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  set_bytes(state, static_cast<std::int64_t>(out.size()) * 4);
}
BENCHMARK(BM_ExactEnlarge2xMemcpy);

// A busy premultiplied picture: gradients under noise, a quarter of it translucent.
const std::vector<std::uint32_t>& busy_picture() {
  static const std::vector<std::uint32_t> picture = [] {
    std::vector<std::uint32_t> p(1088 * 612);
    std::mt19937 rng(1);
    for (std::uint32_t y = 0; y < 612; ++y) {
      for (std::uint32_t x = 0; x < 1088; ++x) {
        // On every fourth diagonal alpha is 128 to 255, elsewhere 255. Scaling by a / 255
        // afterwards keeps each channel at or below alpha: base 40 with noise 10 and a = 128 gives
        // 50 * 128 / 255 = 25. The modulus matters for blue, whose base reaches 242 and with noise
        // 265, which wraps to 9.
        const std::uint32_t a = (x + y) % 4 == 0 ? 128 + rng() % 128 : 255;
        const auto c = [&](std::uint32_t base) { return ((base + rng() % 24) % 256) * a / 255; };
        p[y * 1088 + x] = a << 24 | c(x / 5) << 16 | c(y / 3) << 8 | c((x + y) / 7);
      }
    }
    return p;
  }();
  return picture;
}

void BM_WritePng(benchmark::State& state) {
  const std::vector<std::uint32_t>& picture = busy_picture();
  for (auto _ : state) benchmark::DoNotOptimize(write_png(picture, 1088, 612));
}
BENCHMARK(BM_WritePng)->Unit(benchmark::kMillisecond);

// libpng over the same straight rows, unfiltered, at zlib level 6.
void BM_WritePngLibpng(benchmark::State& state) {
  const std::vector<std::uint32_t>& picture = busy_picture();
  // The pixels are un-premultiplied and put in R, G, B, A byte order before the loop, so the
  // timing holds the libpng call alone.
  std::vector<std::uint8_t> rgba(picture.size() * 4);
  for (std::size_t i = 0; i < picture.size(); ++i) {
    const std::uint32_t p = picture[i];
    const std::uint32_t a = p >> 24;
    rgba[4 * i] = static_cast<std::uint8_t>(unpremultiply_channel((p >> 16) & 255, a));
    rgba[4 * i + 1] = static_cast<std::uint8_t>(unpremultiply_channel((p >> 8) & 255, a));
    rgba[4 * i + 2] = static_cast<std::uint8_t>(unpremultiply_channel(p & 255, a));
    rgba[4 * i + 3] = static_cast<std::uint8_t>(a);
  }
  for (auto _ : state) benchmark::DoNotOptimize(test::libpng_write(rgba, 1088, 612, {.level = 6}));
}
BENCHMARK(BM_WritePngLibpng)->Unit(benchmark::kMillisecond);

// A background-only stage render on k threads; BM_BackgroundFill is its reference.
void BM_StageRenderEmpty(benchmark::State& state) {
  // A function-local static, because the library may call this function several times while it
  // looks for an iteration count; the player is made fresh in the first call.
  static const bool started = [] {
    bench::fresh_player();
    return true;
  }();
  benchmark::DoNotOptimize(started);
  const auto w = static_cast<std::int32_t>(state.range(0));
  const auto h = static_cast<std::int32_t>(state.range(1));
  Picture out;
  for (auto _ : state) {
    render_stage_checked(out, 1.0, 1.0, w, h, render_thread_count());
    benchmark::DoNotOptimize(out.data());
  }
  set_bytes(state, pixels_of(state) * 4);
}
BENCHMARK(BM_StageRenderEmpty)->Args({1088, 612})->Args({1920, 1080})->UseRealTime();

// ---------------------------------------------------------------------------------------------
// The busy scene: a 1088 x 612 stage built through the display list as the game's frames are.
// A static background of 300 shapes and 40 bitmaps; above it 400 vector sprites (solid and
// gradient fills) and 100 strokes, 150 rotated and scaled bitmap sprites (half of them smoothed),
// 200 glyphs of static text and 10 text fields, 10 filtered layers (glow, drop shadow, blur),
// 5 masked groups and 10 blend-mode layers. The "subset" holds only what cairo can draw the
// same way: shapes, gradients, strokes, bitmaps and glyph squares.

namespace busy {

namespace code = swf::tag_code;

constexpr std::int32_t kW = 1088, kH = 612;
constexpr int kBackShapes = 300, kBackBitmaps = 40, kSprites = 400, kStrokes = 100, kBitmapSprites = 150,
              kTexts = 10, kGlyphsPerText = 20, kFields = 10, kFiltered = 10, kMasks = 5, kBlends = 10;
constexpr int kItems = kBackShapes + kSprites + kStrokes;
// Shape ids run from 1000 to 1799 (300 + 400 + 100 items) and text ids from 2000 to 2009. The
// ranges must stay apart: more than 1000 items would run into the text ids.
constexpr std::uint16_t kFirstShapeId = 1000, kFirstTextId = 2000, kFontId = 3000;
constexpr int kSpriteImages = 8;
constexpr std::uint32_t kBackBitmapW = 96, kBackBitmapH = 64, kSpriteBitmapSide = 48;

using Item = bench::StageItem;
using bench::square_records;

// Image indices 0 to 39 are the background's and 40 to 47 the sprites'.
struct BitmapPlacement {
  int image;  // index into the images; background bitmaps have their own
  flash::DisplayMatrix matrix;
  bool smoothing;
};

// One set of data behind both renderers: build() places the parsed file's characters on the stage,
// and BM_BusySubsetCairo draws items, glyphs and bitmaps from the same object. It is made once and
// lives until the process ends.
struct Library {
  std::vector<Item> items;  // shape i has character id kFirstShapeId + i
  std::vector<std::pair<double, double>> glyphs;  // 10 x 10 squares, each a glyph's top left
  std::vector<std::vector<std::uint32_t>> images;  // premultiplied: the background's, then the sprites'
  std::vector<BitmapPlacement> bitmaps;            // the background's, then the sprites'
  std::unique_ptr<swf::SwfFile> file;
  std::vector<std::uint8_t> bytes;
};

std::uint32_t premultiplied(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  // Adding 127 rounds to the nearest: 160 at alpha 128 gives (20480 + 127) / 255 = 80. At alpha
  // 255 the channels come back unchanged.
  return a << 24 | (r * a + 127) / 255 << 16 | (g * a + 127) / 255 << 8 | (b * a + 127) / 255;
}

const Library& library() {
  static const Library* lib = [] {
    auto* s = new Library;
    // The whole scene comes from this one generator, so its content depends on the order of the
    // draws; an added or moved draw changes everything made after it, for both renderers.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> px(0, kW - 90), py(0, kH - 90), size(12, 80);
    std::uniform_int_distribution<std::uint32_t> colour(0, 0xFFFFFF);
    for (int i = 0; i < kItems; ++i) {
      Item it;
      // Items 700 to 799 are strokes. Below that, indices divisible by 3 are gradients and the
      // others solid.
      it.kind = i >= kBackShapes + kSprites ? Item::stroke : (i % 3 == 0 ? Item::gradient : Item::solid);
      it.x = std::floor(px(rng));
      it.y = std::floor(py(rng));
      it.w = std::floor(size(rng));
      it.h = std::floor(size(rng));
      // The moving sprites are drawn at the origin and placed by their matrices.
      it.argb = 0xFF000000u | colour(rng);
      it.argb2 = 0xFF000000u | colour(rng);
      s->items.push_back(it);
    }
    // Background images: opaque patterns, placed at whole pixels. Sprite images: translucent discs.
    for (int b = 0; b < kBackBitmaps; ++b) {
      std::vector<std::uint32_t> img(kBackBitmapW * kBackBitmapH);
      for (std::uint32_t y = 0; y < kBackBitmapH; ++y) {
        for (std::uint32_t x = 0; x < kBackBitmapW; ++x) {
          img[y * kBackBitmapW + x] = premultiplied(255, (x * 3 + static_cast<std::uint32_t>(b) * 17) & 255,
                                                    (y * 4) & 255, ((x ^ y) * 5) & 255);
        }
      }
      s->images.push_back(std::move(img));
      s->bitmaps.push_back({b, {1, 0, 0, 1, std::floor(px(rng)), std::floor(py(rng))}, false});
    }
    for (int k = 0; k < kSpriteImages; ++k) {
      const std::uint32_t n = kSpriteBitmapSide;
      std::vector<std::uint32_t> img(n * n);
      for (std::uint32_t y = 0; y < n; ++y) {
        for (std::uint32_t x = 0; x < n; ++x) {
          const double dx = x + 0.5 - n / 2.0, dy = y + 0.5 - n / 2.0;
          const double r = std::sqrt(dx * dx + dy * dy) / (n / 2.0);
          // The half pixel above measures from pixel centres. Alpha falls from 254 at the middle
          // to 0 at the rim, and r >= 1 is handled apart because a negative value must not be
          // converted to unsigned.
          const std::uint32_t a = r >= 1 ? 0 : static_cast<std::uint32_t>(255 * (1 - r * r));
          img[y * n + x] = premultiplied(a, (x * 5 + static_cast<std::uint32_t>(k) * 31) & 255, (y * 5) & 255, 160);
        }
      }
      s->images.push_back(std::move(img));
    }
    std::uniform_real_distribution<double> angle(0, 6.283185307179586), scale(0.6, 1.6);
    for (int i = 0; i < kBitmapSprites; ++i) {
      const double t = angle(rng), k = scale(rng);
      // A rotation by t scaled by k. Sprite i uses image 40 + i % 8, and since 8 is even, a given
      // image is either smoothed in each of its sprites or in none: sprites 1 and 9 both show
      // image 41 unsmoothed.
      s->bitmaps.push_back({kBackBitmaps + i % kSpriteImages,
                            {k * std::cos(t), k * std::sin(t), -k * std::sin(t), k * std::cos(t), px(rng) + 40, py(rng) + 40},
                            i % 2 == 0});
    }
    test::SwfWriter w;
    // SWF lengths are in twips, 20 to a pixel, so the stage is 21760 x 12240.
    w.x_max = kW * 20;
    w.y_max = kH * 20;
    for (std::size_t i = 0; i < s->items.size(); ++i) {
      w.tag(code::define_shape3,
            test::define_shape_data(bench::item_shape(static_cast<std::uint16_t>(kFirstShapeId + i), s->items[i])));
    }
    // Also records where the glyph squares lie in glyphs, which the cairo side draws from.
    bench::write_glyph_texts(w, kFontId, kFirstTextId, kTexts, kGlyphsPerText, s->glyphs);
    s->bytes = w.bytes(test::SwfContainer::fws);
    auto parsed = swf::read_swf(s->bytes);
    s->file = std::make_unique<swf::SwfFile>(std::move(*parsed));
    return s;
  }();
  return *lib;
}

// Links both ways, parent and child list. The depth is taken before the push, so children get 1,
// 2, 3 and so on in the order they are attached.
flash::AsObject* attach(flash::AsObject* parent, flash::AsObject* o) {
  flash::DisplayNode& n = flash::display_node_of(o);
  flash::DisplayNode& p = flash::display_node_of(parent);
  n.parent = parent;
  n.depth = static_cast<std::int32_t>(p.children.size()) + 1;
  p.children.push_back(o);
  return o;
}

// A sprite object turned into a leaf by its kind and character id; the id must belong to the asset
// library loaded in build() or list_of_2000().
flash::AsObject* leaf(flash::AsObject* parent, std::uint8_t kind, std::uint16_t id, double x, double y) {
  flash::AsObject* o = flash::new_display_object(flash::flash_classes().sprite);
  flash::DisplayNode& n = flash::display_node_of(o);
  n.kind = kind;
  n.character_id = id;
  n.matrix.tx = x;
  n.matrix.ty = y;
  return attach(parent, o);
}

flash::AsObject* group(flash::AsObject* parent) {
  return attach(parent, flash::new_display_object(flash::flash_classes().sprite));
}

abi::Value bitmap_data(const std::vector<std::uint32_t>& pixels, std::uint32_t w, std::uint32_t h) {
  const std::array<abi::Value, 4> args{abi::box_int(static_cast<std::int32_t>(w)),
                                       abi::box_int(static_cast<std::int32_t>(h)), abi::box_boolean(true),
                                       abi::box_uint(0)};
  const abi::Value v =
      object::construct_class(flash::flash_classes().bitmap_data, args.data(), args.size()).value;
  drawing::BitmapStore& s = *drawing::bitmap_store_of(v);
  // The pixels are written straight into the plane, past its queue, so work queued by the
  // constructor has to be finished first or it could land on top of them.
  wait_plane_idle(s.plane);
  std::copy(pixels.begin(), pixels.end(), s.plane.v.begin());
  return v;
}

flash::AsObject* bitmap(flash::AsObject* parent, abi::Value data, const BitmapPlacement& p) {
  flash::AsObject* o = flash::new_display_object(flash::flash_classes().bitmap);
  flash::DisplayNode& n = flash::display_node_of(o);
  n.kind = flash::kKindBitmap;
  n.bitmap.bitmap_data = data;
  n.bitmap.smoothing = p.smoothing;
  n.matrix = p.matrix;
  return attach(parent, o);
}

// Looks the class up by kind and constructs it with the given arguments; an unknown kind gives
// null.
abi::Value filter(std::uint8_t kind, const std::vector<abi::Value>& args) {
  for (const flash::FilterClass& f : flash::filter_class_table()) {
    if (f.kind == kind) return object::construct_class(f.cls, args.data(), args.size()).value;
  }
  return abi::kNull;
}

// A fresh player with the busy scene on its stage; `whole` adds what cairo cannot draw the same
// way (the filtered layers, the masks and the blend layers). Returns the topmost child.
flash::AsObject* build(bool whole) {
  // The order matters: the player is replaced first, then the library is loaded and the hooks and
  // filters are installed, and nodes are added to the new player's stage last.
  bench::fresh_player();
  const Library& lib = library();
  (void)flash::load_asset_library(*lib.file);
  drawing::install_drawing_hooks();
  install_render_probes();
  install_filters();
  flash::AsObject* root = flash::player().stage;
  // One bitmap object per image, so the 150 sprites share 8 of them.
  std::vector<abi::Value> images;
  for (std::size_t i = 0; i < lib.images.size(); ++i) {
    const bool back = i < static_cast<std::size_t>(kBackBitmaps);
    const std::uint32_t w = back ? kBackBitmapW : kSpriteBitmapSide, h = back ? kBackBitmapH : kSpriteBitmapSide;
    images.push_back(bitmap_data(lib.images[i], w, h));
  }
  const auto shape_id = [](int i) { return static_cast<std::uint16_t>(kFirstShapeId + i); };
  // Attach order is the stacking order and is repeated in BM_BusySubsetCairo: back shapes, back
  // bitmaps, moving shapes and strokes, bitmap sprites, static text, text fields.
  for (int i = 0; i < kBackShapes; ++i) leaf(root, flash::kKindShape, shape_id(i), 0, 0);
  for (int b = 0; b < kBackBitmaps; ++b) bitmap(root, images[static_cast<std::size_t>(b)], lib.bitmaps[static_cast<std::size_t>(b)]);
  for (int i = kBackShapes; i < kItems; ++i) leaf(root, flash::kKindShape, shape_id(i), 0, 0);
  for (int i = 0; i < kBitmapSprites; ++i) {
    const BitmapPlacement& p = lib.bitmaps[static_cast<std::size_t>(kBackBitmaps + i)];
    bitmap(root, images[static_cast<std::size_t>(p.image)], p);
  }
  for (int t = 0; t < kTexts; ++t) leaf(root, flash::kKindStaticText, static_cast<std::uint16_t>(kFirstTextId + t), 40, 10 + 55.0 * t);
  flash::AsObject* top = nullptr;
  for (int i = 0; i < kFields; ++i) {
    flash::AsObject* o = attach(root, flash::new_display_object(flash::flash_classes().text_field));
    flash::DisplayNode& n = flash::display_node_of(o);
    // Field i covers x 700 to 900 from y = 20 + 28 * i, 20 high. drawn() samples a pixel of field
    // 0, so moving or recolouring the fields means changing it too.
    n.matrix.tx = 700;
    n.matrix.ty = 20 + 28.0 * i;
    drawing::TextFieldData* d = drawing::text_field_data_of(n);
    d->default_format.font = "Sq";
    d->default_format.size = 10;
    d->width = 200;
    d->height = 20;
    d->background = true;
    d->background_color = 0xE0E0E0;
    d->border = true;
    drawing::set_field_text(*d, u"AAAAAAAAAA");
    top = o;
  }
  if (!whole) return top;
  using abi::box_boolean, abi::box_int, abi::box_number;
  for (int i = 0; i < kFiltered; ++i) {
    flash::AsObject* g = group(root);
    // The groups below reuse characters already on the stage. Their indices stay under 700 (300 to
    // 391 here, 400 to 429 for blends, 500 to 504 for masks), so they are fills and not strokes.
    for (int k = 0; k < 2; ++k) leaf(g, flash::kKindShape, shape_id(kBackShapes + 10 * i + k), 20, 10);
    abi::Value f;
    // i % 3 spreads the kinds: 4 glows, 3 drop shadows and 3 blurs.
    if (i % 3 == 0) {
      f = filter(1, {box_int(0x33FF00), box_number(0.7), box_number(8), box_number(8), box_number(2), box_int(2),
                     box_boolean(false), box_boolean(false)});
    } else if (i % 3 == 1) {
      f = filter(2, {box_number(4), box_number(45), box_int(0), box_number(1), box_number(4), box_number(4),
                     box_number(1), box_int(2), box_boolean(false), box_boolean(false), box_boolean(false)});
    } else {
      f = filter(0, {box_number(6), box_number(6), box_int(2)});
    }
    flash::display_node_of(g).filters.push_back(f);
    top = g;
  }
  for (int i = 0; i < kMasks; ++i) {
    flash::AsObject* g = group(root);
    for (int k = 0; k < 4; ++k) leaf(g, flash::kKindShape, shape_id(i * 4 + k), 30, 0);
    // The mask hangs on the stage, beside the group, and the pair is tied by setting both mask on
    // the group and is_mask on the shape.
    flash::AsObject* mask = leaf(root, flash::kKindShape, shape_id(kBackShapes + 200 + i), 0, 0);
    flash::display_node_of(g).mask = mask;
    flash::display_node_of(mask).is_mask = true;
  }
  for (int i = 0; i < kBlends; ++i) {
    flash::AsObject* g = group(root);
    // With 10 groups the modulus does not wrap, so modes 2 to 11 each appear once.
    flash::display_node_of(g).blend_mode = static_cast<std::uint8_t>(2 + i % 12);
    for (int k = 0; k < 3; ++k) leaf(g, flash::kKindShape, shape_id(kBackShapes + 100 + i * 3 + k), 0, 20);
    top = g;
  }
  return top;
}

// The first text field's background inside its border: the stage was drawn.
bool drawn(const Picture& p, double s) {
  // The sample point (890, 35) lies in the first field, which covers 700 to 900 by 20 to 40. The
  // size is compared first, so an empty or wrongly sized picture gives false before it is indexed.
  const auto w = static_cast<std::int32_t>(kW * s);
  const auto x = static_cast<std::int32_t>(890 * s), y = static_cast<std::int32_t>(35 * s);
  return p.size() == static_cast<std::size_t>(w) * static_cast<std::size_t>(kH * s) &&
         p[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] == 0xFFE0E0E0u;
}

// Whole frames of the scene at scale s on the benchmark's thread count, the still cache off.
void frames(benchmark::State& state, bool whole, double s) {
  build(whole);
  const auto threads = static_cast<std::uint64_t>(state.range(0));
  const auto w = static_cast<std::int32_t>(std::lround(kW * s)), h = static_cast<std::int32_t>(std::lround(kH * s));
  Picture p;
  // Read after build(), so the counter leaves out the setup of the scene.
  const double cpu_start = bench::process_cpu_ms();
  for (auto _ : state) {
    render_stage_still(p, s, s, w, h, threads, false);
    benchmark::DoNotOptimize(p.data());
  }
  bench::count_process_cpu(state, cpu_start);
  if (!drawn(p, s)) state.SkipWithError("the text fields were not drawn");
  bench::fresh_player();
}

// Threads 1, 8 and every core of the machine.
void thread_counts(benchmark::internal::Benchmark* b) {
  b->ArgName("threads");
  for (const std::int64_t t : {std::int64_t{1}, std::int64_t{8}}) b->Arg(t);
  const auto k = static_cast<std::int64_t>(std::thread::hardware_concurrency());
  // 1 and 8 are already added, so a machine with that many cores gets no duplicate run.
  if (k != 1 && k != 8) b->Arg(k);
  b->UseRealTime()->Unit(benchmark::kMillisecond);
}

// Lanczos resampling has no like in cairo: the subset draws its unsmoothed bitmaps by nearest
// neighbour, as cairo's reference does.
void BM_BusySubset(benchmark::State& state) {
  files::settings().lanczos.store(false);
  frames(state, false, 1.0);
  // The setting outlives this function, so it is switched back on for the benchmarks after it.
  files::settings().lanczos.store(true);
}
BENCHMARK(BM_BusySubset)->Arg(1)->Arg(8)->ArgName("threads")->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BusyFrame(benchmark::State& state) { frames(state, true, 1.0); }
BENCHMARK(BM_BusyFrame)->Apply(thread_counts);

// 1920 / 1088 is about 1.765, and 612 rows at that scale come to 1080.
void BM_BusyFrame1080(benchmark::State& state) { frames(state, true, 1920.0 / 1088); }
BENCHMARK(BM_BusyFrame1080)->Arg(1)->Arg(8)->ArgName("threads")->UseRealTime()->Unit(benchmark::kMillisecond);

// The whole frame on 8 threads with the filter memo warm, and with it passed by.
void BM_BusyFrameFilterCache(benchmark::State& state, bool memo) {
  build(true);
  // The bypass is set before the first frame, so with memo false neither that frame nor the timed
  // ones use the memo; the reset drops entries of earlier runs.
  set_filter_cache_bypassed(!memo);
  reset_filter_cache();
  Picture p;
  render_stage_still(p, 1, 1, kW, kH, 8, false);  // warms the memo
  for (auto _ : state) {
    render_stage_still(p, 1, 1, kW, kH, 8, false);
    benchmark::DoNotOptimize(p.data());
  }
  // Guards the label: with an empty memo the warm case would have timed the same work as the other
  // one.
  if (memo && filter_cache_bytes() == 0) state.SkipWithError("the memo stayed empty");
  set_filter_cache_bypassed(false);
  reset_filter_cache();
  bench::fresh_player();
}
// The initialiser runs before main, which is what registers the two cases; the bool is there to
// hold its result.
const bool filter_cache_registered = [] {
  benchmark::RegisterBenchmark("BM_BusyFrame/filtercache", BM_BusyFrameFilterCache, true)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_BusyFrame/nofiltercache", BM_BusyFrameFilterCache, false)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  return true;
}();

// 100 frames in which only the topmost child moves, through the still cache on the render thread
// count, against the same frames drawn whole.
void BM_StillReuse(benchmark::State& state, bool still) {
  flash::AsObject* top = build(true);
  reset_still_cache();
  // The first switch is the inverse of still, so the nostill case draws each frame whole.
  const StillSwitches switches{!still, false, false};
  flash::DisplayNode& n = flash::display_node_of(top);
  Picture p;
  for (auto _ : state) {
    for (int f = 0; f < 100; ++f) {
      // tx runs through 0 to 19, also from the last frame of a round (19) to the first of the next
      // (0), so each frame differs from the one before.
      n.matrix.tx = f % 20;
      render_stage_checked_as(p, 1, 1, kW, kH, render_thread_count(), switches);
      benchmark::DoNotOptimize(p.data());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 100);
  if (!drawn(p, 1)) state.SkipWithError("the text fields were not drawn");
  reset_still_cache();
  bench::fresh_player();
}
const bool still_reuse_registered = [] {
  benchmark::RegisterBenchmark("BM_StillReuse", BM_StillReuse, true)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_StillReuse/nostill", BM_StillReuse, false)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  return true;
}();

// The checkpoint walk over a stage of 2,000 shapes, against one whole frame of them on 8 threads.
void list_of_2000() {
  bench::fresh_player();
  (void)flash::load_asset_library(*library().file);
  drawing::install_drawing_hooks();
  install_render_probes();
  flash::AsObject* root = flash::player().stage;
  for (int i = 0; i < 2000; ++i) {
    // 800 characters serve 2000 leaves. The integer division gives the copy number, 0 to 2, which
    // shifts each copy: leaf 1700 is character 1100 at (14, 10).
    leaf(root, flash::kKindShape, static_cast<std::uint16_t>(kFirstShapeId + i % kItems), (i / kItems) * 7.0,
         (i / kItems) * 5.0);
  }
}

void BM_CheckpointWalk(benchmark::State& state) {
  list_of_2000();
  CheckpointList list;
  for (auto _ : state) {
    stage_checkpoints(list, 1, 1, kW, kH);
    benchmark::DoNotOptimize(list.checkpoints.data());
  }
  // 2 * 2000 + 1 points. The list is reused between walks, so the count also shows that a walk
  // starts it over instead of adding to it.
  if (list.checkpoints.size() != 4001) state.SkipWithError("not one point per child and object");
  bench::fresh_player();
}
BENCHMARK(BM_CheckpointWalk)->Unit(benchmark::kMillisecond);

void BM_CheckpointWalkFrame(benchmark::State& state) {
  list_of_2000();
  Picture p;
  for (auto _ : state) {
    render_stage_still(p, 1, 1, kW, kH, 8, false);
    benchmark::DoNotOptimize(p.data());
  }
  bench::fresh_player();
}
BENCHMARK(BM_CheckpointWalkFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

// cairo drawing the subset on one thread: the same boxes, gradients, strokes, bitmaps (nearest or
// bilinear) and glyph squares.
void BM_BusySubsetCairo(benchmark::State& state) {
  const Library& lib = library();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  std::vector<cairo_surface_t*> images;
  for (std::size_t i = 0; i < lib.images.size(); ++i) {
    const bool back = i < static_cast<std::size_t>(kBackBitmaps);
    const int w = static_cast<int>(back ? kBackBitmapW : kSpriteBitmapSide);
    const int h = static_cast<int>(back ? kBackBitmapH : kSpriteBitmapSide);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_flush(s);
    const int stride = cairo_image_surface_get_stride(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < h; ++y) {
      // Copied row by row, since cairo chooses the stride and it may be longer than w * 4. Direct
      // access has to lie between the flush and the mark_dirty, or cairo may use stale contents.
      std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride, lib.images[i].data() + static_cast<std::ptrdiff_t>(y) * w,
                  static_cast<std::size_t>(w) * 4);
    }
    cairo_surface_mark_dirty(s);
    images.push_back(s);
  }
  const auto picture = [&](cairo_t* cr, const BitmapPlacement& b) {
    const flash::DisplayMatrix& m = b.matrix;
    cairo_save(cr);
    cairo_matrix_t cm;
    cairo_matrix_init(&cm, m.a, m.b, m.c, m.d, m.tx, m.ty);
    cairo_transform(cr, &cm);
    cairo_surface_t* s = images[static_cast<std::size_t>(b.image)];
    // Set after the transform, because a source is fixed in the user space in force when it is
    // set; the filter belongs to that source and so comes after. The save and restore keep the
    // matrix from reaching the next bitmap.
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), b.smoothing ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, 0, 0, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s));
    cairo_fill(cr);
    cairo_restore(cr);
  };
  for (auto _ : state) {
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // Paints the surface white, since the pixels of the frame before are still there.
    cairo_paint(cr);
    cairo_set_line_width(cr, 2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (int i = 0; i < kBackShapes; ++i) bench::cairo_item(cr, lib.items[static_cast<std::size_t>(i)]);
    for (int b = 0; b < kBackBitmaps; ++b) picture(cr, lib.bitmaps[static_cast<std::size_t>(b)]);
    for (int i = kBackShapes; i < kItems; ++i) bench::cairo_item(cr, lib.items[static_cast<std::size_t>(i)]);
    for (int b = 0; b < kBitmapSprites; ++b) picture(cr, lib.bitmaps[static_cast<std::size_t>(kBackBitmaps + b)]);
    bench::cairo_glyph_squares(cr, lib.glyphs);
    bench::cairo_text_fields(cr, kFields);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  for (cairo_surface_t* s : images) cairo_surface_destroy(s);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_BusySubsetCairo)->Unit(benchmark::kMillisecond);

}  // namespace busy

}  // namespace
}  // namespace orv::render
