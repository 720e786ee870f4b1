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

}  // namespace orv::test
