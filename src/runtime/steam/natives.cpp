/*
 * Adapters between the game's native calls and the Steam code: they ignore the receiver, convert a
 * name argument where there is one, and box the answer. Connection state is shared through
 * steam_connection(), so init, dispose and the achievement calls act on the same object. The user
 * id and the language are fixed texts that do not depend on a connection.
 */
#include "runtime/steam/natives.h"

#include <optional>
#include <string>

#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/strings.h"
#include "runtime/steam/achievements.h"
#include "runtime/steam/app_id.h"
#include "runtime/steam/connect.h"
#include "runtime/steam/connection.h"
#include "runtime/steam/pump.h"

namespace orv::steam {

namespace {

NativeResult boolean(bool b) { return object::native_value(abi::box_boolean(b)); }
NativeResult text(std::string_view utf8) {
  return object::native_value(object::string_value(object::new_string(utf8)));
}

// ToString of the first argument (undefined when there is none) as UTF-8, unpaired surrogates
// replaced; nothing when the conversion threw.
std::optional<std::string> name_argument(const Value* argv, std::uint64_t argc) {
  // argv is read only when argc is not zero, so a call without arguments may pass a null argv.
  const object::Result<object::AsString*> s = object::to_string(argc == 0 ? abi::kUndefined : argv[0]);
  if (!s) return std::nullopt;
  return object::to_utf8(*s);
}

}  // namespace

NativeResult steam_init(Value, const Value*, std::uint64_t) { return boolean(connect_steam()); }

NativeResult steam_run_callbacks(Value, const Value*, std::uint64_t) {
  // The same function the frame step runs, so an explicit call can also run the diagnostics and
  // retry queued names.
  pump_steam();
  return object::native_value(abi::kUndefined);
}

NativeResult steam_dispose(Value, const Value*, std::uint64_t) {
  disconnect_steam();
  return object::native_value(abi::kUndefined);
}

NativeResult steam_store_stats(Value, const Value*, std::uint64_t) {
  // Makes no StoreStats call, since unlock_achievement makes its own. A connection still waiting
  // for its statistics already counts as true.
  return boolean(steam_connection().state != SteamState::kNotConnected);
}

NativeResult steam_set_achievement(Value, const Value* argv, std::uint64_t argc) {
  const std::optional<std::string> name = name_argument(argv, argc);
  // The conversion has thrown, so the exception is reported in place of an answer and the
  // achievement code is not reached.
  if (!name) return object::native_threw();
  return boolean(set_achievement(steam_connection(), *name));
}

NativeResult steam_is_achievement(Value, const Value* argv, std::uint64_t argc) {
  const std::optional<std::string> name = name_argument(argv, argc);
  if (!name) return object::native_threw();
  return boolean(is_achievement(steam_connection(), *name));
}

NativeResult steam_get_user_id(Value, const Value*, std::uint64_t) { return text("0"); }

NativeResult steam_get_app_id(Value, const Value*, std::uint64_t) {
  // Comes from the file and not from the connection, so it answers without a running client; no
  // usable app id gives 0.
  return object::native_value(abi::box_int(static_cast<std::int32_t>(read_steam_app_id().value_or(0))));
}

NativeResult steam_get_current_game_language(Value, const Value*, std::uint64_t) { return text("english"); }

}  // namespace orv::steam
