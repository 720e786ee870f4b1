/*
 * Reports the driver's identity on stderr and draws the game's cursor as one textured quad. Window
 * pixels first become a clip-space rectangle, and drawing goes ahead only if that rectangle is
 * finite. The program, texture and buffers come from the caller.
 */
#include "runtime/render/gpu/gl_backend.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/console.h"
#include "platform/env.h"
#include "platform/gl_context.h"

namespace orv::render::gpu {
namespace {

std::string gl_text(platform::gl::GlString which) {
  std::string text = platform::gl::gl_string(which);
  // A driver's text is not promised to be UTF-8; a broken one is shown as "?" bytes.
  if (!platform::is_valid_utf8(text)) {
    for (char& c : text) {
      if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    }
  }
  return text;
}

}  // namespace

void print_gl_info() {
  const std::string renderer = gl_text(platform::gl::GlString::Renderer);
  if (renderer.empty()) return;
  platform::write_stderr("[gpu] " + renderer + " (" + gl_text(platform::gl::GlString::Vendor) + ")\n");
}

// In an 800 x 600 window, a 32 x 32 picture at scale 2 with hot spot (0, 0) and the pointer at
// (400, 300) gives about {0, 0, 0.16, -0.213}; the height is negative because clip y points up.
std::optional<std::array<float, 4>> game_cursor_rect(const GameCursorView& v) {
  const double s = v.scale;
  const double window_w = std::max(v.window_width, 1);
  const double window_h = std::max(v.window_height, 1);
  const double w = v.width * s, h = v.height * s;
  const double x0 = v.pointer_x - v.hot_x * s;
  const double y0 = v.pointer_y - v.hot_y * s;
  const std::array<float, 4> rect = {static_cast<float>(2 * x0 / window_w - 1), static_cast<float>(1 - 2 * y0 / window_h),
                                     static_cast<float>(2 * w / window_w), static_cast<float>(-2 * h / window_h)};
  if (!std::ranges::all_of(rect, [](float f) { return std::isfinite(f); })) return std::nullopt;
  return rect;
}

void draw_game_cursor(const CursorProgram& program, const GameCursorView& v) {
  const std::optional<std::array<float, 4>> rect = game_cursor_rect(v);
  if (!rect) return;
  platform::gl::QuadDraw draw{program.program, program.texture, program.sampler, true, program.rect_uniform, *rect};
  // The same minimum of 1 as the divisors in game_cursor_rect.
  platform::gl::draw_quad(program.quad, draw, std::max(v.window_width, 1), std::max(v.window_height, 1));
}

}  // namespace orv::render::gpu
