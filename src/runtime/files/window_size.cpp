/*
 * Keeps the window size as a small text file in the settings folder. Reading goes from the raw
 * bytes through trimming and a split to two range-checked sides, and a failed step yields nothing;
 * writing makes the folder first, then replaces the file.
 */
#include "runtime/files/window_size.h"

#include <string>
#include <string_view>

#include "platform/env.h"
#include "platform/files.h"
#include "runtime/files/settings.h"
#include "runtime/files/white_space.h"
#include "runtime/startup/number_text.h"

namespace orv::files {
namespace {

constexpr std::size_t kMaxWindowFileBytes = 4096;
constexpr std::int32_t kMinSide = 64;
constexpr std::int32_t kMaxSide = 16384;

std::optional<std::int32_t> side(std::string_view text) {
  const std::optional<std::int32_t> n = startup::parse_i32(text);
  if (!n || *n < kMinSide || *n > kMaxSide) return std::nullopt;
  return n;
}

}  // namespace

std::optional<WindowSize> read_window_size(std::optional<WindowSize> cli_size) {
  if (cli_size) return cli_size;
  auto text = platform::read_regular_file(settings_path("window"), kMaxWindowFileBytes);
  if (!text || !platform::is_valid_utf8(*text)) return std::nullopt;
  const std::string_view trimmed = trim_white_space(*text);
  // The first "x" parts the sides: "1280x720" gives 1280 and 720, while "1280x32" yields nothing
  // because 32 is below kMinSide.
  const std::size_t x = trimmed.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const std::optional<std::int32_t> width = side(trimmed.substr(0, x));
  const std::optional<std::int32_t> height = side(trimmed.substr(x + 1));
  if (!width || !height) return std::nullopt;
  return WindowSize{*width, *height};
}

void write_window_size(std::int32_t width, std::int32_t height) {
  if (width < kMinSide || height < kMinSide) return;
  const std::string folder = settings_folder();
  // An empty folder path leaves nothing to create. A failure here is dropped, and the write below
  // is still tried.
  if (!folder.empty()) (void)platform::create_folders(folder);
  (void)platform::replace_file_durably(folder, "window", "window.swdm-tmp",
                                       std::to_string(width) + "x" + std::to_string(height) + "\n");
}

}  // namespace orv::files
