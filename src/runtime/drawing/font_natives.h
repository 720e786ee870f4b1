#pragma once

// flash.text.Font as the game sees it: the embedded fonts, listed.

#include <cstdint>

#include "abi/value.h"

namespace orv::drawing {

// Font.enumerateFonts (its argument ignored): a new Array of new Font objects with the dynamic
// properties fontName, fontStyle and fontType, one per embedded font in definition order.
abi::NativeResult font_enumerate_fonts(abi::Value receiver, const abi::Value* argv, std::uint64_t argc);

}  // namespace orv::drawing
