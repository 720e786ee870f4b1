/*
 * Builds the GL objects that put a CPU-drawn frame and the game's cursor on the window, then fills
 * and draws them. make_window_drawing comes first, with a context current; its two programs share
 * one quad, and each starts with a 1 x 1 texture. show_cpu_picture and show_cursor_picture replace
 * the texture contents, and draw_display paints the frame. The cursor's quad is placed by the rect
 * uniform, whose location is kept in WindowDrawing for the code that draws it.
 */
#include "runtime/window/display_programs.h"

#include <array>
#include <span>

namespace orv::window {
namespace {

// Two triangles over the whole clip space; texture row 0 lands at the top of the window.
constexpr std::array<float, 16> kQuadVertices = {
    -1, -1, 0, 1,  //
    1,  -1, 1, 1,  //
    1,  1,  1, 0,  //
    -1, 1,  0, 0,
};
// The two triangles share the diagonal from corner 0 to corner 2.
constexpr std::array<std::uint16_t, 6> kQuadIndices = {0, 1, 2, 0, 2, 3};

// A 1 x 1 texture of BYTES and the program over it; the error names WHAT failed to compile.
std::expected<WindowProgram, std::string> make_window_program(const render::gpu::GlslSupport& glsl,
                                                              std::span<const std::uint8_t, 4> bytes,
                                                              const char* vertex, const char* fragment,
                                                              const char* what) {
  WindowProgram p;
  p.texture = platform::gl::make_texture(1, 1, bytes);
  // The texts are written for GLSL ES 1.00 and go through the rewrite for the context's GLSL
  // before they are compiled.
  const render::gpu::ProgramTexts texts = render::gpu::rewrite_glsl(glsl, vertex, fragment);
  auto program = platform::gl::make_program(texts.vertex, texts.fragment);
  if (!program) return std::unexpected(std::string("could not compile the ") + what + " shader: " + program.error());
  p.program = *program;
  // Uniform locations exist only in a linked program, so this follows make_program.
  p.sampler = platform::gl::uniform_location(p.program, "tex");
  return p;
}

}  // namespace

// Pixels arrive as 0xAARRGGBB words, bytes blue, green, red, alpha, in textures declared RGBA:
// both programs swap the first and third channels.
const char* const kDisplayVertex =
    "#version 100\n"
    "attribute vec2 in_pos;\n"
    "attribute vec2 in_uv;\n"
    "varying lowp vec2 uv;\n"
    "void main() {\n"
    "  uv = in_uv;\n"
    "  gl_Position = vec4(in_pos, 0.0, 1.0);\n"
    "}\n";
// Red 0xFFFF0000 is stored as bytes 0, 0, 255, 255 and sampled with its red in c.b, which is
// written first. Alpha is forced to 1, so the frame's own alpha byte has no effect.
const char* const kDisplayFragment =
    "#version 100\n"
    "precision mediump float;\n"
    "varying lowp vec2 uv;\n"
    "uniform sampler2D tex;\n"
    "void main() {\n"
    "  vec4 c = texture2D(tex, uv);\n"
    "  gl_FragColor = vec4(c.b, c.g, c.r, 1.0);\n"
    "}\n";
// The corner comes from in_uv, not in_pos: rect.xy is where texture row 0 begins and rect.zw the
// extent in clip space. A rect of (0, 0, 0.5, -0.5) puts uv (1, 1) at (0.5, -0.5), so a negative
// height runs down the window.
const char* const kCursorVertex =
    "#version 100\n"
    "attribute vec2 in_pos;\n"
    "attribute vec2 in_uv;\n"
    "uniform vec4 rect;\n"
    "varying lowp vec2 uv;\n"
    "void main() {\n"
    "  uv = in_uv;\n"
    "  gl_Position = vec4(rect.xy + in_uv * rect.zw, 0.0, 1.0);\n"
    "}\n";
// Unlike the display program this keeps the alpha, which blending needs for the see-through parts
// of the cursor.
const char* const kCursorFragment =
    "#version 100\n"
    "precision mediump float;\n"
    "varying lowp vec2 uv;\n"
    "uniform sampler2D tex;\n"
    "void main() {\n"
    "  gl_FragColor = texture2D(tex, uv).bgra;\n"
    "}\n";

std::expected<WindowDrawing, std::string> make_window_drawing(const render::gpu::GlslSupport& glsl) {
  namespace gl = platform::gl;
  WindowDrawing d;
  d.quad = gl::make_quad_buffers(kQuadVertices, kQuadIndices);

  // Until the first picture arrives the display shows this single opaque black pixel, which agrees
  // with the default display size of 1 x 1.
  constexpr std::array<std::uint8_t, 4> kBlack = {0, 0, 0, 255};
  auto display = make_window_program(glsl, kBlack, kDisplayVertex, kDisplayFragment, "display");
  if (!display) return std::unexpected(std::move(display.error()));
  d.display = *display;

  // Fully transparent, so a cursor drawn before its first picture would add no colour.
  constexpr std::array<std::uint8_t, 4> kClear = {0, 0, 0, 0};
  auto cursor = make_window_program(glsl, kClear, kCursorVertex, kCursorFragment, "cursor");
  if (!cursor) return std::unexpected(std::move(cursor.error()));
  d.cursor = *cursor;
  d.cursor_rect = gl::uniform_location(d.cursor.program, "rect");
  return d;
}

void show_cpu_picture(WindowDrawing& drawing, const CpuPicture& picture) {
  const std::size_t n = static_cast<std::size_t>(picture.width) * picture.height;
  // A picture whose pixels do not cover its size is not shown rather than read past.
  if (picture.width == 0 || picture.height == 0 || picture.pixels.size() < n) return;
  const auto w = static_cast<std::int32_t>(picture.width);
  const auto h = static_cast<std::int32_t>(picture.height);
  // An equal size refills the existing texture, while a new size has to give it new storage. The
  // recorded size must change together with the texture, or a later update would use the wrong
  // dimensions.
  if (picture.width == drawing.display_width && picture.height == drawing.display_height) {
    platform::gl::update_texture(drawing.display.texture, w, h, picture.pixels.data());
  } else {
    platform::gl::resize_texture(drawing.display.texture, w, h, picture.pixels.data());
    drawing.display_width = picture.width;
    drawing.display_height = picture.height;
  }
}

void show_cursor_picture(WindowDrawing& drawing, const CursorImage& image) {
  const std::size_t n = static_cast<std::size_t>(image.width) * image.height;
  if (image.width == 0 || image.height == 0 || image.pixels.size() < n) return;
  // Resized for each picture, with no size kept here; the size for drawing is held in
  // WindowCursor.
  platform::gl::resize_texture(drawing.cursor.texture, static_cast<std::int32_t>(image.width),
                               static_cast<std::int32_t>(image.height), image.pixels.data());
}

void draw_display(const WindowDrawing& drawing, platform::SurfaceSize surface) {
  // A surface without area, as a minimised window can have, draws nothing.
  if (surface.width < 1 || surface.height < 1) return;
  platform::gl::draw_quad(drawing.quad, {drawing.display.program, drawing.display.texture, drawing.display.sampler, false},
                          surface.width, surface.height);
}

}  // namespace orv::window
