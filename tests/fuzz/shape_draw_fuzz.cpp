// Every shape and font glyph that the display-tag readers accept, converted to a RenderShape and
// drawn into a small plane at a matrix drawn from the input: drawing, collecting for the GPU
// renderer, bounds and hit tests over arbitrary bytes. An uncompressed SWF ("FWS") has each of
// its shape and font tags read; any other input is one DefineShape or DefineFont record whose
// code the first byte picks.
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "runtime/flash/asset_library.h"
#include "runtime/render/fill_paths.h"
#include "runtime/render/paint_bitmap.h"
#include "runtime/render/render_context.h"
#include "runtime/render/shape.h"
#include "runtime/render/shape_builder.h"
#include "swf/swf_file.h"
#include "swf/tag.h"
#include "swf/tags_font.h"
#include "swf/tags_shape.h"

// This build has no runtime, so no library is loaded from the input: its stand-in holds no
// characters, and every bitmap fill names a missing bitmap.
namespace orv::flash {
const LibraryEntry* AssetLibrary::entry(std::uint16_t) const { return nullptr; }
const AssetLibrary& asset_library() {
  static const AssetLibrary empty;
  return empty;
}
}  // namespace orv::flash

// Nor has it any bitmap to sample: a bitmap fill paints nothing, as one naming a missing symbol.
namespace orv::render {
void prepare_bitmap_paint(const BitmapPaint&, const PaintMatrix&, const RenderColorTransform&, bool,
                          PreparedPaint& p, const std::uint32_t*, std::uint64_t) {
  p.kind = PreparedPaint::none;
}
void paint_bitmap_spans(const PreparedPaint&, std::uint32_t*, std::int32_t, std::int32_t, std::int32_t, const float*,
                        std::uint8_t) {}
}  // namespace orv::render

namespace {

using namespace orv;
using namespace orv::render;

constexpr int kSide = 48;

// A matrix scale from ordinary to extreme, negative or zero.
double scale_of(std::mt19937& rng) {
  static constexpr double scales[] = {0.05, 0.25, 1, 1, 1, 3, 40, 1e6, 1e30, 0, -1, -0.5};
  return scales[rng() % std::size(scales)];
}

void draw(const RenderShape& shape, std::mt19937& rng) {
  const Matrix m{scale_of(rng) * (rng() % 2 ? 1 : 0.7), scale_of(rng) * (rng() % 4 == 0), scale_of(rng) * (rng() % 4 == 0),
                 scale_of(rng), static_cast<double>(rng() % 200) - 100, static_cast<double>(rng() % 200) - 100};
  std::vector<std::uint32_t> plane(kSide * kSide, 0xFF336699u);
  RenderContext ctx;
  ctx.pixel_scale = rng() % 3 == 0 ? 2.5 : 1;
  ctx.mask_mode = rng() % 8 == 0 ? 1 : 0;
  // The whole plane, then a band of it, as the banded renderer draws.
  fill_paths(ctx, shape, m, {}, 0, 0, {plane.data(), plane.size(), 0, 0, kSide, kSide, kSide, 0, 0});
  const std::int32_t y0 = static_cast<std::int32_t>(rng() % kSide);
  fill_paths(ctx, shape, m, {}, 1, 0x80FF0000u,
             {plane.data() + y0 * kSide, static_cast<std::uint64_t>((kSide - y0) * kSide), 0, y0, kSide, kSide, kSide, 0, y0});
  ctx.vector_fills.emplace();
  fill_paths(ctx, shape, m, {}, 0, 0, {nullptr, 0, 0, 0, kSide, kSide, 0, 0, 0});
  (void)shape_hit_test(shape, static_cast<double>(rng() % 400) - 200, static_cast<double>(rng() % 400) - 200);
}

void draw_tag(std::uint16_t code, std::span<const std::uint8_t> bytes, std::mt19937& rng) {
  if (swf::shape_version(code) != 0) {
    auto def = swf::parse_define_shape(code, bytes);
    if (!def) return;
    draw(convert_swf_shape(def->fill_styles, def->line_styles, def->records, def->new_styles), rng);
  } else if (code == swf::tag_code::define_font2 || code == swf::tag_code::define_font3) {
    auto font = swf::parse_define_font(code, bytes);
    if (!font) return;
    for (const auto& glyph : font->glyphs) draw(convert_swf_glyph(glyph), rng);
  }
}

constexpr std::uint16_t record_codes[] = {swf::tag_code::define_shape,  swf::tag_code::define_shape2,
                                          swf::tag_code::define_shape3, swf::tag_code::define_shape4,
                                          swf::tag_code::define_font2,  swf::tag_code::define_font3};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto input = std::span(data, size);
  // The matrices follow from the input, so a run repeats.
  std::uint32_t seed = 2166136261u;
  for (std::uint8_t b : input) seed = (seed ^ b) * 16777619u;
  std::mt19937 rng(seed);
  if (size >= 3 && data[0] == 'F' && data[1] == 'W' && data[2] == 'S') {
    auto file = swf::read_swf(input);
    if (!file) return 0;
    for (const swf::Tag& tag : file->tags) draw_tag(tag.code, file->tag_data(tag), rng);
    return 0;
  }
  draw_tag(record_codes[data[0] % std::size(record_codes)], input.subspan(1), rng);
  return 0;
}
