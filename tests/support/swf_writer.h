#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orv::test {

enum class SwfContainer { fws, cws, zws };

// Builds SWF files for tests: any container, any tags, exact bytes. Independent of the
// reader so the two check each other.
class SwfWriter {
 public:
  std::uint8_t version = 14;
  std::int32_t x_min = 0, x_max = 800 * 20, y_min = 0, y_max = 600 * 20;  // twips
  std::uint16_t frame_rate = 30 << 8;                                      // 8.8
  std::uint16_t frame_count = 1;

  // Appends a tag; a long header is used when the data needs it or `long_header` is set.
  SwfWriter& tag(std::uint16_t code, std::span<const std::uint8_t> data, bool long_header = false);
  // Appends raw bytes after the tags (for malformed files).
  SwfWriter& raw(std::span<const std::uint8_t> bytes);

  // The uncompressed body: frame header and tags, without the 8-byte file header.
  std::vector<std::uint8_t> body() const { return body_with_header(); }
  // The whole file. The header's length field is the real uncompressed length unless
  // `declared_length` overrides it.
  std::vector<std::uint8_t> bytes(SwfContainer container, std::int64_t declared_length = -1) const;

 private:
  std::vector<std::uint8_t> body_with_header() const;
  std::vector<std::uint8_t> tags_;
};

// Tag data builders.
std::vector<std::uint8_t> do_abc_data(std::uint32_t flags, std::string_view name, std::span<const std::uint8_t> abc);
std::vector<std::uint8_t> symbol_class_data(const std::vector<std::pair<std::uint16_t, std::string_view>>& links);

// A tag with its header, for the tag lists inside DefineSprite.
std::vector<std::uint8_t> tag_bytes(std::uint16_t code, std::span<const std::uint8_t> data);

// PlaceObject2 (26) or PlaceObject3 (70); a field is written when it is set. The matrix is
// scale x, scale y, rotate-skew 0 and 1 (16.16), translate x and y (twips); the colour
// transform's multipliers are 8.8 and it is written with alpha terms. `filters` is a whole
// filter list (count byte and records) as raw bytes.
struct PlaceSpec {
  std::uint16_t depth = 1;
  std::optional<std::uint16_t> character_id;
  bool move = false;
  std::optional<std::array<std::int32_t, 6>> matrix;
  std::optional<std::array<std::int32_t, 8>> color_transform;
  std::optional<std::uint16_t> ratio;
  std::optional<std::string_view> name;
  std::optional<std::uint16_t> clip_depth;
  std::optional<std::vector<std::uint8_t>> filters;
  std::optional<std::uint8_t> blend_mode;
  std::optional<std::uint8_t> cache_as_bitmap;
  std::optional<std::uint8_t> visible;
};
std::vector<std::uint8_t> place_object_data(std::uint16_t code, const PlaceSpec& place);
// PlaceObject (4): character, depth, matrix, and an optional colour transform without alpha.
std::vector<std::uint8_t> place_object1_data(std::uint16_t character_id, std::uint16_t depth,
                                             const std::array<std::int32_t, 6>& matrix,
                                             const std::optional<std::array<std::int32_t, 6>>& color_transform = {});
std::vector<std::uint8_t> frame_label_data(std::string_view name);
// DefineSprite (39) around an already encoded tag list (End is appended).
std::vector<std::uint8_t> define_sprite_data(std::uint16_t id, std::uint16_t frame_count, std::span<const std::uint8_t> tags);
// DefineSceneAndFrameLabelData (86): {zero-based frame, name} scenes and labels.
std::vector<std::uint8_t> scene_label_data(const std::vector<std::pair<std::uint32_t, std::string_view>>& scenes,
                                           const std::vector<std::pair<std::uint32_t, std::string_view>>& labels);

// Raw compressors, for hand-made containers.
std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> data);
// Raw LZMA1 stream (with end marker) and its 5 property bytes.
std::vector<std::uint8_t> lzma_compress(std::span<const std::uint8_t> data, std::uint8_t (&props)[5]);

}  // namespace orv::test
