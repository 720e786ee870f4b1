#pragma once

// GLSL program texts and their adaptation to the context's shading-language version.

#include <string>
#include <string_view>

namespace orv::render::gpu {

// The shading-language versions a context accepts, from its GL_SHADING_LANGUAGE_VERSION text.
struct GlslSupport {
  bool v330 = false;
  bool v150 = false;
  bool v130 = false;
};
// "4.50 - ...", "1.40", "OpenGL ES GLSL ES 1.0.16" (an ES context accepts none of the three).
GlslSupport glsl_support(std::string_view version_text);

struct ProgramTexts {
  std::string vertex;
  std::string fragment;
  friend bool operator==(const ProgramTexts&, const ProgramTexts&) = default;
};

// The window's GLSL ES 1.00 texts rewritten for the newest of 330, 150 and 130 that SUPPORT has;
// unchanged when it has none.
ProgramTexts rewrite_glsl(const GlslSupport& support, std::string_view vertex, std::string_view fragment);

}  // namespace orv::render::gpu
