/*
 * Queries and unlocks Steam achievements by name. A name that cannot be sent yet, or whose sending
 * fails, is queued once in the connection's pending list.
 */
#include "runtime/steam/achievements.h"

#include <algorithm>

#include "platform/console.h"

namespace orv::steam {

namespace {

// The client takes C strings, so a name with an embedded zero would be cut short and could match a
// different achievement.
bool passable(const std::string& name) { return name.find('\0') == std::string::npos; }

}  // namespace

std::optional<bool> achievement_unlocked(const SteamConnection& c, const std::string& name) {
  if (!passable(name)) return std::nullopt;
  bool unlocked = false;
  if (!client::get_achievement(c.stats, name.c_str(), unlocked)) return std::nullopt;
  return unlocked;
}

bool unlock_achievement(const SteamConnection& c, const std::string& name) {
  if (!passable(name)) return false;
  return client::set_achievement(c.stats, name.c_str()) && client::store_stats(c.stats);
}

// Returns true when the name still has to be sent, false once it was stored.
bool send_achievement(const SteamConnection& c, const std::string& name) {
  if (!unlock_achievement(c, name)) return true;
  platform::write_stderr("[steam] achievement sent: " + name + "\n");
  return false;
}

bool set_achievement(SteamConnection& c, const std::string& name) {
  if (c.state == SteamState::kNotConnected) return false;
  if (achievement_unlocked(c, name).value_or(false)) return true;
  if (c.state == SteamState::kReady && !send_achievement(c, name)) return true;
  if (std::find(c.pending.begin(), c.pending.end(), name) == c.pending.end()) c.pending.push_back(name);
  // Also true when the name was merely queued.
  return true;
}

bool is_achievement(const SteamConnection& c, const std::string& name) {
  if (c.state == SteamState::kNotConnected) return false;
  return achievement_unlocked(c, name).value_or(false);
}

}  // namespace orv::steam
