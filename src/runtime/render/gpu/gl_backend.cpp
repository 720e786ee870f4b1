#include "runtime/render/gpu/gl_backend.h"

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

}  // namespace orv::render::gpu
