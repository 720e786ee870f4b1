// The display-list tag records of timelines (place, remove, label, sprite, scenes) and the
// definition records (shapes, morph shapes, fonts, texts, bitmaps, sounds) over arbitrary bytes.
// An uncompressed SWF ("FWS") has each of its tags read by its own record's parser; any other
// input is one record whose parser the first byte picks.
#include <cstddef>
#include <cstdint>
#include <span>

#include "swf/swf_file.h"
#include "swf/tag.h"
#include "swf/tags_bitmap.h"
#include "swf/tags_edit_text.h"
#include "swf/tags_font.h"
#include "swf/tags_morph_shape.h"
#include "swf/tags_place_object.h"
#include "swf/tags_shape.h"
#include "swf/tags_sound.h"
#include "swf/tags_text.h"
#include "swf/tags_timeline.h"

namespace {

using namespace orv::swf;

// `file` is what sprite tags refer into.
void parse_tag(std::uint16_t code, std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> file, const Tag& tag) {
  // Parse results are discarded: the target only exercises the parsers, and a rejected record is
  // as good an outcome as an accepted one. Parsers that serve several versions of a record also
  // get `code`. Codes without a case are skipped, so a SWF may hold other tags.
  switch (code) {
    case tag_code::place_object:
    case tag_code::place_object2:
    case tag_code::place_object3: (void)parse_place_object(code, bytes); break;
    case tag_code::remove_object:
    case tag_code::remove_object2: (void)parse_remove_object(code, bytes); break;
    case tag_code::frame_label: (void)parse_frame_label(bytes); break;
    case tag_code::define_scene_and_frame_label_data: (void)parse_scene_and_frame_label_data(bytes); break;
    // The sprite parser takes the enclosing bytes and the tag instead of the record's own span, so
    // `file` and `tag` must belong together.
    case tag_code::define_sprite: (void)parse_define_sprite(file, tag); break;
    case tag_code::define_shape:
    case tag_code::define_shape2:
    case tag_code::define_shape3:
    case tag_code::define_shape4: (void)parse_define_shape(code, bytes); break;
    case tag_code::define_morph_shape:
    case tag_code::define_morph_shape2: (void)parse_define_morph_shape(code, bytes); break;
    case tag_code::define_font2:
    case tag_code::define_font3: (void)parse_define_font(code, bytes); break;
    case tag_code::define_text:
    case tag_code::define_text2: (void)parse_define_text(code, bytes); break;
    case tag_code::define_edit_text: (void)parse_define_edit_text(bytes); break;
    case tag_code::define_bits:
    case tag_code::define_bits_jpeg2:
    case tag_code::define_bits_jpeg3: (void)parse_define_bits_jpeg(code, bytes); break;
    case tag_code::define_bits_lossless:
    case tag_code::define_bits_lossless2: (void)parse_define_bits_lossless(code, bytes); break;
    // Reached only through a whole SWF, as `record_codes` doesn't list this code.
    case tag_code::jpeg_tables: (void)parse_jpeg_tables(bytes); break;
    case tag_code::define_sound: (void)parse_define_sound(bytes); break;
    case tag_code::define_binary_data: (void)parse_character_id(bytes); break;
    default: break;
  }
}

// The first input byte modulo the 26 entries picks one, so 0 and 26 both give `place_object`.
// Adding or reordering entries changes which parser an existing corpus input reaches. A new code
// also needs a case in `parse_tag`, or its inputs do nothing.
constexpr std::uint16_t record_codes[] = {
    tag_code::place_object,        tag_code::place_object2,        tag_code::place_object3,
    tag_code::remove_object,       tag_code::remove_object2,       tag_code::frame_label,
    tag_code::define_scene_and_frame_label_data,                   tag_code::define_sprite,
    tag_code::define_shape,        tag_code::define_shape2,        tag_code::define_shape3,
    tag_code::define_shape4,       tag_code::define_morph_shape,   tag_code::define_morph_shape2,
    tag_code::define_font2,        tag_code::define_font3,         tag_code::define_text,
    tag_code::define_text2,        tag_code::define_edit_text,     tag_code::define_bits,
    tag_code::define_bits_jpeg2,   tag_code::define_bits_jpeg3,    tag_code::define_bits_lossless,
    tag_code::define_bits_lossless2, tag_code::define_sound,       tag_code::define_binary_data,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte is read below, so an empty input has to leave here.
  if (size == 0) return 0;
  const auto input = std::span(data, size);
  // The size test comes first to keep the three reads in bounds. Only this uncompressed signature
  // counts: an input starting with `CWS` is taken as a single record.
  if (size >= 3 && data[0] == 'F' && data[1] == 'W' && data[2] == 'S') {
    auto file = read_swf(input);
    if (!file) return 0;
    for (const Tag& tag : file->tags) parse_tag(tag.code, file->tag_data(tag), file->data, tag);
    return 0;
  }
  // A one-byte input gives an empty record, which still goes to its parser.
  const auto bytes = input.subspan(1);
  const std::uint16_t code = record_codes[data[0] % std::size(record_codes)];
  // The record stands in for the whole file too: the made-up tag has 0 and the record's length
  // beside its code, and `bytes` is passed for both spans, so a sprite's tags are looked up in the
  // same bytes.
  parse_tag(code, bytes, bytes, Tag{code, 0, static_cast<std::uint32_t>(bytes.size())});
  return 0;
}
