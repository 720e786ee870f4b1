#pragma once

// The process's one connection to the Steam client, used on the game thread only (no lock):
// the interfaces and handles of a connection, the achievements still to be sent, and what the
// start-up decided.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runtime/steam/client_calls.h"

namespace orv::steam {

enum class SteamState : std::uint8_t {
  kWaiting = 0,       // connected, the user's statistics not yet received
  kReady = 1,         // achievements can be read and sent
  kNotConnected = 2,  // at start and after dispose
};

struct SteamConnection {
  // Names waiting to be sent, in order, each once; they outlive a dispose.
  std::vector<std::string> pending;
  void* client = nullptr;
  void* stats = nullptr;
  // Both present, or both null when the library lacks either.
  BGetCallbackFn get_callback = nullptr;
  FreeLastCallbackFn free_last_callback = nullptr;
  std::int32_t pipe = 0;
  std::int32_t user = 0;
  std::uint32_t app_id = 0;
  SteamState state = SteamState::kNotConnected;
  // The one-time switch diagnostics have run (once per process).
  bool diagnostics_done = false;
  bool enabled = false;
  std::optional<std::filesystem::path> game_folder;
};

namespace detail {
// Made at compile time and never destroyed: the per-frame pump reaches it without a guard.
union ConnectionStorage {
  constexpr ConnectionStorage() : connection() {}
  ~ConnectionStorage() {}
  SteamConnection connection;
};
extern constinit ConnectionStorage g_connection;
}  // namespace detail

inline SteamConnection& steam_connection() { return detail::g_connection.connection; }
// Back to the state at start, without releasing anything (a fresh state for tests).
void reset_steam_connection();

// Called once by the start-up before the player boots, on the main thread while no other
// thread reads the environment. Stores the game folder (an empty one counts as none) and
// decides whether Steam is used: SWDM_STEAM "0" off, any other value on; unset: on in windowed
// runs, off in headless ones. When Steam is used, SWDM_NO_STEAM is absent and an app id reads,
// it exports SteamAppId and SteamGameId unless they are set, so that the client finds them
// without a later setenv on the game thread. Sets the frame step's pump.
void configure_steam(std::filesystem::path game_folder, bool headless);

// Sets SteamAppId and SteamGameId to APP_ID where they are unset; a failure is fatal.
void export_app_id(std::uint32_t app_id);

}  // namespace orv::steam
