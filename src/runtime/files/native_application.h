#pragma once

// NativeApplication: the AIR application object, one per process, made on first use and kept for
// the whole run; its exit method (also System.exit) records the exit request in the Player, and
// the game loop sends it the window's activation and quit events. Game thread only.

#include <cstdint>
#include <string_view>

#include "abi/value.h"
#include "runtime/memory/gc_mark_stack.h"
#include "runtime/object/thrown.h"

namespace orv::files {

using abi::NativeResult;
using abi::Value;

// The singleton, made on the first call (the flash classes must be installed).
Value native_application();
// Forgets the singleton (a fresh runtime state for tests).
void reset_native_application();

// An Event of the type, not bubbling, dispatched to the singleton; a listener's error is printed
// as "uncaught exception in a <type> listener: <error>" and taken, so the caller goes on.
NativeResult dispatch_application_event(std::string_view type);

// The Collector's root callback: marks the singleton once it exists.
void native_application_gc_roots(memory::MarkStack& stack);
// Sets that callback in the flash hooks.
void install_native_application_hooks();

// The exit code of exit's arguments: 0 without one, an int unchanged, else ToNumber and ToInt32.
object::Result<std::int32_t> exit_code_of(const Value* argv, std::uint64_t argc);

// Natives of NativeApplication's members; native_application_exit is System.exit too.
NativeResult native_application_get(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult native_application_exit(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult native_application_application_id(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult native_application_runtime_version(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult native_application_idle_threshold(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult native_application_system_idle_mode(Value receiver, const Value* argv, std::uint64_t argc);

}  // namespace orv::files
