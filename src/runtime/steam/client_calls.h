#pragma once

// The Steam client library's calling form, as far as we use it: three exports, and versioned
// interfaces that are objects whose first word points at a table of functions, each called with
// the interface itself as its first argument. Everything the library hands back is checked
// before it is used; Boolean results and out-bytes are read as bytes (any non-zero is true), so
// a library that answers with another byte value cannot give an invalid bool.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orv::steam {

// One waiting callback, filled in by Steam_BGetCallback.
struct CallbackMessage {
  std::int32_t user;
  std::int32_t id;
  const std::uint8_t* param;
  std::int32_t size;
};
static_assert(offsetof(CallbackMessage, user) == 0 && offsetof(CallbackMessage, id) == 4);
static_assert(offsetof(CallbackMessage, param) == 8 && offsetof(CallbackMessage, size) == 16);
static_assert(sizeof(CallbackMessage) == 24);

// The exports.
using CreateInterfaceFn = void* (*)(const char* version, int* error);
using BGetCallbackFn = std::uint8_t (*)(std::int32_t pipe, CallbackMessage* message, std::uint64_t* call);
using FreeLastCallbackFn = void (*)(std::int32_t pipe);

inline constexpr const char* kClientVersion = "SteamClient017";
inline constexpr const char* kUserStatsVersion = "STEAMUSERSTATS_INTERFACE_VERSION011";

// The user's statistics have arrived (or failed to).
inline constexpr std::int32_t kUserStatsReceived = 1101;
inline constexpr std::int32_t kResultOk = 1;

// The fields of a "user statistics received" callback: a little-endian 64-bit game id, then the
// 32-bit result at byte 8.
struct StatsReceived {
  std::uint64_t game_id;
  std::int32_t result;
};
inline constexpr std::int32_t kStatsReceivedBytes = 12;

inline StatsReceived read_stats_received(const std::uint8_t* param) {
  std::uint8_t bytes[kStatsReceivedBytes];
  std::memcpy(bytes, param, sizeof bytes);
  StatsReceived r{};
  for (int i = 7; i >= 0; --i) r.game_id = (r.game_id << 8) | bytes[i];
  std::uint32_t result = 0;
  for (int i = 11; i >= 8; --i) result = (result << 8) | bytes[i];
  r.result = static_cast<std::int32_t>(result);
  return r;
}

// The interfaces' functions, by the slot each has in its table.
namespace client {

namespace detail {

template <class R, class... Args>
R call_slot(void* iface, std::size_t slot, Args... args) {
  void* const* table = *static_cast<void* const* const*>(iface);
  using Fn = R (*)(void*, Args...);
  return reinterpret_cast<Fn>(table[slot])(iface, args...);
}

}  // namespace detail

// ISteamClient.
inline std::int32_t create_steam_pipe(void* client) { return detail::call_slot<std::int32_t>(client, 0); }
inline void release_steam_pipe(void* client, std::int32_t pipe) {
  (void)detail::call_slot<std::uint8_t>(client, 1, pipe);
}
inline std::int32_t connect_to_global_user(void* client, std::int32_t pipe) {
  return detail::call_slot<std::int32_t>(client, 2, pipe);
}
inline void release_user(void* client, std::int32_t pipe, std::int32_t user) {
  detail::call_slot<void>(client, 4, pipe, user);
}
inline void* get_user_stats(void* client, std::int32_t user, std::int32_t pipe) {
  return detail::call_slot<void*>(client, 13, user, pipe, kUserStatsVersion);
}

// ISteamUserStats. NAME is zero-terminated UTF-8.
inline void request_current_stats(void* stats) { (void)detail::call_slot<std::uint8_t>(stats, 0); }
// Whether the call succeeded; UNLOCKED then tells whether the achievement is unlocked.
inline bool get_achievement(void* stats, const char* name, bool& unlocked) {
  std::uint8_t flag = 0;
  const bool ok = detail::call_slot<std::uint8_t>(stats, 6, name, &flag) != 0;
  unlocked = flag != 0;
  return ok;
}
inline bool set_achievement(void* stats, const char* name) {
  return detail::call_slot<std::uint8_t>(stats, 7, name) != 0;
}
inline bool store_stats(void* stats) { return detail::call_slot<std::uint8_t>(stats, 10) != 0; }

}  // namespace client

}  // namespace orv::steam
