#pragma once

// The GL back end's pieces the window uses before the GPU renderer draws anything: the GL
// information line and the game's cursor drawn over a CPU frame.

#include <array>
#include <cstdint>
#include <optional>

#include "platform/gl_context.h"

namespace orv::render::gpu {

// Prints "[gpu] RENDERER (VENDOR)" once the driver names its renderer; nothing otherwise.
void print_gl_info();

// The drawn cursor's picture and where it goes: the pointer in window pixels (y downwards), the
// picture's size and hot spot in picture pixels, the display scale and the window size.
struct GameCursorView {
  float pointer_x = 0;
  float pointer_y = 0;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  float hot_x = 0;
  float hot_y = 0;
  double scale = 1;
  std::int32_t window_width = 1;
  std::int32_t window_height = 1;
};

// The window's cursor program and its objects.
struct CursorProgram {
  platform::gl::QuadBuffers quad;
  std::uint32_t program = 0;
  std::uint32_t texture = 0;
  std::int32_t sampler = -1;
  std::int32_t rect_uniform = -1;
};

// The picture's rectangle in clip coordinates: its top-left corner and signed extent,
// (2 x0 / W - 1, 1 - 2 y0 / H, 2 w / W, -2 h / H) with (x0, y0) the pointer less the scaled hot
// spot and each window side at least 1; nothing when a value is not finite.
std::optional<std::array<float, 4>> game_cursor_rect(const GameCursorView& v);

// Draws the picture over the current frame with premultiplied "over" (the CPU frame's case; the
// caller decides that the cursor is drawn).
void draw_game_cursor(const CursorProgram& program, const GameCursorView& v);

}  // namespace orv::render::gpu
