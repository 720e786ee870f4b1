#pragma once

// Writers of font, static-text and edit-text tags from the reader's record types.

#include <cstdint>
#include <vector>

#include "swf/tags_edit_text.h"
#include "swf/tags_font.h"
#include "swf/tags_text.h"

namespace orv::test {

struct FontWriteOptions {
  bool name_zero = false;  // a trailing zero byte after the name, as some producers write
};

// DefineFont2 or DefineFont3 of `font.version`. The offsets are 32-bit with flag_wide_offsets,
// the codes 16-bit with flag_wide_codes (always in DefineFont3); the layout flag follows
// `font.layout`, written with no kerning records.
std::vector<std::uint8_t> define_font_data(const swf::FontDefinition& font, FontWriteOptions options = {});

// DefineText or DefineText2 of `text.version`, with the smallest glyph and advance bit widths
// unless given.
std::vector<std::uint8_t> define_text_data(const swf::StaticTextDefinition& text, int glyph_bits = -1,
                                           int advance_bits = -1);

// DefineEditText. The presence bits of the flag word follow the optional fields; the other bits
// are written as given. A font height is written (0 when unset) with the font or the font class.
std::vector<std::uint8_t> define_edit_text_data(const swf::EditTextDefinition& text);

// The square-glyph font "Sq" of the render tests, DefineFont3 with wide codes: each glyph a filled
// square standing on the baseline, A a full em (1024 units, 20480 in font twips), B half as wide,
// and with `star` also * of 0.4 em. Its pixels are hand-worked boxes at any size.
swf::FontDefinition square_glyph_font(std::uint16_t id, std::uint16_t ascent, std::uint16_t descent,
                                      bool star = false);

// A static text of 64 x 48 units in that font: "AB" in opaque red at size 10 (200 twips) from
// x 2 on the baseline 20, so glyph A covers the box x 2..12 and B x 14..19, both over y 10..20,
// every edge on a whole pixel. Tests add records after it.
swf::StaticTextDefinition square_glyph_text(std::uint16_t id, std::uint16_t font_id);

}  // namespace orv::test
