#pragma once

// Encoded display-list tags for timeline fixtures, and loading a written SWF as the library.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/flash/asset_library.h"
#include "support/shape_writer.h"
#include "support/swf_writer.h"
#include "support/text_writer.h"
#include "swf/swf_file.h"
#include "swf/tag.h"

namespace orv::flash::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes show_frame() { return test::tag_bytes(swf::tag_code::show_frame, {}); }
inline Bytes place2(const test::PlaceSpec& place) {
  return test::tag_bytes(swf::tag_code::place_object2, test::place_object_data(swf::tag_code::place_object2, place));
}
inline Bytes place3(const test::PlaceSpec& place) {
  return test::tag_bytes(swf::tag_code::place_object3, test::place_object_data(swf::tag_code::place_object3, place));
}
inline Bytes remove2(std::uint16_t depth) {
  return test::tag_bytes(swf::tag_code::remove_object2,
                         Bytes{static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(depth >> 8)});
}
inline Bytes label(std::string_view name) {
  return test::tag_bytes(swf::tag_code::frame_label, test::frame_label_data(name));
}

// DefineShape data of a shape without styles or edges.
inline Bytes empty_shape(std::uint16_t id) {
  swf::ShapeDefinition shape;
  shape.id = id;
  return test::define_shape_data(shape);
}

// DefineFont2 or DefineFont3 data: one empty outline per code, a layout when advances are given.
inline Bytes font_tag(std::uint16_t id, std::uint8_t version, std::string_view name, std::vector<std::uint16_t> codes,
                      std::optional<std::vector<std::int16_t>> advances = std::nullopt, std::uint16_t ascent = 0,
                      std::uint16_t descent = 0, std::uint8_t flags = 0) {
  swf::FontDefinition font;
  font.id = id;
  font.version = version;
  font.flags = static_cast<std::uint8_t>(flags | (version == 3 ? swf::FontDefinition::flag_wide_codes : 0));
  font.name = name;
  font.glyphs.resize(codes.size());
  font.codes = std::move(codes);
  if (advances) font.layout = swf::FontLayout{ascent, descent, 0, *advances, std::vector<swf::Rect>(advances->size())};
  return test::define_font_data(font);
}

// DefineText data: one record per entry, each naming its font or not, with its glyph indices.
struct TextRun {
  std::optional<std::uint16_t> font_id;
  std::vector<std::uint32_t> glyphs;
};
inline Bytes text_tag(std::uint16_t id, const std::vector<TextRun>& runs) {
  swf::StaticTextDefinition text;
  text.id = id;
  for (const TextRun& run : runs) {
    swf::TextRecord& r = text.records.emplace_back();
    r.font_id = run.font_id;
    if (run.font_id) r.height = 240;
    for (std::uint32_t g : run.glyphs) r.glyphs.push_back({g, 100});
  }
  return test::define_text_data(text);
}

inline Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline test::PlaceSpec place_at(std::uint16_t depth, std::uint16_t id) {
  test::PlaceSpec s;
  s.depth = depth;
  s.character_id = id;
  return s;
}
inline test::PlaceSpec modify_at(std::uint16_t depth) {
  test::PlaceSpec s;
  s.depth = depth;
  s.move = true;
  return s;
}

inline swf::SwfFile parse_swf(const test::SwfWriter& w) {
  auto file = swf::read_swf(w.bytes(test::SwfContainer::fws));
  EXPECT_TRUE(file) << file.error().message;
  return std::move(*file);
}

// Loads the SWF as the library; the parsed file is kept for the rest of the process.
inline const AssetLibrary& load_library(const test::SwfWriter& w) {
  static auto* files = new std::vector<std::unique_ptr<swf::SwfFile>>();
  files->push_back(std::make_unique<swf::SwfFile>(parse_swf(w)));
  auto loaded = load_asset_library(*files->back());
  EXPECT_TRUE(loaded) << loaded.error();
  return asset_library();
}

}  // namespace orv::flash::testing
