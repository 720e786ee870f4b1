#pragma once

// The natives of the small flash.ui, flash.system and flash.net services: Mouse and
// MouseCursorData (over the MouseState), ContextMenu's built-in items, System's memory figures
// and clipboard, the Capabilities constants, URLRequest and navigateToURL.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "abi/value.h"
#include "runtime/object/thrown.h"

namespace orv::flash {

using abi::NativeResult;
using abi::Value;

// ToString of the value as UTF-8 text (an unpaired surrogate becomes U+FFFD); a throw of the
// conversion is passed on.
object::Result<std::string> utf8_text_of(Value v);

NativeResult mouse_hide(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult mouse_show(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult mouse_get_cursor(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult mouse_set_cursor(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult mouse_register_cursor(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult mouse_unregister_cursor(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult mouse_cursor_data_constructor(Value receiver, const Value* argv, std::uint64_t argc);

NativeResult context_menu_built_in_items(Value receiver, const Value* argv, std::uint64_t argc);

// totalMemory, totalMemoryNumber and privateMemory of System.
NativeResult system_total_memory(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult system_set_clipboard(Value receiver, const Value* argv, std::uint64_t argc);

NativeResult capabilities_os(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult capabilities_version(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult capabilities_player_type(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult capabilities_language(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult capabilities_manufacturer(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult capabilities_cpu_architecture(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult capabilities_screen_resolution_x(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult capabilities_screen_resolution_y(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult capabilities_screen_dpi(Value receiver, const Value* argv, std::uint64_t argc);

NativeResult url_request_constructor(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult navigate_to_url(Value receiver, const Value* argv, std::uint64_t argc);

// What opens an accepted web link: the platform's link handler unless replaced (tests replace
// it so that no process starts). An error is the system's text of why it could not start.
using LinkLauncher = std::expected<void, std::string> (*)(std::string_view link);
LinkLauncher& link_launcher();
std::expected<void, std::string> launch_with_link_handler(std::string_view link);

// Fills the constructor, navigateToURL and root hooks of these classes.
void install_service_hooks();

}  // namespace orv::flash
