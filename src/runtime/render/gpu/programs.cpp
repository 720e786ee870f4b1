/*
 * Adapts GLSL ES 1.00 shader texts to desktop GLSL by plain text substitution. The context's
 * version text is first reduced to a number and then to three flags, which pick the #version line
 * for the rewrite. With no flag set, the texts pass through untouched.
 */
#include "runtime/render/gpu/programs.h"

#include <cctype>
#include <cstdint>

namespace orv::render::gpu {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains `from` cannot loop
  // forever.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The leading "D.D" of the text as major * 100 + minor (two digits), 0 when there is none.
std::uint32_t leading_version(std::string_view text) {
  std::size_t i = 0;
  std::uint32_t major = 0;
  bool digits = false;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) {
    major = major * 10 + static_cast<std::uint32_t>(text[i++] - '0');
    digits = true;
    // Stops a long run of digits before major can overflow.
    if (major > 1000) return 0;
  }
  if (!digits || i >= text.size() || text[i] != '.') return 0;
  ++i;
  std::uint32_t minor = 0;
  int minor_digits = 0;
  while (i < text.size() && minor_digits < 2 && std::isdigit(static_cast<unsigned char>(text[i])) != 0) {
    minor = minor * 10 + static_cast<std::uint32_t>(text[i++] - '0');
    ++minor_digits;
  }
  // A lone minor digit counts as tenths: "1.4" gives 140, the same as "1.40".
  if (minor_digits == 1) minor *= 10;
  return major * 100 + minor;
}

}  // namespace

GlslSupport glsl_support(std::string_view version_text) {
  // An ES context names itself ("OpenGL ES GLSL ES 1.00"), and takes none of the desktop versions.
  if (version_text.find("ES") != std::string_view::npos) return {};
  // For example, "1.40 ..." gives 140, which sets only v130.
  const std::uint32_t v = leading_version(version_text);
  return {v >= 330, v >= 150, v >= 130};
}

ProgramTexts rewrite_glsl(const GlslSupport& support, std::string_view vertex, std::string_view fragment) {
  ProgramTexts out{std::string(vertex), std::string(fragment)};
  const char* number = support.v330 ? "330" : support.v150 ? "150" : support.v130 ? "130" : nullptr;
  if (number == nullptr) return out;
  const std::string version_line = std::string("#version ") + number;

  replace_all(out.vertex, "#version 100", version_line);
  replace_all(out.vertex, "attribute ", "in ");
  replace_all(out.vertex, "varying ", "out ");

  // The output declaration goes after #version, which GLSL requires to come first; it declares the
  // frag_color that replaces gl_FragColor below.
  replace_all(out.fragment, "#version 100", version_line + "\nout vec4 frag_color;");
  replace_all(out.fragment, "varying ", "in ");
  replace_all(out.fragment, "texture2D(", "texture(");
  replace_all(out.fragment, "gl_FragColor", "frag_color");
  return out;
}

}  // namespace orv::render::gpu
