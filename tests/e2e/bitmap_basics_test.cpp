// Headless runs of the bitmap_basics fixture: the BitmapData natives' results traced in hex,
// the same with the pixel threads off, the kept bitmap in the memory report, and the kept bitmap
// shown on stage in a screenshot read with libpng.
#include <gtest/gtest.h>

#include <string>

#include "support/game_output.h"
#include "support/headless_shot.h"
#include "support/program_install.h"

namespace orv::test {
namespace {

// Worked by hand from the storing and reading rules: 0x80FF0000 is stored as 0x80800000 and
// reads back as 0x80FF0000; setPixel keeps an alpha-0 pixel at 0; the flood stops at the
// black column; 0x80 red times 0.5 is 0x40.
constexpr const char* kWant =
    "[trace] new ffffffff 2 2 true\n"
    "[trace] opaque ff123456 false\n"
    "[trace] half 80ff0000 ff0000\n"
    "[trace] clear 0\n"
    "[trace] outside 0 0\n"
    "[trace] fill ff0000ff 0 0\n"
    "[trace] scroll 1 1 2\n"
    "[trace] flood ff0000 ffffff 0\n"
    "[trace] clone 2 ff00 3 (x=0, y=0, w=3, h=1)\n"
    "[trace] bytes 4 80 ff 0 0\n"
    "[trace] transform 0 ff336699\n"
    "[trace] big ff408080 ff408080\n"
    "[trace] disposed 2015\n"
    "[trace] size 2015\n";

std::string run_fixture(Install& in, const char* no_async, const char* mem_stats, std::string* all_err = nullptr,
                        const char* trace_errors = nullptr) {
  const auto opt = [](const char* v) { return v == nullptr ? std::nullopt : std::optional<std::string>(v); };
  const RunResult r = in.run({fixture_swf("bitmap_basics").string(), "--headless", "--frames", "2"},
                             {{"SWDM_SAVE_DIR", std::nullopt},
                              {"TMPDIR", in.cwd.path().string()},
                              {"SWDM_NO_ASYNC", opt(no_async)},
                              {"SWDM_MEM_STATS", opt(mem_stats)},
                              {"SWDM_TRACE_ERRORS", opt(trace_errors)}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  if (all_err != nullptr) *all_err = r.err;
  return game_err(r);
}

TEST(BitmapBasicsRun, NativesTraceTheirPixels) {
  Install in{orvantis_binary()};
  const std::string err = run_fixture(in, nullptr, nullptr);
  EXPECT_EQ(err.substr(0, std::string(kWant).size()), kWant) << err;
}

TEST(BitmapBasicsRun, WithoutPixelThreadsTheSame) {
  Install in{orvantis_binary()};
  const std::string err = run_fixture(in, "1", nullptr);
  EXPECT_EQ(err.substr(0, std::string(kWant).size()), kWant) << err;
}

TEST(BitmapBasicsRun, MemoryReportListsTheKeptBitmap) {
  Install in{orvantis_binary()};
  std::string all;
  (void)run_fixture(in, nullptr, "1", &all);
  EXPECT_NE(all.find("; 1 bitmaps 1 MiB + 0 MiB copies (1 MiB counted)"), std::string::npos) << all;
  EXPECT_NE(all.find("[mem]   bitmap groups: 1x 500x400 = 1M"), std::string::npos) << all;
  EXPECT_NE(all.find("[mem]   biggest bitmaps: 0.8M 500x400"), std::string::npos) << all;
}

TEST(BitmapBasicsRun, ScreenshotShowsTheFilledBitmap) {
  // The 500 x 400 bitmap filled with 0xFF808080 and its red halved (0x80 * 0.5 = 0x40), shown at
  // (20, 30) on the 1088 x 612 stage; every other pixel is the stage's opaque background, the
  // colour of (0, 0), which is not the bitmap's.
  Install in{orvantis_binary()};
  for (const char* threads : {"1", "8"}) {
    const Shot shot = headless_shot(in, fixture_swf("bitmap_basics"), 2, {{"SWDM_RENDER_THREADS", threads}});
    ASSERT_EQ(shot.run.exit_code, 0) << shot.run.err;
    ASSERT_TRUE(shot.ok()) << shot.error;
    ASSERT_EQ(shot.width, 1088);
    ASSERT_EQ(shot.height, 612);
    const std::uint32_t background = shot.pixels[0];
    EXPECT_EQ(background >> 24, 0xFFu);
    EXPECT_NE(background, 0xFF408080u);
    std::size_t wrong = 0;
    for (std::uint32_t y = 0; y < 612; ++y)
      for (std::uint32_t x = 0; x < 1088; ++x) {
        const bool inside = x >= 20 && x < 520 && y >= 30 && y < 430;
        const std::uint32_t want = inside ? 0xFF408080u : background, got = shot.pixels[std::size_t{y} * 1088 + x];
        if (got != want && wrong++ < 5) ADD_FAILURE() << x << "," << y << ": " << std::hex << got << " for " << want;
      }
    EXPECT_EQ(wrong, 0u) << "threads " << threads;
  }
}

TEST(BitmapBasicsRun, RefusedSizeIsTraced) {
  Install in{orvantis_binary()};
  const std::string err = run_fixture(in, nullptr, nullptr, nullptr, "1");
  EXPECT_NE(err.find("[trace] new BitmapData(4096, 4096) of flash.display::BitmapData\n"), std::string::npos) << err;
}

}  // namespace
}  // namespace orv::test
