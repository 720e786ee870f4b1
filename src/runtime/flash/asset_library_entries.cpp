/*
 * Turns one definition tag into a LibraryEntry: the tag code picks a parser, and the result is
 * stored with its kind and character id. Records that go into the variant as parsed pass through
 * entry_of; sprites, bitmaps and binary data are put together in their own cases. Error texts are
 * handed on unchanged, and build_asset_library adds the tag's code and offset.
 */
#include "runtime/flash/asset_library_entries.h"

#include <utility>

#include "runtime/flash/image_size.h"
#include "swf/tags_timeline.h"

namespace orv::flash {

namespace {

namespace t = swf::tag_code;

// Wraps a parser's result, or hands on its error. The id is copied out before the record is moved
// into the variant, so Record needs an id member and must be convertible to the variant.
template <typename Record>
std::expected<std::optional<LibraryEntry>, std::string> entry_of(LibraryEntryKind kind,
                                                                 std::expected<Record, std::string> record) {
  if (!record) return std::unexpected(std::move(record.error()));
  LibraryEntry e;
  e.kind = kind;
  e.id = record->id;
  e.record = std::move(*record);
  return e;
}

LibraryBitmap jpeg_bitmap(swf::JpegBitmap jpeg) {
  const ImageSize size = image_size(jpeg.image);
  return {.record = jpeg, .width = size.width, .height = size.height};
}

}  // namespace

// Keep these codes in step with the cases of read_library_entry: build_asset_library counts with
// this function to reserve its map, so a code missing here could make the map grow while it is
// being filled.
bool defines_library_entry(std::uint16_t code) {
  switch (code) {
    case t::define_shape:
    case t::define_shape2:
    case t::define_shape3:
    case t::define_shape4:
    case t::define_morph_shape:
    case t::define_morph_shape2:
    case t::define_sprite:
    case t::define_bits:
    case t::define_bits_jpeg2:
    case t::define_bits_jpeg3:
    case t::define_bits_lossless:
    case t::define_bits_lossless2:
    case t::define_edit_text:
    case t::define_text:
    case t::define_text2:
    case t::define_font2:
    case t::define_font3:
    case t::define_sound:
    case t::define_binary_data:
      return true;
    default:
      return false;
  }
}

std::expected<std::optional<LibraryEntry>, std::string> read_library_entry(const swf::SwfFile& swf, const swf::Tag& tag,
                                                                           TimelineBudget& budget) {
  using K = LibraryEntryKind;
  const auto data = swf.tag_data(tag);
  const std::uint16_t code = tag.code;
  switch (code) {
    case t::define_shape:
    case t::define_shape2:
    case t::define_shape3:
    case t::define_shape4:
      return entry_of(K::shape, swf::parse_define_shape(code, data));
    case t::define_morph_shape:
    case t::define_morph_shape2:
      return entry_of(K::morph_shape, swf::parse_define_morph_shape(code, data));
    case t::define_sprite: {
      // Takes the whole file's data, not this tag's bytes, because the sprite is read in place.
      // Its frames draw on the caller's shared budget.
      auto timeline = build_sprite_timeline(swf.data, tag, swf.header.version, budget);
      if (!timeline) return std::unexpected(std::move(timeline.error()));
      LibraryEntry e;
      e.kind = K::sprite;
      // The id is little-endian: bytes 0x34 0x12 give 0x1234. This must stay after the error
      // check, which is what vouches for the two bytes being there.
      e.id = static_cast<std::uint16_t>(data[0] | data[1] << 8);  // the timeline read the header
      // Held by pointer, so the Timeline keeps its address when the entry is moved into the
      // library's map.
      e.record = std::make_unique<Timeline>(std::move(*timeline));
      return e;
    }
    case t::define_bits:
    case t::define_bits_jpeg2:
    case t::define_bits_jpeg3: {
      auto jpeg = swf::parse_define_bits_jpeg(code, data);
      if (!jpeg) return std::unexpected(std::move(jpeg.error()));
      LibraryEntry e{.kind = K::bitmap, .id = jpeg->id, .record = jpeg_bitmap(*jpeg)};
      return e;
    }
    case t::define_bits_lossless:
    case t::define_bits_lossless2: {
      auto lossless = swf::parse_define_bits_lossless(code, data);
      if (!lossless) return std::unexpected(std::move(lossless.error()));
      LibraryEntry e{.kind = K::bitmap,
                     .id = lossless->id,
                     .record = LibraryBitmap{.record = *lossless, .width = lossless->width, .height = lossless->height}};
      return e;
    }
    case t::define_edit_text:
      return entry_of(K::edit_text, swf::parse_define_edit_text(data));
    case t::define_text:
    case t::define_text2:
      return entry_of(K::static_text, swf::parse_define_text(code, data));
    case t::define_font2:
    case t::define_font3:
      return entry_of(K::font, swf::parse_define_font(code, data));
    case t::define_sound:
      return entry_of(K::sound, swf::parse_define_sound(data));
    case t::define_binary_data: {
      // The entry records the id and kind but none of the tag's payload.
      auto id = swf::parse_character_id(data);
      if (!id) return std::unexpected(std::move(id.error()));
      LibraryEntry e{.kind = K::binary_data, .id = *id, .record = std::monostate{}};
      return e;
    }
    default:
      // No value is not an error: build_asset_library then tries the tag in its own switch.
      return std::nullopt;
  }
}

}  // namespace orv::flash
