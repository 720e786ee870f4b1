// Headless runs of the bitmap_effects fixture: applyFilter, generateFilterRect,
// getColorBoundsRect, noise, perlinNoise, threshold and hitTest traced, with and without the
// AVX2 scan, against values the test's own references compute.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/perlin_reference.h"
#include "runtime/render/filters.h"
#include "support/game_output.h"
#include "support/program_install.h"

namespace orv::test {
namespace {

std::string hex(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%x", v);
  return b;
}

std::string expected_traces() {
  // The blur: the 4 x 4 red block of the 10 x 10 source rectangle in the test's own 18 x 18
  // buffer (4 pixels of margin each side), blurred by the renderer's filter.
  std::vector<std::uint32_t> buf(18 * 18, 0);
  for (int y = 5; y < 9; ++y) {
    for (int x = 5; x < 9; ++x) buf[(y + 4) * 18 + x + 4] = 0xFFFF0000u;
  }
  render::apply_filter(drawing::RenderBlur{4, 4, 1}, buf.data(), 18, 18);
  const auto blurred = [&](int x, int y) { return hex(drawing::unpremultiply_argb(buf[(y + 4) * 18 + x + 4])); };
  // noise(0): the minimal standard generator from state 1, three draws a pixel.
  std::minstd_rand0 gen(1);
  std::string noise;
  for (int k = 0; k < 2; ++k) {
    std::uint32_t p = 0xFF000000u;
    for (int c = 16; c >= 0; c -= 8) p |= (gen() % 256) << c;
    noise += " " + hex(p);
  }
  const std::vector<std::uint32_t> perlin =
      perlin_reference::fill(32, 32, true, 8, 8, 3, 7, false, true, 7, false, {});
  return "[trace] blur " + blurred(7, 7) + " " + blurred(3, 3) + " " + blurred(12, 6) + " 0\n" +
         "[trace] grown (x=6, y=6, w=28, h=28)\n"
         // Red at (4, 7) and (20, 11); every other pixel is transparent.
         "[trace] bounds (x=4, y=7, w=17, h=5) (x=4, y=7, w=17, h=5) (x=0, y=0, w=0, h=0)\n"
         "[trace] noise" + noise + "\n" +
         "[trace] perlin " + hex(perlin[0]) + " " + hex(perlin[21 * 32 + 13]) + " " + hex(perlin[31 * 32 + 31]) + "\n" +
         // 0xFF808080 and 0xFFFFFFFF are above 0xFF7F7F7F; the colour gets alpha 255.
         "[trace] threshold 2 ff000000 ffff0000\n"
         // Alpha 0x80 at (9, 2) meets 128, not one column further; the box's red at (20, 11)
         // placed at (-11, -9) lies over it.
         "[trace] hit true false true\n";
}

std::string run_fixture(Install& in, const char* no_avx2) {
  const RunResult r = in.run({fixture_swf("bitmap_effects").string(), "--headless", "--frames", "2"},
                             {{"SWDM_SAVE_DIR", std::nullopt},
                              {"TMPDIR", in.cwd.path().string()},
                              {"SWDM_NO_AVX2", no_avx2 == nullptr ? std::nullopt : std::optional<std::string>(no_avx2)}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return game_err(r);
}

TEST(BitmapEffectsRun, TracesMatchTheReferences) {
  const std::string want = expected_traces();
  for (const char* no_avx2 : {static_cast<const char*>(nullptr), "1"}) {
    Install in{orvantis_binary()};
    const std::string err = run_fixture(in, no_avx2);
    EXPECT_EQ(err.substr(0, want.size()), want) << (no_avx2 ? "SWDM_NO_AVX2 " : "") << err;
  }
}

}  // namespace
}  // namespace orv::test
