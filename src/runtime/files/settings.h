#pragma once

// The program's own Settings: read once at start from the "orvantis" file beside the save folder,
// overridden by SWDM_LANCZOS and SWDM_SHARP_TREES, changed and saved by the options panel, and
// read without a lock by the frame pacing, the renderers and the drawing API.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orv::files {

// One writer at a time (the main thread at start, then the game thread); every field is read and
// written on its own with relaxed order. The start values hold until load_settings.
struct Settings {
  std::atomic<bool> vsync{true};
  std::atomic<std::uint32_t> max_fps{0};  // 0: no limit
  std::atomic<bool> lanczos{true};
  std::atomic<bool> sharp_trees{false};
  // Raised each time lanczos is toggled; part of the still-image cache key.
  std::atomic<std::uint32_t> filter_generation{0};
};

// The process's Settings, never destroyed.
Settings& settings();

// The values of a Settings file.
struct SettingsValues {
  bool vsync = true;
  std::uint32_t max_fps = 0;
  bool lanczos = true;
  bool sharp_trees = false;
  friend bool operator==(const SettingsValues&, const SettingsValues&) = default;
};

// What a Settings file's text gives: the values, and the first line that could not be used whole.
struct SettingsText {
  SettingsValues values;
  std::optional<std::string> fault;
};
SettingsText parse_settings(std::string_view text);

// The folder of the Settings and window-size files: the parent of the save folder, or the save
// folder itself when it has none; the empty path stands for the current folder.
std::string settings_folder();

// The file NAME beside the save folder: in its parent, or in the save folder itself when that has
// no parent; the bare name when the parent is the empty path.
std::filesystem::path settings_path(std::string_view name);

// Reads the Settings file into settings() and applies the two switches. A file that is there but
// cannot be used whole costs one line on the standard error stream.
void load_settings();

// Writes the four values, replacing the file durably; a failure is printed as "could not save
// PATH: REASON" and returns false.
bool save_settings();

}  // namespace orv::files
