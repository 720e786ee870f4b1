#pragma once

// The window-size file "window" beside the save folder: the windowed size of the last run.

#include <cstdint>
#include <optional>

namespace orv::files {

struct WindowSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// CLI_SIZE when the command line gave one; else the file's "WxH" when both sides lie in
// 64..16384; else nothing (also when the file is missing or damaged).
std::optional<WindowSize> read_window_size(std::optional<WindowSize> cli_size);

// Replaces the file durably with "WxH\n"; nothing when a side is below 64. Failures are ignored:
// the next run opens at the default size.
void write_window_size(std::int32_t width, std::int32_t height);

}  // namespace orv::files
