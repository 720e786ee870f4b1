#pragma once

#include <cstdint>
#include <span>

namespace orv::render {

// The program's icon: an ICO of six PNG entries, 16 to 128 pixels (assets/orvantis.ico, drawn
// by tools/make-icon), held in the program.
std::span<const std::uint8_t> program_icon_ico();

}  // namespace orv::render
