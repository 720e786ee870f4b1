#include "runtime/flash/asset_library.h"

namespace orv::flash {

namespace {

FontRecord font_record(const swf::FontDefinition& font) {
  FontRecord r;
  r.id = font.id;
  r.em_square = font.version == 3 ? 20480 : 1024;
  r.ascent = font.layout ? font.layout->ascent : 0.9 * r.em_square;
  r.descent = font.layout ? font.layout->descent : 0.2 * r.em_square;
  // Without a layout every glyph still has an advance: text drawing reads one per glyph.
  const std::size_t glyphs = font.codes.size();
  r.advances.assign(glyphs, 0.0);
  if (font.layout) {
    for (std::size_t i = 0; i < glyphs && i < font.layout->advances.size(); ++i) r.advances[i] = font.layout->advances[i];
  }
  r.glyph_of_code.reserve(glyphs);
  for (std::size_t i = 0; i < glyphs; ++i) r.glyph_of_code.try_emplace(font.codes[i], static_cast<std::uint32_t>(i));
  return r;
}

}  // namespace

void AssetLibrary::prepare_all_fonts() const {
  // Renderer workers read the records without a lock, so all are built before the first read.
  std::call_once(fonts_once_, [this] {
    // A body that threw runs again on the next call: it starts from no records, not from its
    // partial list.
    font_records_.clear();
    for (const LibraryEntry* e : entries_by_id) {
      if (const auto* font = std::get_if<swf::FontDefinition>(&e->record)) font_records_.push_back(font_record(*font));
    }
    // Indexed once the list stops growing, so the pointers stay valid. Slots: at least four per
    // font, and at least 8.
    unsigned bits = 3;
    while ((std::size_t{1} << bits) < 4 * font_records_.size()) ++bits;
    font_shift_ = 32 - bits;
    font_slots_.assign(std::size_t{1} << bits, FontSlot{});
    const std::size_t mask = font_slots_.size() - 1;
    for (const FontRecord& r : font_records_) {
      std::size_t i = font_slot_of(r.id);
      while (font_slots_[i].record != nullptr) i = (i + 1) & mask;
      font_slots_[i] = {r.id, &r};
    }
    fonts_ready_.store(true, std::memory_order_release);
  });
}

const FontRecord* font_data(std::uint16_t id) { return asset_library().font_data(id); }

void prepare_all_fonts() { asset_library().prepare_all_fonts(); }

}  // namespace orv::flash
