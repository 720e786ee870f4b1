#pragma once

// Finding and loading the user's Steam client library. The places a Steam installation keeps
// its 64-bit client, in order: the SDK link folder ~/.steam/sdk64, the installation linked
// from ~/.steam/steam, and the installation in the user's data folder.

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/dynlib.h"

namespace orv::steam {

inline constexpr const char* kClientLibraryName = "steamclient.so";

// The candidate library paths, from HOME and XDG_DATA_HOME; a base that is unset or not an
// absolute path gives no candidate (XDG_DATA_HOME then falls back to HOME's ".local/share").
std::vector<std::filesystem::path> client_library_candidates();

// The first candidate that names a regular file (links followed) and loads. A loaded library
// stays loaded; loading it again gives the same handle.
std::optional<platform::LibraryHandle> load_client_library();

}  // namespace orv::steam
