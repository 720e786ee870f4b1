/*
 * Writes one error line and leaves through _Exit, which runs no destructors or exit handlers.
 */
#include "runtime/render/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace orv::render {

void render_fatal(std::string_view text) {
  std::fflush(stdout);
  std::fprintf(stderr, "error: %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace orv::render
