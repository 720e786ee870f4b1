/*
 * Renders the stage at a requested size, reports the time taken, optionally compares the result
 * with a one-thread render, and saves it as a PNG. Rendering and messages go through the
 * ScreenshotHost, while the profile, the switches and the file write are called directly. The copy
 * counts come from a process-wide function pointer that other code may install.
 */
#include "runtime/startup/screenshot.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/clock.h"
#include "platform/console.h"
#include "runtime/flash/asset_library.h"
#include "runtime/render/png.h"
#include "runtime/render/pool.h"
#include "runtime/render/profile.h"
#include "runtime/render/saturate.h"
#include "runtime/startup/file_bytes.h"
#include "runtime/startup/number_text.h"
#include "runtime/startup/switches.h"

namespace orv::startup {
namespace {

constexpr std::size_t kVerifyShown = 5;

// The initial counter, which keeps the pointer non-null so that hi_copy_counts can call it without
// a test.
HiCopyCounts no_hi_copies() { return {}; }

std::atomic<HiCopyCounter> g_hi_copy_counter{no_hi_copies};

std::string hex8(std::uint32_t v) {
  // Eight digits and the terminator; 255 gives 000000ff.
  char text[9];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

}  // namespace

PictureSize scaled_stage_size(double stage_width, double stage_height, double scale) {
  return {render::sat_round_i32(stage_width * scale), render::sat_round_i32(stage_height * scale)};
}

PictureSize scaled_stage_size(double scale) {
  const flash::AssetLibrary& library = flash::asset_library();
  return scaled_stage_size(library.stage_width, library.stage_height, scale);
}

std::expected<void, std::string> write_picture_png(const std::filesystem::path& file, const render::Picture& pixels,
                                                   std::int32_t width, std::int32_t height) {
  // A PNG of no pixels is not a valid file.
  if (width < 1 || height < 1) {
    return std::unexpected("empty picture (" + std::to_string(width) + " x " + std::to_string(height) + ")");
  }
  const std::vector<std::uint8_t> png =
      render::write_png(pixels, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  if (auto written = write_file_bytes(file, png); !written) return std::unexpected(written.error().message());
  return {};
}

void set_hi_copy_counter(HiCopyCounter counter) {
  // Null puts the zero counter back. The release store pairs with the acquire load in
  // hi_copy_counts.
  g_hi_copy_counter.store(counter != nullptr ? counter : no_hi_copies, std::memory_order_release);
}

HiCopyCounts hi_copy_counts() { return g_hi_copy_counter.load(std::memory_order_acquire)(); }

ScreenshotHost stage_screenshot_host() {
  ScreenshotHost host;
  host.write_err = [](std::string_view s) { platform::write_stderr(s); };
  return host;
}

std::string render_verify_lines(const render::Picture& one_thread, const render::Picture& picture, std::int32_t width,
                                std::uint64_t threads) {
  // Only the length common to both pictures is compared, which keeps the indexing in range.
  const std::size_t n = std::min(one_thread.size(), picture.size());
  std::string shown;
  std::uint64_t differ = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (one_thread[i] == picture[i]) continue;
    // The count rises for each difference, but only the first five add a line of text.
    if (differ++ < kVerifyShown) {
      // Turns an index into a column and a row: with width 640, index 1290 is (10, 2). A width
      // below 1 is taken as 1 to avoid dividing by zero.
      const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 1;
      shown += "  at (" + std::to_string(i % w) + ", " + std::to_string(i / w) + "): " + hex8(one_thread[i]) + " vs " +
               hex8(picture[i]) + "\n";
    }
  }
  return "1 thread vs " + std::to_string(threads) + ": " + std::to_string(differ) + " pixels differ\n" + shown;
}

void take_screenshot(const std::filesystem::path& file, PictureSize size, const ScreenshotHost& host) {
  const std::string shown = file.string();
  if (size.width < 1 || size.height < 1) {
    // A side below 1 makes write_picture_png fail before it looks at the pixels, so the empty
    // picture is enough and error() is valid.
    host.write_err("could not write " + shown + ": " + write_picture_png(file, {}, size.width, size.height).error() +
                   "\n");
    return;
  }
  // The switch's rule turns 0 into 1, so at least one picture is rendered and the division below
  // is never by zero.
  const std::uint64_t repeats = switches::number(Switch::RenderRepeat);

  // Reset just before the timed loop so that the profile printed afterwards starts from these
  // renders.
  render::reset_render_profile();
  const platform::MonotonicInstant start = platform::monotonic_now();
  render::Picture picture;
  for (std::uint64_t i = 0; i < repeats; ++i) picture = host.render_image(size.width, size.height);
  // Nanoseconds to milliseconds, averaged over the repeats: 30,000,000 ns for 3 repeats gives 10
  // ms.
  const double ms = static_cast<double>(platform::nanoseconds_between(start, platform::monotonic_now())) / 1e6 /
                    static_cast<double>(repeats);
  host.write_err("rendered " + std::to_string(size.width) + "x" + std::to_string(size.height) + " in " +
                 fixed_text(ms, 1) + " ms\n");
  render::print_render_profile(static_cast<std::uint32_t>(repeats));

  if (switches::present(Switch::RenderStats)) {
    const HiCopyCounts hi = hi_copy_counts();
    host.write_err("  " + std::to_string(hi.copies) + " high-resolution bitmap copies, " +
                   fixed_text(static_cast<double>(hi.bytes) / 1048576.0, 1) + " MiB\n");
  }
  if (switches::present(Switch::RenderVerify)) {
    // Rendered after the time and profile are printed, so this extra render counts in neither.
    const render::Picture single = host.render_to_size(size.width, size.height, 1);
    host.write_err(render_verify_lines(single, picture, size.width, render::render_thread_count()));
  }
  // The picture is written even when the verifying render found differences.
  if (auto written = write_picture_png(file, picture, size.width, size.height); !written) {
    host.write_err("could not write " + shown + ": " + written.error() + "\n");
  }
}

}  // namespace orv::startup
