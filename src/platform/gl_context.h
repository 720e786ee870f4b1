#pragma once

// The small drawing vocabulary the window needs over the current OpenGL context: immutable
// buffers for one quad, RGBA8 textures, programs from source text, and a quad draw. Every call
// acts on the context current on the calling thread.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace orv::platform::gl {

enum class GlString { Vendor, Renderer, Version, ShadingLanguage };
// The driver's text; empty when it gives none.
std::string gl_string(GlString which);

// Vertex and index buffers of a quad, bound in a vertex array: two float attributes per vertex
// (location 0: position, location 1: texture coordinate), 16 bytes a vertex.
struct QuadBuffers {
  std::uint32_t vertex_array = 0;
  std::uint32_t vertices = 0;
  std::uint32_t indices = 0;
};
QuadBuffers make_quad_buffers(std::span<const float, 16> vertices, std::span<const std::uint16_t, 6> indices);

// An RGBA8 texture clamped to the edge with nearest filtering; BYTES holds width * height * 4.
std::uint32_t make_texture(std::int32_t width, std::int32_t height, std::span<const std::uint8_t> bytes);
// Replaces all pixels of a texture of this size.
void update_texture(std::uint32_t texture, std::int32_t width, std::int32_t height, const void* bytes);
// Gives the texture a new size and these pixels.
void resize_texture(std::uint32_t texture, std::int32_t width, std::int32_t height, const void* bytes);

// Compiles and links a program whose attributes "in_pos" and "in_uv" sit at locations 0 and 1.
// The error is the stage that failed and the driver's log.
std::expected<std::uint32_t, std::string> make_program(const std::string& vertex, const std::string& fragment);
// The location of a uniform, -1 when the program has none of that name.
std::int32_t uniform_location(std::uint32_t program, const char* name);

struct QuadDraw {
  std::uint32_t program = 0;
  std::uint32_t texture = 0;
  std::int32_t sampler = -1;  // the "tex" uniform
  bool blend = false;         // premultiplied "over"; otherwise the quad replaces what is there
  std::int32_t rect_uniform = -1;  // a vec4 uniform set to RECT before the draw
  std::array<float, 4> rect{};
};
// Draws the quad's six indices over the viewport (0, 0, width, height).
void draw_quad(const QuadBuffers& quad, const QuadDraw& draw, std::int32_t width, std::int32_t height);

// The default framebuffer's back buffer as RGBA bytes, bottom row first.
std::vector<std::uint8_t> read_back_buffer(std::int32_t width, std::int32_t height);

}  // namespace orv::platform::gl
