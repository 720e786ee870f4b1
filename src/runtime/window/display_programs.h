#pragma once

// The window's own drawing objects: a full-window quad, the display texture and program that
// show a CPU-drawn frame, and the cursor texture and program that draw the game's cursor over it.

#include <cstdint>
#include <expected>
#include <string>

#include "platform/gl_context.h"
#include "platform/window_shell.h"
#include "runtime/render/gpu/programs.h"
#include "runtime/window/game_link.h"

namespace orv::window {

// A texture and the program that samples it as "tex".
struct WindowProgram {
  std::uint32_t texture = 0;
  std::uint32_t program = 0;
  std::int32_t sampler = -1;
};

struct WindowDrawing {
  platform::gl::QuadBuffers quad;
  WindowProgram display;
  std::uint32_t display_width = 1;  // the display texture's size
  std::uint32_t display_height = 1;
  WindowProgram cursor;
  std::int32_t cursor_rect = -1;
};

// The GLSL ES 1.00 texts of the two programs.
extern const char* const kDisplayVertex;
extern const char* const kDisplayFragment;
extern const char* const kCursorVertex;
extern const char* const kCursorFragment;

// Makes the objects on the current context; the error is the whole fatal message
// ("could not compile the display shader: ...").
std::expected<WindowDrawing, std::string> make_window_drawing(const render::gpu::GlslSupport& glsl);

// Puts the picture into the display texture, resizing it when the size differs.
void show_cpu_picture(WindowDrawing& drawing, const CpuPicture& picture);

// Puts the game's cursor picture into the cursor texture at its size.
void show_cursor_picture(WindowDrawing& drawing, const CursorImage& image);

// The display texture as one full-window quad over what is there.
void draw_display(const WindowDrawing& drawing, platform::SurfaceSize surface);

}  // namespace orv::window
