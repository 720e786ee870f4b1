#pragma once

// Fills the flash-class hooks and display-content probes that the drawing API answers.

namespace orv::drawing {

void install_drawing_hooks();

}  // namespace orv::drawing
