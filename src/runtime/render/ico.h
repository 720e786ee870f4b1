#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The reader of the window icons: an ICO whose entries are PNG images (8-bit RGB or RGBA, not
// interlaced). It never fails: an entry it cannot read is skipped.
namespace orv::render {

// The straight R, G, B, A bytes (row-major, top row first) of the first entry in directory order
// that decodes to size x size pixels; nothing when none does.
std::optional<std::vector<std::uint8_t>> decode_ico_pngs(std::span<const std::uint8_t> ico, std::int32_t size);

}  // namespace orv::render
