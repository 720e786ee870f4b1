#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "swf/tag.h"

namespace orv::swf {

// RemoveObject (5: character id and depth) and RemoveObject2 (28: depth); the depth is what counts.
std::expected<std::uint16_t, std::string> parse_remove_object(std::uint16_t code, std::span<const std::uint8_t> data);

// FrameLabel (43): the label's raw bytes; a trailing named-anchor byte is ignored.
std::expected<std::string_view, std::string> parse_frame_label(std::span<const std::uint8_t> data);

// DefineSprite (39): its id, declared frame count and own tag list. `tag` is the sprite's tag
// within `file`, the data its offsets refer to; the sprite's tags refer to `file` too.
struct DefineSpriteTag {
  std::uint16_t sprite_id = 0;
  std::uint16_t frame_count = 0;
  std::vector<Tag> tags;
};
std::expected<DefineSpriteTag, std::string> parse_define_sprite(std::span<const std::uint8_t> file, const Tag& tag);

// DefineSceneAndFrameLabelData (86): zero-based frame offsets and raw names.
struct SceneLabelData {
  struct Entry {
    std::uint32_t frame = 0;
    std::string_view name;
  };
  std::vector<Entry> scenes;
  std::vector<Entry> labels;
};
std::expected<SceneLabelData, std::string> parse_scene_and_frame_label_data(std::span<const std::uint8_t> data);

// The character id that opens every definition tag.
std::expected<std::uint16_t, std::string> parse_character_id(std::span<const std::uint8_t> data);

}  // namespace orv::swf
