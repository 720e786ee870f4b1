#pragma once

// The GL back end's pieces the window uses before the GPU renderer draws anything.

namespace orv::render::gpu {

// Prints "[gpu] RENDERER (VENDOR)" once the driver names its renderer; nothing otherwise.
void print_gl_info();

}  // namespace orv::render::gpu
