#include "runtime/steam/pump.h"

#include <algorithm>
#include <string>

#include "platform/console.h"
#include "runtime/files/white_space.h"
#include "runtime/startup/switches.h"
#include "runtime/steam/achievements.h"

namespace orv::steam {

namespace {

// Enough for a frame's worth of callbacks; the rest wait for the next frame.
constexpr int kMaxCallbacksPerPoll = 256;
constexpr std::uint64_t kAppIdBits = 0xFFFFFF;

bool is_own_stats(const CallbackMessage& m, std::uint32_t app_id) {
  if (m.id != kUserStatsReceived || m.param == nullptr || m.size < kStatsReceivedBytes) return false;
  const StatsReceived r = read_stats_received(m.param);
  return r.result == kResultOk && (r.game_id & kAppIdBits) == app_id;
}

// SWDM_STEAM_CHECK: what the client says of each listed achievement.
void report_checked_achievements(const SteamConnection& c, std::string_view list) {
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string name(files::trim_white_space(list.substr(0, comma)));
    if (!name.empty()) {
      const std::optional<bool> unlocked = achievement_unlocked(c, name);
      const char* answer = !unlocked ? "None" : *unlocked ? "Some(true)" : "Some(false)";
      platform::write_stderr("[steam] " + name + ": " + answer + "\n");
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
}

// The first frame with the statistics in, once per process.
[[gnu::cold, gnu::noinline]] void run_diagnostics(SteamConnection& c) {
  c.diagnostics_done = true;
  if (const std::optional<std::string> list = startup::switches::text(startup::Switch::SteamCheck)) {
    report_checked_achievements(c, *list);
  }
  if (const std::optional<std::string> value = startup::switches::text(startup::Switch::SteamUnlock)) {
    const std::string name(files::trim_white_space(*value));
    const char* word = unlock_achievement(c, name) ? "accepted" : "refused";
    platform::write_stderr("[steam] unlock " + name + ": " + word + "\n");
  }
}

[[gnu::cold, gnu::noinline]] void retry_pending(SteamConnection& c) {
  std::erase_if(c.pending, [&](const std::string& name) { return !send_achievement(c, name); });
}

// A message read: the connection is ready once its own statistics came; every message is freed.
void take_message(SteamConnection& c, const CallbackMessage& message) {
  if (is_own_stats(message, c.app_id)) c.state = SteamState::kReady;
  c.free_last_callback(c.pipe);
}

// The rest of a frame's callbacks after the first, away from the frame's usual path (none).
[[gnu::noinline]] void read_more_callbacks(SteamConnection& c) {
  for (int i = 1; i < kMaxCallbacksPerPoll; ++i) {
    CallbackMessage message{};
    std::uint64_t call = 0;
    if (c.get_callback(c.pipe, &message, &call) == 0) break;
    take_message(c, message);
  }
}

inline void read_callbacks(SteamConnection& c) {
  if (c.get_callback == nullptr) {
    c.state = SteamState::kReady;
    return;
  }
  CallbackMessage message{};
  std::uint64_t call = 0;
  if (c.get_callback(c.pipe, &message, &call) == 0) return;
  take_message(c, message);
  read_more_callbacks(c);
}

}  // namespace

void poll_stats_received(SteamConnection& c) { read_callbacks(c); }

// Every frame: when ready with nothing queued, one poll and a few loads.
void pump_steam() {
  SteamConnection& c = steam_connection();
  if (c.state == SteamState::kNotConnected) return;
  read_callbacks(c);
  if (c.state != SteamState::kReady) return;
  if (!c.diagnostics_done) run_diagnostics(c);
  if (!c.pending.empty()) retry_pending(c);
}

}  // namespace orv::steam
