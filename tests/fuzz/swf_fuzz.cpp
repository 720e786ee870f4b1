// Container, tag list and the tag records the launch reads, over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "swf/swf_file.h"
#include "swf/tag_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orv::swf;
  auto file = read_swf(std::span(data, size));
  if (!file) return 0;
  for (const Tag& tag : file->tags) {
    auto bytes = file->tag_data(tag);
    switch (tag.code) {
      case tag_code::do_abc:
      case tag_code::do_abc_plain: (void)parse_do_abc(tag.code, bytes); break;
      case tag_code::symbol_class: (void)parse_symbol_class(bytes); break;
      case tag_code::file_attributes: (void)parse_file_attributes(bytes); break;
      case tag_code::set_background_color: (void)parse_set_background_color(bytes); break;
      case tag_code::define_sprite:
        // A sprite's own tags follow its id and frame count.
        if (tag.length >= 4) (void)parse_tag_list(file->data, tag.offset + 4, tag.offset + tag.length);
        break;
      default: break;
    }
  }
  return 0;
}
