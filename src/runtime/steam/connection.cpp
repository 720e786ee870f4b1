/*
 * Holds the storage of the one connection and prepares it at start-up, with the settings first,
 * then the environment and last the frame hook. The hook is set even when Steam is off, because
 * the pump returns at once while nothing is connected.
 */
#include "runtime/steam/connection.h"

#include <memory>
#include <string>

#include "platform/env.h"
#include "platform/process.h"
#include "runtime/flash/frame_hooks.h"
#include "runtime/startup/console.h"
#include "runtime/startup/switches.h"
#include "runtime/steam/app_id.h"
#include "runtime/steam/pump.h"

namespace orv::steam {

constinit detail::ConnectionStorage detail::g_connection;

void reset_steam_connection() {
  SteamConnection& c = steam_connection();
  // The union around the connection has an empty destructor, so the object inside is ended and
  // rebuilt by hand at the same address, and references to it stay usable.
  std::destroy_at(&c);
  std::construct_at(&c);
}

void export_app_id(std::uint32_t app_id) {
  const std::string text = std::to_string(app_id);
  for (const char* name : {"SteamAppId", "SteamGameId"}) {
    // Each name is judged alone: one already present keeps its value while the other is still set.
    if (platform::env_present(name)) continue;
    if (!platform::env_set(name, text)) {
      startup::fatal_error(std::string("could not set ") + name + " in the environment");
      platform::end_process(1);
    }
  }
}

void configure_steam(std::filesystem::path game_folder, bool headless) {
  SteamConnection& c = steam_connection();
  c.game_folder.reset();
  if (!game_folder.empty()) c.game_folder.emplace(std::move(game_folder));
  c.enabled = startup::switches::setting_override(startup::Switch::Steam).value_or(!headless);
  if (c.enabled && !startup::switches::present_now(startup::Switch::NoSteam)) {
    if (const std::optional<std::uint32_t> app_id = read_steam_app_id()) export_app_id(*app_id);
  }
  flash::frame_hooks().pump_steam = &pump_steam;
}

}  // namespace orv::steam
