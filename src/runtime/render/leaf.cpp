/*
 * Turns one display object's own content into fills: everything but bitmap pixels ends in
 * fill_rect or fill_paths on the context and target handed down. render_leaf picks the content by
 * the node's kind, and both sorts of text place their glyphs one by one through draw_glyph. The
 * matrix, the colour transform and the target's clip travel as arguments, and a text field narrows
 * the clip for its lines. collect_leaf_fills runs the same path with a context that gathers the
 * fills in a list, so the order of drawing is also the order of that list.
 */
#include "runtime/render/leaf.h"

#include <algorithm>

#include "runtime/drawing/text_layout.h"
#include "runtime/drawing/textfield.h"
#include "runtime/flash/asset_library.h"
#include "runtime/flash/geometry.h"
#include "runtime/flash/geometry_node.h"
#include "runtime/render/bitmap_leaf.h"
#include "runtime/render/device_rect.h"
#include "runtime/render/fill_paths.h"
#include "runtime/render/morph.h"
#include "runtime/render/shape_cache.h"

namespace orv::render {
namespace {

// The glyph shape of a font at `scale`, placed at (x, y) in the space of `m`.
void draw_glyph(RenderContext& ctx, std::uint16_t font_id, std::uint32_t glyph, double scale, double x, double y,
                const Matrix& m, const RenderColorTransform& ct, std::uint32_t color, const TargetView& target) {
  const RenderShape* shape = cached_glyph_shape(font_id, glyph);
  if (shape == nullptr) return;
  const Matrix g = flash::matrix_concat(m, Matrix{scale, 0, 0, scale, x, y});
  fill_paths(ctx, *shape, g, ct, 1, color, target);
}

// The laid-out lines from scrollV on, inside the field's clip.
void draw_text_lines(RenderContext& ctx, const drawing::TextFieldData& field, const Matrix& m,
                     const RenderColorTransform& ct, const TargetView& target) {
  const std::int64_t length = static_cast<std::int64_t>(field.text.size());
  // The text starts 2 units inside the field's top and left edges. scroll_v counts from 1, so 3
  // starts at index 2, and zero or less starts at the first line. A line whose top is still within
  // the height is drawn even if its bottom is not; the caller's clip cuts it.
  double y = 2;
  for (std::size_t li = static_cast<std::size_t>(std::max(field.scroll_v, 1) - 1);
       li < field.lines.size() && y <= field.height; ++li) {
    const drawing::TextLine& line = field.lines[li];
    // An empty last line starts at the text's length, where there is no character, so it takes the
    // format of the last one: with 5 characters, start 5 becomes 4. An empty text gives -1 and
    // falls back to the first run or the default format.
    const std::int64_t first = std::min<std::int64_t>(line.start, length - 1);
    const drawing::CharFormat& line_format =
        first < 0 ? (field.runs.empty() ? field.default_format : field.runs.front().format)
                  : drawing::format_at(field, static_cast<std::size_t>(first));
    const double avail = field.width - 4 - line_format.left_margin - line_format.right_margin;
    double offset = 0;
    if (line_format.align == drawing::kAlignCenter) offset = std::max((avail - line.width) * 0.5, 0.0);
    if (line_format.align == drawing::kAlignRight) offset = std::max(avail - line.width, 0.0);
    double cx = line_format.left_margin + 2 + offset;
    const double by = y + line.ascent + field.y;
    const std::int64_t end = std::min<std::int64_t>(line.end, length);
    for (std::int64_t k = line.start; k < end; ++k) {
      const char16_t real = field.text[static_cast<std::size_t>(k)];
      if (real == 13) continue;
      const char16_t shown = field.display_as_password ? u'*' : real;
      const drawing::CharFormat& format = drawing::format_at(field, static_cast<std::size_t>(k));
      const flash::FontRecord* font = drawing::lookup_font(format);
      // A missing font or glyph draws nothing, but cx still moves on below, so the characters
      // after it keep their places.
      if (font != nullptr) {
        const auto it = font->glyph_of_code.find(static_cast<std::uint16_t>(shown));
        if (it != font->glyph_of_code.end()) {
          // The 20 brings the size to the unit of a static text record's height: size 12 gives
          // 240.
          draw_glyph(ctx, font->id, it->second, format.size * 20 / font->em_square, field.x + cx, by, m, ct,
                     format.color | 0xFF000000u, target);
        }
      }
      // The stars of a password keep the advances of the real text, as the layout measured it.
      cx += drawing::glyph_advance(format, font, real) + format.letter_spacing;
    }
    y += line.ascent + line.descent + line.leading;
  }
}

}  // namespace

void draw_static_text(RenderContext& ctx, std::uint16_t id, const Matrix& m, const RenderColorTransform& ct,
                      const TargetView& target) {
  const flash::AssetLibrary& library = flash::asset_library();
  const swf::StaticTextDefinition* text = library.static_text(id);
  if (text == nullptr || text->records.empty()) return;
  // Scales and skews are 16.16 fixed point and translations are twentieths of a unit: 32768
  // becomes 0.5 and a translation of 200 becomes 10.
  const swf::Matrix& tm = text->matrix;
  const Matrix tt{tm.scale_x / 65536.0,  tm.rotate_skew0 / 65536.0, tm.rotate_skew1 / 65536.0,
                  tm.scale_y / 65536.0,  tm.translate_x / 20.0,     tm.translate_y / 20.0};
  const Matrix placed = flash::matrix_concat(m, tt);
  // These carry over from record to record, since a record holds only what changes. Resetting them
  // inside the loop would lose the font, colour or pen position of the records that follow.
  std::uint16_t font_id = 0;
  std::uint32_t color = 0xFF000000u;
  double x = 0, y = 0, height = 0;
  for (const swf::TextRecord& record : text->records) {
    if (record.font_id) font_id = *record.font_id;
    if (record.color) {
      const swf::TextColor& c = *record.color;
      color = static_cast<std::uint32_t>(c.a) << 24 | static_cast<std::uint32_t>(c.r) << 16 |
              static_cast<std::uint32_t>(c.g) << 8 | c.b;
    }
    if (record.x_offset) x = *record.x_offset / 20.0;
    if (record.y_offset) y = *record.y_offset / 20.0;
    if (record.height) height = *record.height;
    // This test comes after the updates above, so a record without glyphs or with an unknown font
    // still sets the state for later ones.
    const flash::FontRecord* font = library.font_data(font_id);
    if (font == nullptr || record.glyphs.empty()) continue;
    const double s = height / font->em_square;
    for (const swf::GlyphEntry& glyph : record.glyphs) {
      draw_glyph(ctx, font_id, glyph.index, s, x, y, placed, ct, color, target);
      x += glyph.advance / 20.0;
    }
  }
}

void draw_text_field(RenderContext& ctx, const drawing::TextFieldData& field, const Matrix& m,
                     const RenderColorTransform& ct, const TargetView& target) {
  const RectGeometry box{field.x, field.y, field.width, field.height};
  if (field.background) fill_rect(ctx, box, nullptr, field.background_color | 0xFF000000u, m, ct, target);
  if (field.border) {
    // The hole is inset by 1 on each side, leaving a frame 1 unit thick: a 100 by 20 box gets a 98
    // by 18 hole. The units are the field's own, so the frame scales with the matrix.
    const RectGeometry hole{field.x + 1, field.y + 1, field.width - 2, field.height - 2};
    fill_rect(ctx, box, &hole, field.border_color | 0xFF000000u, m, ct, target);
  }
  const double x1 = field.x + field.width, y1 = field.y + field.height;
  if (x1 < field.x || y1 < field.y) return;
  // Only the lines get this narrower clip; the background and border above were drawn under the
  // target's own.
  const PixelBounds clip = meet_clip(device_box(m, field.x, field.y, x1, y1, false), target);
  if (clip.empty()) return;
  draw_text_lines(ctx, field, m, ct, with_clip(target, clip));
}

void render_leaf(RenderContext& ctx, object::AsObject* object, const Matrix& m, const flash::DisplayColorTransform& t,
                 const TargetView& target, bool draw_bitmaps) {
  const flash::DisplayNode& node = flash::display_node_of(object);
  const RenderColorTransform ct = color_transform_to_fixed(t.v);

  if (!abi::is_nullish(node.opaque_background)) {
    // The colour was converted on the game thread; a value the preparation did not see is black.
    const std::uint32_t color =
        (node.prepared_background == node.opaque_background ? node.prepared_background_color : 0) | 0xFF000000u;
    // The rectangle spans the children too, and is filled first so that the content lies over it.
    // Bounds with a minimum above the maximum fill nothing.
    const flash::Bounds b = flash::bounds_with_children(object);
    if (b.min_x <= b.max_x && b.min_y <= b.max_y) {
      fill_rect(ctx, RectGeometry{b.min_x, b.min_y, b.max_x - b.min_x, b.max_y - b.min_y}, nullptr, color, m, ct,
                target);
    }
  }

  switch (node.kind) {
    case flash::kKindShape:
      if (node.character_id) {
        if (const RenderShape* shape = cached_shape_for_character(*node.character_id)) {
          fill_paths(ctx, *shape, m, ct, 0, 0, target);
        }
      }
      break;
    case flash::kKindMorphShape:
      if (node.character_id) {
        if (const SharedShape shape = morph_shape_at(*node.character_id, node.ratio)) {
          fill_paths(ctx, shape, m, ct, 0, 0, target);
        }
      }
      break;
    case flash::kKindStaticText:
      if (node.character_id) draw_static_text(ctx, *node.character_id, m, ct, target);
      break;
    case flash::kKindTextField:
      if (const drawing::TextFieldData* field = drawing::text_field_data_of(node)) {
        // The AssetLibrary's absence is fatal here, as for static text.
        (void)flash::asset_library();
        draw_text_field(ctx, *field, m, ct, target);
      }
      break;
    case flash::kKindBitmap:
      if (draw_bitmaps) draw_bitmap_leaf(ctx, node.bitmap, m, ct, target);
      break;
    default: break;
  }

  // This runs for every kind, including those without a case above, and comes last so that the
  // drawing lies on top of the kind's content.
  if (const SharedShape shape = current_graphics_shape(node.graphics)) fill_paths(ctx, shape, m, ct, 0, 0, target);
}

std::vector<VectorFill> collect_leaf_fills(object::AsObject* object, const Matrix& m, double pixel_scale, bool mask,
                                           const PixelBounds& clip) {
  RenderContext ctx;
  // The list must exist before render_leaf runs, as the return below dereferences it.
  ctx.vector_fills.emplace();
  ctx.pixel_scale = pixel_scale;
  ctx.mask_mode = mask ? 1 : 0;
  ctx.high_quality = 1;
  ctx.interpolate = 0;
  // Only the clip is set here; the target's other members keep their defaults.
  TargetView target;
  target.clip_x0 = clip.x0;
  target.clip_y0 = clip.y0;
  target.clip_x1 = clip.x1;
  target.clip_y1 = clip.y1;
  // The object's colour transform is not asked for: the fills are made under a default one.
  render_leaf(ctx, object, m, flash::DisplayColorTransform{}, target, false);
  return std::move(*ctx.vector_fills);
}

}  // namespace orv::render
