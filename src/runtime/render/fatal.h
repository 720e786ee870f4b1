#pragma once

#include <string_view>

namespace orv::render {

// The renderer's failures are fatal stops: "error: TEXT" on the standard error stream and exit 1.
[[noreturn]] void render_fatal(std::string_view text);

}  // namespace orv::render
