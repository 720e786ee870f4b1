#pragma once

#include <filesystem>
#include <optional>

namespace orv::startup {

// The folder of the SWF: the parent of its canonical path (links resolved), or of
// SWF_PATH itself when that cannot be resolved; empty when the path has no parent.
std::filesystem::path folder_of_swf(const std::filesystem::path& swf_path);

// The process-wide game folder, empty until a game run sets it; any thread may read it.
void set_game_folder(const std::filesystem::path& folder);
std::optional<std::filesystem::path> game_folder();

}  // namespace orv::startup
