#pragma once

// The game thread's choice of cursor from the flash.ui.Mouse state: hidden, the picture of a
// registered MouseCursorData (its frame chosen from the system time), or a standard shape by
// name; and the picture copied for the window when its identity changed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/window/game_link.h"

namespace orv::window {

// The identity of the picture last sent. Its objects are compared, never dereferenced: versions
// are never reused, so a collected object's reused address cannot match with its version.
struct CursorSource {
  bool present = false;
  const void* data = nullptr;
  const void* bitmap = nullptr;
  std::uint64_t version = 0;
};

struct CursorChoice {
  CursorKind kind = CursorKind::Arrow;
  std::optional<CursorImage> image;  // a new picture to send
};

// "hand" and "button" the hand, "ibeam" the I-beam, any other name the arrow.
CursorKind cursor_kind_of_name(std::string_view name);

// The frame of an animated cursor at NOW seconds: floor(frame_rate * now) mod FRAMES with at
// least 2 frames and a positive rate, else 0.
std::size_t cursor_frame(std::size_t frames, double frame_rate, double now);

// The choice from the process's Mouse state at NOW (system seconds), updating SOURCE. Never
// throws into the game: a failing read falls back to the name.
CursorChoice choose_cursor(CursorSource& source, double now);

}  // namespace orv::window
