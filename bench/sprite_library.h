#pragma once

// The library of the timeline benchmarks: one empty shape and one sprite made of the frame tags
// a benchmark writes.

#include <cstdint>
#include <vector>

#include "support/bit_writer.h"
#include "support/shape_writer.h"
#include "swf/swf_file.h"
#include "swf/tag.h"
#include "swf/tags_shape.h"

namespace orv::bench {

// A tag in its long form, whatever its length.
inline void put_tag(std::vector<std::uint8_t>& out, std::uint16_t code, const std::vector<std::uint8_t>& data) {
  test::put16(out, code << 6 | 0x3F);
  test::put16(out, static_cast<std::uint32_t>(data.size()));
  test::put16(out, static_cast<std::uint32_t>(data.size()) >> 16);
  out.insert(out.end(), data.begin(), data.end());
}

// A one-frame file that defines the empty shape `shape_id` and the sprite `sprite_id` of
// `frame_count` frames, whose tags are `frames` (ending with its end tag). Never freed: a
// benchmark keeps it for the process.
inline swf::SwfFile* sprite_library(std::uint16_t shape_id, std::uint16_t sprite_id, std::uint16_t frame_count,
                                    const std::vector<std::uint8_t>& frames) {
  std::vector<std::uint8_t> sprite;
  test::put16(sprite, sprite_id);
  test::put16(sprite, frame_count);
  sprite.insert(sprite.end(), frames.begin(), frames.end());

  auto* swf = new swf::SwfFile();
  swf->header.version = 10;
  swf->header.frame_count = 1;
  swf::ShapeDefinition shape;
  shape.id = shape_id;
  put_tag(swf->data, swf::tag_code::define_shape, test::define_shape_data(shape));
  put_tag(swf->data, swf::tag_code::define_sprite, sprite);
  swf->tags = *swf::parse_tag_list(swf->data, 0, swf->data.size());
  return swf;
}

}  // namespace orv::bench
