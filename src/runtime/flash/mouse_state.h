#pragma once

// The cursor the game chose through flash.ui.Mouse: its name, whether it is hidden and the
// cursors it registered by name. One per process, made on first use and never dropped; only the
// game thread touches it (the Mouse natives, the Collector's root callback and the game loop,
// which reads it every frame to pick the cursor shown).

#include <string>

#include <absl/container/flat_hash_map.h>

#include "abi/value.h"
#include "runtime/memory/gc_mark_stack.h"

namespace orv::flash {

struct MouseState {
  std::string cursor_name = "auto";  // UTF-8
  bool hidden = false;
  absl::flat_hash_map<std::string, abi::Value> registered;  // normally MouseCursorData objects
};

MouseState& mouse_state();

// Back to the state of first use, for a fresh runtime whose registered values are gone.
void reset_mouse_state();

// Root callback: marks every registered value (the state is made when there is none).
void mouse_gc_roots(memory::MarkStack& stack);

}  // namespace orv::flash
