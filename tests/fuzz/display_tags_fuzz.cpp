// The display-list tag records of timelines (place, remove, label, sprite, scenes) over
// arbitrary bytes; the first byte picks the record.
#include <cstddef>
#include <cstdint>
#include <span>

#include "swf/tag.h"
#include "swf/tags_place_object.h"
#include "swf/tags_timeline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orv::swf;
  if (size == 0) return 0;
  const auto bytes = std::span(data + 1, size - 1);
  switch (data[0] % 7) {
    case 0: (void)parse_place_object(tag_code::place_object, bytes); break;
    case 1: (void)parse_place_object(tag_code::place_object2, bytes); break;
    case 2: (void)parse_place_object(tag_code::place_object3, bytes); break;
    case 3: (void)parse_remove_object(data[0] & 8 ? tag_code::remove_object : tag_code::remove_object2, bytes); break;
    case 4: (void)parse_frame_label(bytes); break;
    case 5: (void)parse_scene_and_frame_label_data(bytes); break;
    case 6: (void)parse_define_sprite(bytes, Tag{tag_code::define_sprite, 0, static_cast<std::uint32_t>(bytes.size())}); break;
  }
  return 0;
}
