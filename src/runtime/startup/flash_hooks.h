#pragma once

namespace orv::startup {

// The natives and allocators of the flash classes' subsystems, which the classes forward to:
// display objects, movie clips, services, files, drawing, pixel work, input, render probes and
// filters, media. A boot installs them before the classes are made; a tool that builds a player
// without the boot installs them the same way.
void install_flash_hooks();

}  // namespace orv::startup
