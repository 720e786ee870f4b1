#pragma once

// Text layout: a field's text broken into lines at CRs and, with word wrap, at the last space
// that fits, measured with the embedded fonts' metrics (or the fallback ones), and the box
// resized for automatic sizing. Lazy: the lines are rebuilt only when marked for renewal. The
// renderers measure glyphs with the same font choice and advances (lookup_font and
// glyph_advance only read, from any thread, once the library's fonts are prepared); everything
// else here runs on the game thread.

#include <cstdint>
#include <span>

#include "runtime/drawing/text_field_data.h"
#include "runtime/flash/asset_library.h"

namespace orv::drawing {

// Where the layout finds embedded fonts: the font entries in definition order and the font
// record of an entry's character id. The default reads the AssetLibrary (no fonts before it is
// loaded); tests serve their own.
struct TextFontSource {
  std::span<const flash::FontListing> (*entries)() = nullptr;
  const flash::FontRecord* (*record)(std::uint16_t id) = nullptr;
};
// Installs a source (both null: back to the AssetLibrary) and drops what was measured with the
// previous one.
void set_text_font_source(TextFontSource source);

// The entries of the installed source.
std::span<const flash::FontListing> text_font_entries();

// The font for a format: the first entry of that name with the same bold and italic, else the
// first of that name, else the first entry; null when there are no entries or no record.
const flash::FontRecord* lookup_font(const CharFormat& f);

// The advance of code unit c in format f drawn with font (which may be null), letter spacing
// not included: the glyph's advance × size / em, or size × 0.5 without a glyph.
double glyph_advance(const CharFormat& f, const flash::FontRecord* font, char16_t c);

// Rebuilds the lines when layout_dirty is set, and clears it.
void layout_text(TextFieldData& d);

// The largest line width (NaN ignored, 0 without lines) and the sum of the lines' ascents and
// descents plus every leading but the last.
double text_width(const TextFieldData& d);
double text_height(const TextFieldData& d);

// With automatic sizing on: lays out, then fits the box to the text (4 pixels of gutter),
// moving x for centre and right alignment without word wrap. Marks the layout for renewal and
// keeps the version.
void apply_auto_size(TextFieldData& d);

}  // namespace orv::drawing
