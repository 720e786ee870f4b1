// Headless runs of the canvas fixture: a transparent canvas cleared and stamped with three sheet
// sprites every frame. The traced pixels are the hand-worked ones with the software renderer
// and with SWDM_HEADLESS_GPU (which records the canvas lazily and replays it when read), the
// replay under SWDM_LAZY_VERIFY differs from nothing, and both screenshots, read with libpng,
// have the same pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/game_output.h"
#include "support/png_codec.h"
#include "support/program_install.h"

namespace orv::test {
namespace {

// At frame 12 the sprites stand at (12, 12) red, (24, 20) blue at alpha 0x80, (36, 28) red.
// Blue over red: alpha 128 + (255 * 128 >> 8) = 255, red 0 + 127, blue 128 → ff7f0080. The
// blue alone is stored 0x80000080 and reads back 800000ff; red over blue replaces.
constexpr const char* kTraces =
    "[trace] 5,5 0\n"
    "[trace] 14,14 ffff0000\n"
    "[trace] 26,22 ff7f0080\n"
    "[trace] 30,30 800000ff\n"
    "[trace] 38,30 ffff0000\n"
    "[trace] 50,42 ffff0000\n"
    "[trace] 52,44 0\n";

struct CanvasRun {
  RunResult r;
  std::vector<std::uint8_t> png;
};

CanvasRun run_canvas(Install& in, std::map<std::string, std::optional<std::string>> env, const std::string& shot) {
  env["SWDM_SAVE_DIR"] = std::nullopt;
  env["TMPDIR"] = in.cwd.path().string();
  CanvasRun out;
  out.r = in.run({fixture_swf("canvas").string(), "--headless", "--frames", "20", "--screenshot", shot}, env);
  std::ifstream file(in.cwd.path() / shot, std::ios::binary);
  out.png.assign(std::istreambuf_iterator<char>(file), {});
  return out;
}

TEST(Canvas, LazyCanvasGivesThePixelsOfAPlainRun) {
  Install in{orvantis_binary()};
  const CanvasRun cpu = run_canvas(in, {{"SWDM_HEADLESS_GPU", std::nullopt}}, "cpu.png");
  ASSERT_EQ(cpu.r.exit_code, 0) << cpu.r.err;
  EXPECT_NE((cpu.r.out + cpu.r.err).find(kTraces), std::string::npos) << cpu.r.err;
  const CanvasRun gpu = run_canvas(in, {{"SWDM_HEADLESS_GPU", "640x360"}, {"SWDM_TRACE_HI", "1"}}, "gpu.png");
  ASSERT_EQ(gpu.r.exit_code, 0) << gpu.r.err;
  EXPECT_NE((gpu.r.out + gpu.r.err).find(kTraces), std::string::npos) << gpu.r.err;
  // The canvas was only recorded until the trace read it.
  EXPECT_NE((gpu.r.out + gpu.r.err).find("[hi] 64x48: pixels made from 3 ops (in getPixel32)"), std::string::npos)
      << gpu.r.err;
  const CanvasRun verify = run_canvas(in, {{"SWDM_HEADLESS_GPU", "640x360"}, {"SWDM_LAZY_VERIFY", "1"}}, "verify.png");
  ASSERT_EQ(verify.r.exit_code, 0) << verify.r.err;
  EXPECT_NE((verify.r.out + verify.r.err).find(kTraces), std::string::npos);
  EXPECT_EQ((verify.r.out + verify.r.err).find("[lazy]"), std::string::npos) << verify.r.err;

  auto a = libpng_read(cpu.png);
  auto b = libpng_read(gpu.png);
  ASSERT_TRUE(a.has_value()) << a.error();
  ASSERT_TRUE(b.has_value()) << b.error();
  ASSERT_EQ(a->width, 160u);
  ASSERT_EQ(a->height, 120u);
  EXPECT_EQ(a->rgba, b->rgba);
  // The red sprite alone at canvas (14, 14), shown at (10, 10); the canvas's clear corner shows
  // the stage as it is outside the canvas.
  const auto at = [&](std::size_t x, std::size_t y) {
    const std::size_t k = 4 * (y * a->width + x);
    return std::vector<std::uint8_t>(a->rgba.begin() + static_cast<std::ptrdiff_t>(k),
                                     a->rgba.begin() + static_cast<std::ptrdiff_t>(k + 4));
  };
  EXPECT_EQ(at(24, 24), (std::vector<std::uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(at(12, 12), at(150, 110));
}

}  // namespace
}  // namespace orv::test
