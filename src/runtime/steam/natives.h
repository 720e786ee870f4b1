#pragma once

// The natives of the game's Steam extension class FRESteamWorks. None of them throws for a
// Steam failure; only a name argument whose conversion to a string throws passes its error on.

#include <cstdint>

#include "abi/value.h"

namespace orv::steam {

using abi::NativeResult;
using abi::Value;

NativeResult steam_init(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult steam_run_callbacks(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult steam_dispose(Value receiver, const Value* argv, std::uint64_t argc);
// storeStats and the getter isReady: whether connected.
NativeResult steam_store_stats(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult steam_set_achievement(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult steam_is_achievement(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult steam_get_user_id(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult steam_get_app_id(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult steam_get_current_game_language(Value receiver, const Value* argv, std::uint64_t argc);

}  // namespace orv::steam
