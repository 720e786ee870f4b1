#pragma once

// How much a SWF's timelines may store: frames are kept whole, so a crafted file could ask for
// far more memory than its size. The budget is shared by all timelines of one library.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "runtime/flash/asset_library.h"

namespace orv::flash {

struct TimelineBudget {
  std::size_t bytes_left = std::size_t{256} << 20;

  bool take(std::size_t bytes) {
    if (bytes > bytes_left) return false;
    bytes_left -= bytes;
    return true;
  }
};

std::expected<Timeline, std::string> build_timeline(std::span<const std::uint8_t> file_data, std::span<const swf::Tag> tags,
                                                    std::uint16_t frame_count, std::uint8_t swf_version,
                                                    TimelineBudget& budget);

// The Timeline of a DefineSprite tag of FILE_DATA, read in place: the results and errors of
// parse_define_sprite followed by build_timeline over its tags.
std::expected<Timeline, std::string> build_sprite_timeline(std::span<const std::uint8_t> file_data, const swf::Tag& sprite,
                                                           std::uint8_t swf_version, TimelineBudget& budget);

}  // namespace orv::flash
