#pragma once

#include <string_view>

namespace orv::platform {

// Shows a modal error box with CAPTION and TEXT and returns when it is closed. Does
// nothing when no display is available or the windowing library cannot be loaded.
void show_error_box(std::string_view caption, std::string_view text);

}  // namespace orv::platform
