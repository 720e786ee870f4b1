#pragma once

// The boot step after the library is loaded: the "predecode" thread over the library's large
// bitmaps.

#include <optional>

#include "platform/threads.h"
#include "runtime/flash/asset_library.h"

namespace orv::startup {

// Starts the thread unless SWDM_NO_PREDECODE is present, no backend is installed or nothing is
// large enough; a thread that cannot start is no error. The library must stay installed or
// retired (never freed) for the rest of the process, as the thread reads it.
std::optional<platform::Thread> start_predecode_thread(const flash::AssetLibrary& library);

}  // namespace orv::startup
