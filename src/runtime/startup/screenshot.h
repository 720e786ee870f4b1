#pragma once

// The headless --screenshot: the stage rendered at the scaled stage size, timed over the repeat
// count, checked against a one-thread render when asked, and written as a PNG.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/render/frame.h"

namespace orv::startup {

struct PictureSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

// The stage size times the scale, each side rounded half away from zero and saturated to 32
// bits (NaN gives 0).
PictureSize scaled_stage_size(double stage_width, double stage_height, double scale);
// The same over the loaded asset library's stage.
PictureSize scaled_stage_size(double scale);

// Writes the PNG of a width x height picture to FILE, replacing it. The error is the reason
// quoted after "could not write F: ": the system's text, or "empty picture (W x H)" for a side
// below 1, which writes nothing.
std::expected<void, std::string> write_picture_png(const std::filesystem::path& file, const render::Picture& pixels,
                                                   std::int32_t width, std::int32_t height);

// The counts of high-resolution bitmap copies made during the run and their bytes. The drawing
// API fills the entry; unset, both are 0.
struct HiCopyCounts {
  std::uint64_t copies = 0;
  std::uint64_t bytes = 0;
};
using HiCopyCounter = HiCopyCounts (*)();
void set_hi_copy_counter(HiCopyCounter counter);
HiCopyCounts hi_copy_counts();

// What the screenshot calls of the renderer and the console; tests replace the parts.
struct ScreenshotHost {
  std::function<render::Picture(std::int32_t w, std::int32_t h)> render_image = render::render_stage_image;
  std::function<render::Picture(std::int32_t w, std::int32_t h, std::uint64_t threads)> render_to_size =
      render::render_stage_to_size;
  std::function<void(std::string_view)> write_err;
};
ScreenshotHost stage_screenshot_host();

// The lines of a verifying render: the count of differing pixels against the one-thread picture
// and at most five of them, in index order.
std::string render_verify_lines(const render::Picture& one_thread, const render::Picture& picture, std::int32_t width,
                                std::uint64_t threads);

// The whole --screenshot F at the given picture size.
void take_screenshot(const std::filesystem::path& file, PictureSize size, const ScreenshotHost& host);

}  // namespace orv::startup
