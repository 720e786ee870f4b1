#pragma once

// Reading and unlocking achievements by name over a connection. Names are UTF-8; one holding
// a zero character cannot be passed to the client and counts as a failed call.

#include <optional>
#include <string>

#include "runtime/steam/connection.h"

namespace orv::steam {

// Whether the achievement is unlocked; nothing when the client's call failed or the name
// cannot be passed. The connection must have its statistics interface.
std::optional<bool> achievement_unlocked(const SteamConnection& c, const std::string& name);

// SetAchievement and, when it was accepted, StoreStats; whether both were accepted.
bool unlock_achievement(const SteamConnection& c, const std::string& name);

// Unlocks NAME; prints "[steam] achievement sent: NAME" and gives false (nothing to keep) when
// the client accepted it, else true (keep it for the next try).
bool send_achievement(const SteamConnection& c, const std::string& name);

// The game's setAchievement: false when not connected (nothing queued); true when the name is
// unlocked already or sent now ("[steam] achievement sent: NAME"); otherwise the name is queued
// once for the pump and the answer is true.
bool set_achievement(SteamConnection& c, const std::string& name);

// The game's isAchievement: unlocked according to the client, false when not connected.
bool is_achievement(const SteamConnection& c, const std::string& name);

}  // namespace orv::steam
