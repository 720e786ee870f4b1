/*
 * Declares getter and setter pairs that all have the native calling shape: receiver, argument
 * array and argument count in, NativeResult out. The member table in members.cpp binds each pair
 * as one accessor, so a signature change here has to fit NativeFn.
 */
#pragma once

// The members of flash.display.InteractiveObject: stored flags and values that input delivery
// and focus handling read.

#include <cstdint>

#include "abi/value.h"

namespace orv::flash {

using abi::NativeResult;
using abi::Value;

NativeResult interactive_mouse_enabled_get(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult interactive_mouse_enabled_set(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult interactive_double_click_enabled_get(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult interactive_double_click_enabled_set(Value receiver, const Value* argv, std::uint64_t argc);
// Gives the node's button_mode until a value has been set, then the stored boolean.
NativeResult interactive_tab_enabled_get(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult interactive_tab_enabled_set(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult interactive_tab_index_get(Value receiver, const Value* argv, std::uint64_t argc);
// Stores -1 when called without an argument; a failed integer conversion leaves the index
// unchanged.
NativeResult interactive_tab_index_set(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult interactive_focus_rect_get(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult interactive_focus_rect_set(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult interactive_context_menu_get(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult interactive_context_menu_set(Value receiver, const Value* argv, std::uint64_t argc);

}  // namespace orv::flash
