#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "swf/bit_reader.h"

namespace orv::swf {

// One surface filter of a PlaceObject3 filter list, fields as stored: 16.16 values and
// 8.8 strengths as raw integers, colours as 0xRRGGBBAA.
struct SwfFilter {
  enum Kind : std::uint8_t {
    drop_shadow = 0,
    blur = 1,
    glow = 2,
    bevel = 3,
    gradient_glow = 4,
    convolution = 5,
    color_matrix = 6,
    gradient_bevel = 7,
  };
  std::uint8_t kind = blur;
  std::uint32_t color = 0;         // drop shadow, glow; the bevel's shadow colour
  std::uint32_t second_color = 0;  // the bevel's highlight colour
  std::int32_t blur_x = 0;
  std::int32_t blur_y = 0;
  std::int32_t angle = 0;     // radians, 16.16
  std::int32_t distance = 0;  // 16.16
  std::int16_t strength = 0;  // 8.8
  std::uint8_t flags = 0;     // the trailing flag byte (for blur: passes << 3)
  float matrix[20] = {};      // colour matrix
  bool operator==(const SwfFilter&) const = default;
};

// What a place tag does at its depth.
enum class PlaceAction : std::uint8_t { place, replace, modify };

// PlaceObject (4), PlaceObject2 (26) and PlaceObject3 (70); a field is set only when the tag
// carries it. Clip actions, the class name and the background colour are read past.
struct PlaceObjectTag {
  PlaceAction action = PlaceAction::place;
  std::uint16_t depth = 0;
  std::optional<std::uint16_t> character_id;
  std::optional<Matrix> matrix;
  std::optional<ColorTransform> color_transform;
  std::optional<std::uint16_t> ratio;
  std::optional<std::string_view> name;  // raw bytes
  std::optional<std::uint16_t> clip_depth;
  std::optional<std::vector<SwfFilter>> filters;
  std::optional<std::uint8_t> blend_mode;  // the SWF blend value
  std::optional<bool> cache_as_bitmap;
  std::optional<bool> visible;
};

// `code` is the tag's code (4, 26 or 70).
std::expected<PlaceObjectTag, std::string> parse_place_object(std::uint16_t code, std::span<const std::uint8_t> data);
// The same into a tag the caller keeps from one call to the next (every field is set or reset),
// for readers of many tags in a row. After an error the tag holds what was read before it.
std::expected<void, std::string> parse_place_object(std::uint16_t code, std::span<const std::uint8_t> data,
                                                   PlaceObjectTag& tag);

// A filter list: a count byte and that many filter records.
std::expected<std::vector<SwfFilter>, std::string> parse_filter_list(ByteReader& r);

}  // namespace orv::swf
