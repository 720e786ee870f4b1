#pragma once

// Fills the display list's content probes that the renderer answers: shape, morph-shape and
// Graphics hit tests and filter margins.
namespace orv::render {

void install_render_probes();

}  // namespace orv::render
