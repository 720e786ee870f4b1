/*
 * Rebuilds the characters of a static text by looking up each glyph index in the code table of the
 * font in force, and hands the result to script as a string.
 */
#include "runtime/flash/static_text.h"

#include "runtime/flash/display_node.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/strings.h"

namespace orv::flash {

std::u16string static_text_characters(const AssetLibrary& library, std::optional<std::uint16_t> id) {
  std::u16string out;
  const swf::StaticTextDefinition* text = id ? library.static_text(*id) : nullptr;
  if (text == nullptr) return out;
  // Records before the first that names a font are skipped; later ones keep the current font.
  std::optional<std::uint16_t> current;
  for (const swf::TextRecord& record : text->records) {
    if (record.font_id) current = record.font_id;
    if (!current) continue;
    const swf::FontDefinition* font = library.font(*current);
    // An unknown font drops this record's glyphs but stays current, so later records without a
    // font id are dropped as well.
    if (font == nullptr) continue;
    for (const swf::GlyphEntry& glyph : record.glyphs) {
      // An index past the code table is left out, not replaced, so the text can be shorter than
      // the glyph list.
      if (glyph.index >= font->codes.size()) continue;
      const std::uint16_t unit = font->codes[glyph.index];
      if (unit >= 0xD800 && unit <= 0xDFFF) continue;  // a lone surrogate half is no character
      out.push_back(static_cast<char16_t>(unit));
    }
  }
  return out;
}

abi::NativeResult static_text_get_text(abi::Value receiver, const abi::Value*, std::uint64_t) {
  const DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return object::native_threw();
  std::u16string text;
  // Without a loaded library the text is empty rather than an error.
  if (asset_library_loaded()) text = static_text_characters(asset_library(), node->character_id);
  return object::native_value(object::string_value(object::new_string_utf16(text)));
}

}  // namespace orv::flash
