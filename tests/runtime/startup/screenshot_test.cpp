/*
 * Exercises picture sizing, the screenshot path and the copy counter without a real renderer.
 * CountingRenderer supplies the callbacks that take_screenshot uses, counts the renders and
 * collects the error text. Two environment variables steer the work: one repeats the normal render
 * and the other adds a one-thread render to compare with it. The tests set or unset both before a
 * picture is drawn, so settings from the outer environment can't change the counts.
 */
#include "runtime/startup/screenshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "runtime/render/pool.h"
#include "runtime/startup/file_bytes.h"
#include "support/png_codec.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/text_pattern.h"

namespace orv::startup {
namespace {

using test::ScopedEnv;

// Results are limited to the signed 32-bit range: 1e6 times 1e6 gives 2147483647 instead of
// overflowing. A NaN scale gives 0 by 0, a size that take_screenshot refuses as empty.
TEST(ScaledStageSize, RoundsHalvesAwayAndSaturates) {
  const struct {
    double sw, sh, scale;
    PictureSize want;
  } rows[] = {
      {1000, 700, 0.5, {500, 350}},
      {1000, 700, 0.25, {250, 175}},
      {1000, 700, 2, {2000, 1400}},
      {1, 3, 2.5, {3, 8}},  // 2.5 and 7.5 round up
      {1000, 700, std::numeric_limits<double>::quiet_NaN(), {0, 0}},
      {1e6, 1, 1e6, {std::numeric_limits<std::int32_t>::max(), 1000000}},
      {-1e6, 1, 1e6, {std::numeric_limits<std::int32_t>::min(), 1000000}},
  };
  for (const auto& r : rows) EXPECT_EQ(scaled_stage_size(r.sw, r.sh, r.scale), r.want) << r.sw << " " << r.scale;
}

// A renderer seam that counts its calls; the one-thread render may differ from the normal one.
struct CountingRenderer {
  int images = 0;
  int single = 0;
  std::vector<std::size_t> differ_at;  // pixels the one-thread picture changes
  std::string err;

  // The callbacks hold a pointer to this object, so it must outlive the host and must not be moved
  // while the host is in use.
  ScreenshotHost host() {
    ScreenshotHost h;
    h.render_image = [this](std::int32_t w, std::int32_t h) {
      ++images;
      // Alpha is the top byte, then red 0x33, green 0x66 and blue 0x99. The width is widened first
      // so that the product is computed in size_t.
      return render::Picture(static_cast<std::size_t>(w) * h, 0xFF336699u);
    };
    h.render_to_size = [this](std::int32_t w, std::int32_t h, std::uint64_t threads) {
      ++single;
      EXPECT_EQ(threads, 1u);
      render::Picture p(static_cast<std::size_t>(w) * h, 0xFF336699u);
      // Stores the pixel's own index in the colour, so a report line shows which pixel it read:
      // index 10 becomes ff00000a.
      for (std::size_t i : differ_at) p[i] = 0xFF000000u | static_cast<std::uint32_t>(i);
      return p;
    };
    h.write_err = [this](std::string_view s) { err += s; };
    return h;
  }
};

TEST(Screenshot, RepeatCountFromTheSwitch) {
  test::TempDir dir;
  ScopedEnv verify("SWDM_RENDER_VERIFY", std::nullopt);
  const struct {
    std::optional<std::string> value;
    int renders;
  } rows[] = {{std::nullopt, 1}, {"0", 1}, {"abc", 1}, {"5", 5}, {"2", 2}};
  // Zero and text that is no number fall back to one render, so a bad setting never prevents the
  // picture.
  for (const auto& r : rows) {
    ScopedEnv repeat("SWDM_RENDER_REPEAT", r.value);
    CountingRenderer renderer;
    take_screenshot(dir.path() / "shot.png", {4, 3}, renderer.host());
    EXPECT_EQ(renderer.images, r.renders) << r.value.value_or("unset");
    EXPECT_EQ(renderer.single, 0);
    // The measured time changes from run to run, so the line is matched against a pattern.
    EXPECT_TRUE(test::matches_digits_pattern(renderer.err, "rendered 4x3 in #.# ms\n")) << renderer.err;
  }
}

TEST(Screenshot, WritesThePictureAsPng) {
  test::TempDir dir;
  ScopedEnv repeat("SWDM_RENDER_REPEAT", std::nullopt);
  ScopedEnv verify("SWDM_RENDER_VERIFY", std::nullopt);
  CountingRenderer renderer;
  take_screenshot(dir.path() / "shot.png", {4, 3}, renderer.host());
  auto bytes = read_file_bytes(dir.path() / "shot.png");
  ASSERT_TRUE(bytes);
  // Decodes with libpng rather than the project's own code, so a mistake in the writer can't be
  // hidden by a matching one in a reader.
  auto read = test::libpng_read(*bytes);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->width, 4u);
  EXPECT_EQ(read->height, 3u);
  // Red and blue differ, so checking these two bytes catches swapped channels in any of the 4 x 3
  // pixels.
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(read->rgba[4 * i], 0x33);
    EXPECT_EQ(read->rgba[4 * i + 2], 0x99);
  }
}

TEST(Screenshot, VerifyCountsDifferencesAndShowsTheFirstFive) {
  test::TempDir dir;
  ScopedEnv repeat("SWDM_RENDER_REPEAT", std::nullopt);
  ScopedEnv verify("SWDM_RENDER_VERIFY", "");
  CountingRenderer renderer;
  // Twelve pixels, not in order.
  renderer.differ_at = {49, 3, 7, 10, 11, 12, 13, 20, 30, 40, 45, 2};
  take_screenshot(dir.path() / "shot.png", {10, 5}, renderer.host());
  EXPECT_EQ(renderer.single, 1);
  // The normal thread count depends on the machine, so the expected text is built from it.
  const std::string k = std::to_string(render::render_thread_count());
  const std::size_t at = renderer.err.find("1 thread vs ");
  ASSERT_NE(at, std::string::npos) << renderer.err;
  // Differences are listed in picture order, not in the order of differ_at: index 2 is last there
  // but first here. In a picture 10 wide, index 10 is at (0, 1). The one-thread colour comes
  // first, and the total still counts all 12.
  EXPECT_EQ(renderer.err.substr(at), "1 thread vs " + k + ": 12 pixels differ\n"
                                     "  at (2, 0): ff000002 vs ff336699\n"
                                     "  at (3, 0): ff000003 vs ff336699\n"
                                     "  at (7, 0): ff000007 vs ff336699\n"
                                     "  at (0, 1): ff00000a vs ff336699\n"
                                     "  at (1, 1): ff00000b vs ff336699\n");
}

TEST(Screenshot, FailuresAreReportedAndTheRunGoesOn) {
  test::TempDir dir;
  ScopedEnv repeat("SWDM_RENDER_REPEAT", std::nullopt);
  ScopedEnv verify("SWDM_RENDER_VERIFY", std::nullopt);
  {
    CountingRenderer renderer;
    const auto missing = dir.path() / "missing" / "shot.png";
    take_screenshot(missing, {4, 3}, renderer.host());
    // Compares only the end, since other text such as the timing line may come before the failure.
    EXPECT_TRUE(renderer.err.ends_with("could not write " + missing.string() + ": No such file or directory\n"))
        << renderer.err;
  }
  // A zero or negative side is refused before rendering, so the message is the entire output.
  // Otherwise -3, turned into size_t by the renderer, would ask for an enormous picture.
  for (const PictureSize size : {PictureSize{0, 0}, PictureSize{-3, 5}, PictureSize{5, 0}}) {
    CountingRenderer renderer;
    const auto file = dir.path() / "empty.png";
    take_screenshot(file, size, renderer.host());
    EXPECT_EQ(renderer.err, "could not write " + file.string() + ": empty picture (" + std::to_string(size.width) +
                                " x " + std::to_string(size.height) + ")\n");
    EXPECT_EQ(renderer.images, 0);
    EXPECT_FALSE(std::filesystem::exists(file));
  }
}

TEST(HiCopyCounter, UnsetGivesZeros) {
  // The counter is shared by the whole process, so the test clears it first instead of relying on
  // what ran before.
  set_hi_copy_counter(nullptr);
  EXPECT_EQ(hi_copy_counts().copies, 0u);
  EXPECT_EQ(hi_copy_counts().bytes, 0u);
  set_hi_copy_counter([] { return HiCopyCounts{3, 1u << 20}; });
  EXPECT_EQ(hi_copy_counts().copies, 3u);
  // Removes the counter again so that later tests in this process don't read its fixed counts.
  set_hi_copy_counter(nullptr);
}

}  // namespace
}  // namespace orv::startup
