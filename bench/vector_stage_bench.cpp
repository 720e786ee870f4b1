// A synthetic 1088 x 612 stage drawn by the display-list walk: 500 shapes with solid and gradient
// fills, 100 strokes, 200 glyphs of static text and 20 text fields of 10 glyphs, plus 10 masked groups and 20 blend layers
// for the whole-stage runs. The references are cairo drawing the same vector content on one
// thread, our own one-thread frame, and the visible frame against the same stage all hidden.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "fresh_player.h"
#include "process_cpu.h"
#include "stage_items.h"
#include "runtime/drawing/install.h"
#include "runtime/drawing/textfield.h"
#include "runtime/flash/asset_library.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/installer.h"
#include "runtime/render/frame.h"
#include "runtime/render/morph.h"
#include "runtime/render/probes.h"
#include "runtime/render/output_scale.h"
#include "runtime/render/shape_cache.h"
#include "runtime/render/still_cache.h"
#include "support/shape_writer.h"
#include "support/swf_writer.h"
#include "support/text_writer.h"
#include "swf/swf_file.h"
#include "swf/tag.h"
#include "swf/tags_font.h"
#include "swf/tags_morph_shape.h"
#include "swf/tags_text.h"

namespace orv::render {
namespace {

namespace code = swf::tag_code;

constexpr std::int32_t kW = 1088, kH = 612;
// Shapes and strokes share one list and one id range: 500 + 100 items take ids 1000 to 1599, and
// the ten texts take 2000 to 2009. Larger counts must not run one range into the next.
constexpr int kShapes = 500, kStrokes = 100, kTexts = 10, kGlyphsPerText = 20, kFields = 20, kMasks = 10,
              kLayers = 20;
constexpr std::uint16_t kFontId = 3000, kMorphId = 3001, kPlainId = 3002;

using Item = bench::StageItem;
using bench::square_records;

struct Stage {
  std::vector<Item> items;  // shape i has character id 1000 + i
  std::vector<std::pair<double, double>> glyphs;  // 10 x 10 squares, each a glyph's top left
  std::unique_ptr<swf::SwfFile> file;
  std::vector<std::uint8_t> bytes;
  // Refilled by build_stage, so use it only between that call and the fresh_player that ends the
  // benchmark. For a masked group or a blend layer it holds the group alone, not the children or
  // the mask.
  std::vector<flash::AsObject*> all;  // every placed object, for hiding
};

// Built on the first call and kept for the process, so every benchmark, cairo's included, draws
// the same items. The fixed seed repeats them from run to run.
Stage& stage_data() {
  static Stage* stage = [] {
    auto* s = new Stage;
    std::mt19937 rng(7);
    // The 90 pixel margin keeps items on the stage: x stays below 998 and a side below 80, so the
    // right edge stays below 1078 of 1088.
    std::uniform_real_distribution<double> px(0, kW - 90), py(0, kH - 90), size(12, 80);
    std::uniform_int_distribution<std::uint32_t> colour(0, 0xFFFFFF);
    // Each item takes its random values in a fixed order; adding or moving a draw changes every
    // item after it.
    for (int i = 0; i < kShapes + kStrokes; ++i) {
      Item it;
      // Of the first 500 items, every third is a gradient (167) and the others are solid (333);
      // the last 100 are strokes.
      it.kind = i >= kShapes ? Item::stroke : (i % 3 == 0 ? Item::gradient : Item::solid);
      it.x = std::floor(px(rng));
      it.y = std::floor(py(rng));
      it.w = std::floor(size(rng));
      it.h = std::floor(size(rng));
      it.argb = 0xFF000000u | colour(rng);
      it.argb2 = 0xFF000000u | colour(rng);
      s->items.push_back(it);
    }
    test::SwfWriter w;
    // SWF measures in twips, 20 to a pixel, so the width is 21760.
    w.x_max = kW * 20;
    w.y_max = kH * 20;
    for (std::size_t i = 0; i < s->items.size(); ++i) {
      w.tag(code::define_shape3, test::define_shape_data(bench::item_shape(static_cast<std::uint16_t>(1000 + i), s->items[i])));
    }
    bench::write_glyph_texts(w, kFontId, 2000, kTexts, kGlyphsPerText, s->glyphs);
    // The morph and the plain square below are only library characters: build_stage never places
    // them, and the two lookup benchmarks at the end ask for them by id.
    swf::MorphShapeDefinition m;
    m.id = kMorphId;
    m.start.fill_styles = {test::solid_fill(0, 0, 0)};
    m.end.fill_styles = {test::solid_fill(255, 255, 255)};
    m.start.records = square_records(400);
    m.end.records = square_records(800);
    w.tag(code::define_morph_shape, test::define_morph_shape_data(m));
    swf::ShapeDefinition plain = bench::item_shape(kPlainId, Item{Item::solid, 0, 0, 20, 20, 0xFF000000u, 0});
    w.tag(code::define_shape3, test::define_shape_data(plain));
    s->bytes = w.bytes(test::SwfContainer::fws);
    auto parsed = swf::read_swf(s->bytes);
    s->file = std::make_unique<swf::SwfFile>(std::move(*parsed));
    return s;
  }();
  return *stage;
}

// Links the child by hand in both directions: its parent pointer and the parent's child list must
// agree. Each object is made from the sprite class, so the kind and id on its node are what make
// it a shape or a static text.
flash::AsObject* leaf(flash::AsObject* parent, std::uint8_t kind, std::uint16_t id, double x, double y) {
  flash::AsObject* o = flash::new_display_object(flash::flash_classes().sprite);
  flash::DisplayNode& n = flash::display_node_of(o);
  n.kind = kind;
  n.character_id = id;
  n.matrix.tx = x;
  n.matrix.ty = y;
  n.parent = parent;
  flash::display_node_of(parent).children.push_back(o);
  return o;
}

flash::AsObject* group(flash::AsObject* parent) {
  flash::AsObject* o = flash::new_display_object(flash::flash_classes().sprite);
  flash::display_node_of(o).parent = parent;
  flash::display_node_of(parent).children.push_back(o);
  return o;
}

// A fresh player over the stage's library with every object placed; `whole` adds the masked
// groups and the blend layers.
void build_stage(bool whole) {
  // The player is replaced before anything else, so the root read below belongs to the new player
  // and not to the last benchmark's.
  bench::fresh_player();
  Stage& s = stage_data();
  (void)flash::load_asset_library(*s.file);
  drawing::install_drawing_hooks();
  install_render_probes();
  flash::AsObject* root = flash::player().stage;
  // The Stage outlives each player, so the last build's objects have to be dropped here.
  s.all.clear();
  for (std::size_t i = 0; i < s.items.size(); ++i) {
    s.all.push_back(leaf(root, flash::kKindShape, static_cast<std::uint16_t>(1000 + i), 0, 0));
  }
  for (int t = 0; t < kTexts; ++t) {
    s.all.push_back(leaf(root, flash::kKindStaticText, static_cast<std::uint16_t>(2000 + t), 40, 10 + 55.0 * t));
  }
  for (int i = 0; i < kFields; ++i) {
    flash::AsObject* o = flash::new_display_object(flash::flash_classes().text_field);
    flash::DisplayNode& n = flash::display_node_of(o);
    n.matrix.tx = 700;
    // Fields are 20 high and 28 apart, so the last one starts at 552 and ends at 572, inside the
    // 612 rows.
    n.matrix.ty = 20 + 28.0 * i;
    n.parent = root;
    flash::display_node_of(root).children.push_back(o);
    drawing::TextFieldData* d = drawing::text_field_data_of(n);
    d->default_format.font = "Sq";
    d->default_format.size = 10;
    d->width = 200;
    d->height = 20;
    d->background = true;
    d->background_color = 0xE0E0E0;
    d->border = true;
    drawing::set_field_text(*d, u"AAAAAAAAAA");
    s.all.push_back(o);
  }
  if (!whole) return;
  for (int i = 0; i < kMasks; ++i) {
    flash::AsObject* g = group(root);
    // Groups reuse the library's shapes: ids 1000 to 1039 for the content and 1300 to 1309 for the
    // masks, all below the strokes, which start at 1500.
    for (int k = 0; k < 4; ++k) leaf(g, flash::kKindShape, static_cast<std::uint16_t>(1000 + i * 4 + k), 30, 0);
    flash::AsObject* mask = leaf(root, flash::kKindShape, static_cast<std::uint16_t>(1000 + 300 + i), 0, 0);
    // A mask needs both sides set: the group points to it, and its own node is flagged as a mask.
    flash::display_node_of(g).mask = mask;
    flash::display_node_of(mask).is_mask = true;
    s.all.push_back(g);
  }
  for (int i = 0; i < kLayers; ++i) {
    flash::AsObject* g = group(root);
    // Modes run from 2 to 13; with twenty layers, 2 to 9 are used twice and 10 to 13 once.
    flash::display_node_of(g).blend_mode = static_cast<std::uint8_t>(2 + i % 12);
    for (int k = 0; k < 3; ++k) leaf(g, flash::kKindShape, static_cast<std::uint16_t>(1000 + 100 + i * 3 + k), 0, 20);
    s.all.push_back(g);
  }
}

// The stage drawn whole every time: the frames are all alike, so the still cache would otherwise
// hand back its snapshot instead of drawing.
Picture draw_stage(std::int32_t w, std::int32_t h, std::uint64_t threads) {
  const flash::AssetLibrary& library = flash::asset_library();
  return fit_stage_picture(w, h, library.stage_width, library.stage_height, output_settings().mode,
                           [threads](double sx, double sy, std::int32_t pw, std::int32_t ph) {
                             Picture out;
                             render_stage_checked_as(out, sx, sy, pw, ph, threads, StillSwitches{true, false, false});
                             return out;
                           });
}

// The picture lives outside the loop so that the last frame can be checked after the timing.
void BM_VectorStage(benchmark::State& state, bool whole) {
  build_stage(whole);
  const auto threads = static_cast<std::uint64_t>(state.range(0));
  Picture p;
  // Read after build_stage, so that setting up the stage is not counted as drawing.
  const double cpu_start = bench::process_cpu_ms();
  for (auto _ : state) {
    p = draw_stage(kW, kH, threads);
    benchmark::DoNotOptimize(p.data());
  }
  bench::count_process_cpu(state, cpu_start);
  // The first text field's background inside its border: the stage was drawn.
  if (p.size() == static_cast<std::size_t>(kW) * kH && p[21 * kW + 701] != 0xFFE0E0E0u) {
    // The first field starts at 700, 20, so pixel 701, 21 lies just inside its border, at index 21
    // * 1088 + 701 = 23549. The size test comes first and keeps that index in range.
    state.SkipWithError("the text fields were not drawn");
  }
  bench::fresh_player();
}

// The thread count also picks the content: one thread draws the plain stage, to set against cairo,
// and eight draw the whole one. Compare the eight-thread time with BM_VectorStageWhole, not with
// this benchmark's own one-thread run.
void BM_VectorStage(benchmark::State& state) { BM_VectorStage(state, state.range(0) > 1); }
BENCHMARK(BM_VectorStage)->Arg(1)->Arg(8)->ArgName("threads")->UseRealTime()->Unit(benchmark::kMillisecond);

// The whole stage on one thread: the reference of the 8-thread run.
void BM_VectorStageWhole(benchmark::State& state) { BM_VectorStage(state, true); }
BENCHMARK(BM_VectorStageWhole)->Arg(1)->ArgName("threads")->UseRealTime()->Unit(benchmark::kMillisecond);

// What remains when nothing is visible. It builds the plain stage, where the list of placed
// objects covers every child of the root.
void BM_VectorStageHidden(benchmark::State& state) {
  build_stage(false);
  for (flash::AsObject* o : stage_data().all) flash::display_node_of(o).visible = false;
  for (auto _ : state) {
    Picture p = draw_stage(kW, kH, 1);
    benchmark::DoNotOptimize(p.data());
  }
  bench::fresh_player();
}
BENCHMARK(BM_VectorStageHidden)->Unit(benchmark::kMillisecond);

// cairo drawing the same shapes, gradients, strokes and glyph squares on one thread.
void BM_VectorStageCairo(benchmark::State& state) {
  const Stage& s = stage_data();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  for (auto _ : state) {
    cairo_t* cr = cairo_create(surface);
    // The surface is reused, so each frame starts by painting over the last one in white.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_line_width(cr, 2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (const Item& it : s.items) bench::cairo_item(cr, it);
    bench::cairo_text_fields(cr, kFields);
    bench::cairo_glyph_squares(cr, s.glyphs);
    cairo_destroy(cr);
    // cairo requires a flush before the surface's pixels are read directly.
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_VectorStageCairo)->Unit(benchmark::kMillisecond);

// morph_shape_at on a cache hit, against a ShapeCache hit.
void BM_MorphAt(benchmark::State& state) {
  build_stage(false);
  // This first call fills the cache, so the loop times only hits; it must use the same id and
  // ratio as the loop.
  benchmark::DoNotOptimize(morph_shape_at(kMorphId, 1234));
  for (auto _ : state) benchmark::DoNotOptimize(morph_shape_at(kMorphId, 1234));
  bench::fresh_player();
}
BENCHMARK(BM_MorphAt);

void BM_MorphAtShapeCache(benchmark::State& state) {
  build_stage(false);
  // Fills the shape cache before the timing, as the morph benchmark does for its own lookup.
  benchmark::DoNotOptimize(shape_for_character(kPlainId));
  for (auto _ : state) benchmark::DoNotOptimize(shape_for_character(kPlainId));
  bench::fresh_player();
}
BENCHMARK(BM_MorphAtShapeCache);

}  // namespace
}  // namespace orv::render
