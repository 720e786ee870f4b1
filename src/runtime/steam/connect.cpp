/*
 * Takes the shared connection from not connected to waiting, and back. Connecting keeps its
 * results in locals and writes to the connection only after the last step that can fail, so an
 * early return leaves the fields untouched. Disconnecting clears the handles but keeps the pending
 * names, the app id and the start-up's settings for a later connection.
 */
#include "runtime/steam/connect.h"

#include <string>
#include <string_view>

#include "platform/console.h"
#include "runtime/startup/switches.h"
#include "runtime/steam/app_id.h"
#include "runtime/steam/client_library.h"
#include "runtime/steam/connection.h"
#include "runtime/steam/pump.h"

namespace orv::steam {

namespace {

bool not_connected(std::string_view reason) {
  platform::write_stderr("[steam] not connected: " + std::string(reason) + "; the game runs without achievements\n");
  return false;
}

template <class Fn>
Fn export_named(platform::LibraryHandle library, const char* name) {
  return reinterpret_cast<Fn>(platform::find_symbol(library, name));
}

}  // namespace

bool connect_steam() {
  SteamConnection& c = steam_connection();
  // Waiting counts as connected too, so a repeated call neither opens a second pipe nor asks for
  // the statistics again.
  if (c.state != SteamState::kNotConnected) return true;
  if (!c.enabled) return false;
  const std::optional<std::uint32_t> app_id = read_steam_app_id();
  // Tested before the switch below, so a game without the file gets this message even when
  // SWDM_NO_STEAM is set.
  if (!app_id) {
    platform::write_stderr("[steam] no steam_appid.txt beside the game: achievements are off\n");
    return false;
  }
  if (startup::switches::present_now(startup::Switch::NoSteam)) return not_connected("turned off (SWDM_NO_STEAM)");
  // Normally exported at start-up already; this covers a file that appeared since.
  export_app_id(*app_id);

  const std::optional<platform::LibraryHandle> library = load_client_library();
  if (!library) return not_connected("Steam is not installed (no steamclient.so)");
  const auto create_interface = export_named<CreateInterfaceFn>(*library, "CreateInterface");
  if (create_interface == nullptr) return not_connected("no CreateInterface in the Steam client");
  const auto get_callback = export_named<BGetCallbackFn>(*library, "Steam_BGetCallback");
  const auto free_last_callback = export_named<FreeLastCallbackFn>(*library, "Steam_FreeLastCallback");

  void* steam_client = create_interface(kClientVersion, nullptr);
  if (steam_client == nullptr) return not_connected("the Steam client offers no ISteamClient");
  const std::int32_t pipe = client::create_steam_pipe(steam_client);
  if (pipe == 0) return not_connected("Steam is not running");
  const std::int32_t user = client::connect_to_global_user(steam_client, pipe);
  // From here on a failing step must give back what the earlier ones took: here the pipe alone,
  // further down the user and then the pipe it was connected through.
  if (user == 0) {
    client::release_steam_pipe(steam_client, pipe);
    return not_connected("no Steam user is logged in");
  }
  void* stats = client::get_user_stats(steam_client, user, pipe);
  if (stats == nullptr) {
    client::release_user(steam_client, pipe, user);
    client::release_steam_pipe(steam_client, pipe);
    return not_connected("the Steam client offers no ISteamUserStats");
  }

  c.client = steam_client;
  c.stats = stats;
  // The callback loop needs both; with either missing it runs without them.
  const bool has_callbacks = get_callback != nullptr && free_last_callback != nullptr;
  // The pump tests only get_callback before it uses both functions, so a lone get_callback must
  // not be stored: the first message read would then be freed through a null pointer.
  c.get_callback = has_callbacks ? get_callback : nullptr;
  c.free_last_callback = has_callbacks ? free_last_callback : nullptr;
  c.pipe = pipe;
  c.user = user;
  // Needed before the poll below, which accepts statistics only when the low 24 bits of their game
  // id equal this value.
  c.app_id = *app_id;
  c.state = SteamState::kWaiting;
  client::request_current_stats(stats);
  // May already raise the state to ready, which is why kWaiting is stored first; stored
  // afterwards, it would undo that. Diagnostics and pending names are left to the next pump_steam.
  poll_stats_received(c);
  platform::write_stderr("[steam] connected (app " + std::to_string(*app_id) + ")\n");
  return true;
}

void disconnect_steam() {
  SteamConnection& c = steam_connection();
  if (c.state == SteamState::kNotConnected) return;
  // Both releases go through c.client and the stored handles, so they come before the fields are
  // cleared.
  client::release_user(c.client, c.pipe, c.user);
  client::release_steam_pipe(c.client, c.pipe);
  c.client = nullptr;
  c.stats = nullptr;
  c.get_callback = nullptr;
  c.free_last_callback = nullptr;
  c.pipe = 0;
  c.user = 0;
  c.state = SteamState::kNotConnected;
}

}  // namespace orv::steam
