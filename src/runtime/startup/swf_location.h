#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace orv::startup {

// The folder of the running executable, or nothing when it is unknown.
std::optional<std::filesystem::path> exe_folder();

// PATH as displayed, ": " and the system's description of ERROR.
std::string path_error_text(const std::filesystem::path& path, std::error_code error);

// The SWF to run: GIVEN unchanged when the command line named one; else the default
// file beside the executable, else in the current folder, whichever first names a
// file that is not a folder.
std::expected<std::filesystem::path, std::string> find_swf(
    const std::optional<std::filesystem::path>& given,
    const std::optional<std::filesystem::path>& exe_dir);

}  // namespace orv::startup
