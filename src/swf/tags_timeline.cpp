/*
 * Decodes the bodies of timeline tags into plain values. Most parsers see only their own tag's
 * bytes, but a sprite holds a nested tag list, so its parser gets the whole file and hands
 * parse_tag_list a range within it. Names are returned as string_view, which owns no bytes.
 */
#include "swf/tags_timeline.h"

#include "swf/byte_reader.h"
#include "swf/text.h"

namespace orv::swf {

std::expected<std::uint16_t, std::string> parse_remove_object(std::uint16_t code, std::span<const std::uint8_t> data) {
  ByteReader r(data);
  // In this form a character id precedes the depth; it is read only to step over it.
  if (code == tag_code::remove_object) r.u16();
  std::uint16_t depth = r.u16();
  if (!r.ok()) return std::unexpected(code == tag_code::remove_object ? "RemoveObject tag: truncated" : "RemoveObject2 tag: truncated");
  return depth;
}

std::expected<std::string_view, std::string> parse_frame_label(std::span<const std::uint8_t> data) {
  ByteReader r(data);
  std::string_view name = r.c_string();
  if (!r.ok()) return std::unexpected("FrameLabel tag: name without its terminating zero");
  return name;
}

std::expected<DefineSpriteTag, std::string> parse_define_sprite(std::span<const std::uint8_t> file, const Tag& tag) {
  // The offset is checked first so that the subtraction cannot wrap, and comparing with the
  // remainder avoids a sum that could overflow.
  if (tag.offset > file.size() || tag.length > file.size() - tag.offset)
    return std::unexpected("DefineSprite tag: outside the file");
  ByteReader r(file.subspan(tag.offset, tag.length));
  DefineSpriteTag sprite;
  sprite.sprite_id = r.u16();
  sprite.frame_count = r.u16();
  if (!r.ok()) return std::unexpected("DefineSprite tag: truncated header");
  // The list starts 4 bytes in, after the two 16-bit header fields. Both bounds are positions in
  // the file, not in the tag.
  auto tags = parse_tag_list(file, tag.offset + 4, std::size_t{tag.offset} + tag.length);
  if (!tags) return std::unexpected(concat("DefineSprite ", sprite.sprite_id, ": ", tags.error()));
  sprite.tags = std::move(*tags);
  return sprite;
}

namespace {

// A count, then {frame, name} pairs.
bool read_entries(ByteReader& r, std::vector<SceneLabelData::Entry>& out) {
  std::uint32_t count = r.var_u32();
  if (!r.ok()) return false;
  // Each entry takes at least two bytes, so a count the data cannot hold reserves nothing big.
  if (count <= r.remaining() / 2) out.reserve(count);
  // A count larger than the data can hold ends the loop at the first failed read.
  for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
    SceneLabelData::Entry e;
    e.frame = r.var_u32();
    e.name = r.c_string();
    // An entry cut short is not kept.
    if (r.ok()) out.push_back(e);
  }
  return r.ok();
}

}  // namespace

std::expected<SceneLabelData, std::string> parse_scene_and_frame_label_data(std::span<const std::uint8_t> data) {
  ByteReader r(data);
  SceneLabelData d;
  if (!read_entries(r, d.scenes)) return std::unexpected("DefineSceneAndFrameLabelData tag: truncated scenes");
  if (!read_entries(r, d.labels)) return std::unexpected("DefineSceneAndFrameLabelData tag: truncated frame labels");
  return d;
}

std::expected<std::uint16_t, std::string> parse_character_id(std::span<const std::uint8_t> data) {
  ByteReader r(data);
  std::uint16_t id = r.u16();
  if (!r.ok()) return std::unexpected("definition tag: truncated character id");
  return id;
}

}  // namespace orv::swf
