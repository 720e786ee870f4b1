#pragma once

// The text of a static text: the characters its glyphs stand for, read back through the code
// tables of its fonts.

#include <cstdint>
#include <optional>
#include <string>

#include "abi/value.h"
#include "runtime/flash/asset_library.h"

namespace orv::flash {

// The characters of the static text `id`; empty without an id or a static text of that id.
std::u16string static_text_characters(const AssetLibrary& library, std::optional<std::uint16_t> id);

// StaticText.text.
abi::NativeResult static_text_get_text(abi::Value receiver, const abi::Value* argv, std::uint64_t argc);

}  // namespace orv::flash
