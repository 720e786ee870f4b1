/*
 * Decodes the three place tags into one PlaceObjectTag, and the filter lists that PlaceObject3 can
 * carry. PlaceObject has a fixed layout and returns early; the other two share one path in which
 * flag bits announce the fields in stored order. A filter list has no byte length, so each filter
 * must be consumed exactly for the next one, and the blend, cache and visible bytes after the
 * list, to be found.
 */
#include "swf/tags_place_object.h"

#include <bit>

#include "swf/byte_reader.h"
#include "swf/tag.h"
#include "swf/text.h"

namespace orv::swf {

namespace {

// The declarators are evaluated left to right, which keeps the stored byte order: 11 22 33 44 in
// hex gives 0x11223344.
std::uint32_t rgba(ByteReader& r) {
  std::uint32_t red = r.u8(), green = r.u8(), blue = r.u8(), alpha = r.u8();
  return red << 24 | green << 16 | blue << 8 | alpha;
}

// Keeps the raw 16.16 bits: 0x00018000 stands for 1.5.
std::int32_t fixed16(ByteReader& r) { return static_cast<std::int32_t>(r.u32()); }
// Keeps the raw 8.8 bits: 0x0180 stands for 1.5.
std::int16_t fixed8(ByteReader& r) { return static_cast<std::int16_t>(r.u16()); }
// Reinterprets the bits without converting the number: 0x3F800000 gives 1.0.
float float32(ByteReader& r) { return std::bit_cast<float>(r.u32()); }

// Reads the fields of a filter record after its kind byte.
void read_filter(ByteReader& r, SwfFilter& f) {
  // Needs no default: parse_filter_list rejects kinds above gradient_bevel before calling, and
  // every kind up to it has a case.
  switch (f.kind) {
    case SwfFilter::drop_shadow:
      f.color = rgba(r);
      f.blur_x = fixed16(r);
      f.blur_y = fixed16(r);
      f.angle = fixed16(r);
      f.distance = fixed16(r);
      f.strength = fixed8(r);
      f.flags = r.u8();
      break;
    case SwfFilter::blur:
      f.blur_x = fixed16(r);
      f.blur_y = fixed16(r);
      f.flags = r.u8();
      break;
    case SwfFilter::glow:
      f.color = rgba(r);
      f.blur_x = fixed16(r);
      f.blur_y = fixed16(r);
      f.strength = fixed8(r);
      f.flags = r.u8();
      break;
    case SwfFilter::bevel:
      f.color = rgba(r);
      f.second_color = rgba(r);
      f.blur_x = fixed16(r);
      f.blur_y = fixed16(r);
      f.angle = fixed16(r);
      f.distance = fixed16(r);
      f.strength = fixed8(r);
      f.flags = r.u8();
      break;
    case SwfFilter::gradient_glow:
    case SwfFilter::gradient_bevel: {
      // Only the length matters: colours and ratios, then the common fields.
      std::size_t colors = r.u8();
      // Four colour bytes and one ratio byte per entry, so 3 colours skip 15 bytes.
      r.skip(colors * 5);
      f.blur_x = fixed16(r);
      f.blur_y = fixed16(r);
      f.angle = fixed16(r);
      f.distance = fixed16(r);
      f.strength = fixed8(r);
      f.flags = r.u8();
      break;
    }
    case SwfFilter::convolution: {
      std::size_t cols = r.u8(), rows = r.u8();
      // A 3 by 3 matrix skips 8 + 36 + 4 + 1 = 49 bytes.
      r.skip(8 + cols * rows * 4 + 4 + 1);  // divisor, bias, matrix, default colour, flags
      break;
    }
    case SwfFilter::color_matrix:
      // Twenty floats, 80 bytes.
      for (float& v : f.matrix) v = float32(r);
      break;
  }
}

}  // namespace

std::expected<std::vector<SwfFilter>, std::string> parse_filter_list(ByteReader& r) {
  std::uint8_t count = r.u8();
  if (!r.ok()) return std::unexpected("filter list: truncated count");
  std::vector<SwfFilter> filters;
  // The count is a single byte, so this reserves at most 255 filters.
  filters.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    SwfFilter f;
    f.kind = r.u8();
    // The length of an unknown kind is not known, so nothing after it could be located and the
    // whole list fails.
    if (f.kind > SwfFilter::gradient_bevel) return std::unexpected(concat("filter list: unknown filter kind ", f.kind));
    read_filter(r, f);
    if (!r.ok()) return std::unexpected(concat("filter list: filter ", i, " of ", count, " truncated"));
    filters.push_back(f);
  }
  return filters;
}

std::expected<void, std::string> parse_place_object(std::uint16_t code, std::span<const std::uint8_t> data,
                                                   PlaceObjectTag& tag) {
  // Each field reset on its own: clearing the whole tag at once costs more than the parse.
  tag.action = PlaceAction::place;
  // The caller may reuse the tag, so a field added to PlaceObjectTag needs its own reset here;
  // otherwise a value from the previous tag would remain.
  tag.depth = 0;
  tag.character_id.reset();
  tag.matrix.reset();
  tag.color_transform.reset();
  tag.ratio.reset();
  tag.name.reset();
  tag.clip_depth.reset();
  tag.filters.reset();
  tag.blend_mode.reset();
  tag.cache_as_bitmap.reset();
  tag.visible.reset();
  std::expected<void, std::string> result;
  ByteReader r(data);
  // PlaceObject has no flags: id, depth and matrix are required, and any bytes left after them are
  // taken as a colour transform without alpha.
  if (code == tag_code::place_object) {
    tag.character_id = r.u16();
    tag.depth = r.u16();
    BitReader bits(r);
    bits.matrix(tag.matrix.emplace());
    if (!r.ok()) {
      result = std::unexpected("PlaceObject tag: truncated");
    } else if (!r.at_end()) {
      tag.color_transform = bits.cxform(false);
      if (!r.ok()) result = std::unexpected("PlaceObject tag: truncated colour transform");
    }
    return result;
  }

  const char* what = code == tag_code::place_object3 ? "PlaceObject3 tag: " : "PlaceObject2 tag: ";
  const std::uint8_t flags = r.u8();
  // Zero for PlaceObject2, which turns off every PlaceObject3 field below without a separate path.
  const std::uint8_t flags3 = code == tag_code::place_object3 ? r.u8() : 0;
  tag.depth = r.u16();
  if (!r.ok()) {
    result = std::unexpected(concat(what, "truncated flags or depth"));
    return result;
  }

  const bool has_clip_depth = flags & 0x40, has_name = flags & 0x20, has_ratio = flags & 0x10;
  const bool has_cxform = flags & 0x08, has_matrix = flags & 0x04, has_character = flags & 0x02;
  const bool move = flags & 0x01;
  const bool has_visible = flags3 & 0x20, has_image = flags3 & 0x10, has_class_name = flags3 & 0x08;
  const bool has_cache = flags3 & 0x04, has_blend = flags3 & 0x02, has_filters = flags3 & 0x01;

  // The move bit matters only with a character: flags 0x03 replace, 0x02 places, and without 0x02
  // the tag modifies.
  tag.action = has_character ? (move ? PlaceAction::replace : PlaceAction::place) : PlaceAction::modify;
  // The string is dropped, but it has to be read so that the character id is found after it.
  if (has_class_name || (has_image && has_character)) r.c_string();
  if (has_character) tag.character_id = r.u16();
  BitReader bits(r);
  if (has_matrix) bits.matrix(tag.matrix.emplace());
  if (has_cxform) tag.color_transform = bits.cxform(true);
  if (has_ratio) tag.ratio = r.u16();
  if (has_name) tag.name = r.c_string();
  if (has_clip_depth) tag.clip_depth = r.u16();
  // Checked before the filter list, so that a truncation in the fields above is not reported as a
  // filter error.
  if (!r.ok()) {
    result = std::unexpected(concat(what, "truncated"));
    return result;
  }
  if (has_filters) {
    auto filters = parse_filter_list(r);
    if (!filters) {
      result = std::unexpected(concat(what, filters.error()));
      return result;
    }
    tag.filters = std::move(*filters);
  }
  if (has_blend) tag.blend_mode = r.u8();
  // Any nonzero byte counts as true.
  if (has_cache) tag.cache_as_bitmap = r.u8() != 0;
  if (has_visible) tag.visible = r.u8() != 0;
  // Parsing ends here; a background colour or clip actions would follow and are left unread.
  if (!r.ok()) result = std::unexpected(concat(what, "truncated"));
  return result;
}

std::expected<PlaceObjectTag, std::string> parse_place_object(std::uint16_t code, std::span<const std::uint8_t> data) {
  std::expected<PlaceObjectTag, std::string> result{std::in_place};
  // Parses straight into the tag inside `result`, which saves a move. On error the message
  // replaces that tag, so partly read fields are lost here, unlike in the overload above.
  if (auto parsed = parse_place_object(code, data, *result); !parsed) result = std::unexpected(std::move(parsed.error()));
  return result;
}

}  // namespace orv::swf
