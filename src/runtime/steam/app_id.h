#pragma once

// The game's Steam app id, from "steam_appid.txt" in the game folder.

#include <cstdint>
#include <optional>
#include <string_view>

namespace orv::steam {

// TEXT without its surrounding white space as an unsigned 32-bit decimal with an optional "+";
// anything else (empty, a sign alone, a minus, other characters, overflow) gives nothing.
std::optional<std::uint32_t> parse_app_id(std::string_view text);

// The app id of the game folder's "steam_appid.txt", read anew at every call; nothing without a
// game folder or a readable, well-formed file.
std::optional<std::uint32_t> read_steam_app_id();

}  // namespace orv::steam
