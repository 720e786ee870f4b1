/*
 * Wraps the OpenGL calls that put one textured quad on screen and read the result back. Buffers,
 * textures and programs are made first and returned as plain GL names that the caller keeps;
 * draw_quad then binds them together and sets the pipeline state it depends on. Attribute
 * locations 0 and 1 join the two halves: make_quad_buffers lays out its vertices for them and
 * make_program binds the shader inputs to them. Texture and program bindings stay changed after a
 * call, so other GL code must set its own.
 */
#include "platform/gl_context.h"

#include <epoxy/gl.h>

namespace orv::platform::gl {
namespace {

// The driver's info log of a shader or program, through its matching getters.
template <auto GetLength, auto GetLog>
std::string info_log(GLuint object) {
  GLint length = 0;
  GetLength(object, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  // The reported length counts the closing null, so the string ends in one after the copy; the
  // loop below strips it together with trailing newlines.
  if (length > 0) GetLog(object, length, nullptr, log.data());
  while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
  return log;
}
std::string shader_log(GLuint shader) {
  return info_log<[](GLuint o, GLenum p, GLint* v) { glGetShaderiv(o, p, v); },
                  [](GLuint o, GLsizei n, GLsizei* l, char* t) { glGetShaderInfoLog(o, n, l, t); }>(shader);
}
std::string program_log(GLuint program) {
  return info_log<[](GLuint o, GLenum p, GLint* v) { glGetProgramiv(o, p, v); },
                  [](GLuint o, GLsizei n, GLsizei* l, char* t) { glGetProgramInfoLog(o, n, l, t); }>(program);
}

std::expected<GLuint, std::string> compile(GLenum stage, const std::string& text) {
  const GLuint shader = glCreateShader(stage);
  const char* source = text.c_str();
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return shader;
  // The log belongs to the shader object, so it is copied out before the delete.
  std::string log = (stage == GL_VERTEX_SHADER ? "vertex stage: " : "fragment stage: ") + shader_log(shader);
  glDeleteShader(shader);
  return std::unexpected(std::move(log));
}

// Acts on whichever texture is bound, so callers bind theirs first. The default minifying filter
// needs mipmaps; with only level 0 uploaded the texture would be incomplete.
void set_nearest_clamped() {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

}  // namespace

std::string gl_string(GlString which) {
  GLenum name = GL_VENDOR;
  switch (which) {
    case GlString::Vendor: name = GL_VENDOR; break;
    case GlString::Renderer: name = GL_RENDERER; break;
    case GlString::Version: name = GL_VERSION; break;
    case GlString::ShadingLanguage: name = GL_SHADING_LANGUAGE_VERSION; break;
  }
  const GLubyte* text = glGetString(name);
  return text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

QuadBuffers make_quad_buffers(std::span<const float, 16> vertices, std::span<const std::uint16_t, 6> indices) {
  QuadBuffers q;
  glGenVertexArrays(1, &q.vertex_array);
  glBindVertexArray(q.vertex_array);
  glGenBuffers(1, &q.vertices);
  glBindBuffer(GL_ARRAY_BUFFER, q.vertices);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size_bytes()), vertices.data(), GL_STATIC_DRAW);
  glGenBuffers(1, &q.indices);
  // The index buffer binding is recorded in the bound vertex array, so draw_quad gets it back by
  // binding the array alone.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, q.indices);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size_bytes()), indices.data(),
               GL_STATIC_DRAW);
  // Four floats a vertex, so the 16 floats make four corners. Position takes bytes 0 to 7 and the
  // texture coordinate bytes 8 to 15.
  constexpr GLsizei kStride = 4 * sizeof(float);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, kStride, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<const void*>(2 * sizeof(float)));
  glBindVertexArray(0);
  return q;
}

std::uint32_t make_texture(std::int32_t width, std::int32_t height, std::span<const std::uint8_t> bytes) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  set_nearest_clamped();
  // Unpack alignment is context state that other code may have changed. RGBA rows are multiples of
  // 4 bytes, so a value of 4 implies no padding between them.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
  return texture;
}

void update_texture(std::uint32_t texture, std::int32_t width, std::int32_t height, const void* bytes) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // Writes into the existing storage, so width and height may not exceed the texture's size; a
  // bigger image needs resize_texture.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bytes);
}

void resize_texture(std::uint32_t texture, std::int32_t width, std::int32_t height, const void* bytes) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes);
}

std::expected<std::uint32_t, std::string> make_program(const std::string& vertex, const std::string& fragment) {
  auto vs = compile(GL_VERTEX_SHADER, vertex);
  if (!vs) return std::unexpected(std::move(vs.error()));
  auto fs = compile(GL_FRAGMENT_SHADER, fragment);
  if (!fs) {
    glDeleteShader(*vs);
    return std::unexpected(std::move(fs.error()));
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, *vs);
  glAttachShader(program, *fs);
  // Attribute locations take effect only at link time, so they are bound before glLinkProgram.
  glBindAttribLocation(program, 0, "in_pos");
  glBindAttribLocation(program, 1, "in_uv");
  glLinkProgram(program);
  // Attached shaders are only marked for deletion here and go away with the program.
  glDeleteShader(*vs);
  glDeleteShader(*fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok == GL_TRUE) return program;
  std::string log = "link: " + program_log(program);
  glDeleteProgram(program);
  return std::unexpected(std::move(log));
}

std::int32_t uniform_location(std::uint32_t program, const char* name) { return glGetUniformLocation(program, name); }

void draw_quad(const QuadBuffers& quad, const QuadDraw& draw, std::int32_t width, std::int32_t height) {
  glViewport(0, 0, width, height);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  if (draw.blend) {
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Colours already carry their alpha, so the source factor is one: 0.25 at alpha 0.5 over 1.0
    // gives 0.25 + 1.0 * 0.5 = 0.75.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    glDisable(GL_BLEND);
  }
  glUseProgram(draw.program);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, draw.texture);
  // glUniform calls write to the program in use, so they follow glUseProgram. The value 0 is the
  // texture unit, not the texture's name.
  if (draw.sampler >= 0) glUniform1i(draw.sampler, 0);
  if (draw.rect_uniform >= 0) glUniform4f(draw.rect_uniform, draw.rect[0], draw.rect[1], draw.rect[2], draw.rect[3]);
  glBindVertexArray(quad.vertex_array);
  glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
  glBindVertexArray(0);
}

std::vector<std::uint8_t> read_back_buffer(std::int32_t width, std::int32_t height) {
  // Negative sizes count as 0, and an empty result returns before GL is touched. A 3 by 2 area
  // takes 24 bytes.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width > 0 ? width : 0) *
                                  static_cast<std::size_t>(height > 0 ? height : 0) * 4);
  if (bytes.empty()) return bytes;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
  return bytes;
}

}  // namespace orv::platform::gl
