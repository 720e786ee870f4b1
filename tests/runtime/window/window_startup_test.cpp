// The window's start-up pieces that need no window: the icons, the two diagnostic switches and
// the GLSL rewriting of the window's programs.
#include "runtime/window/startup.h"

#include <gtest/gtest.h>

#include <random>

#include "runtime/render/gpu/programs.h"
#include "support/ico_writer.h"
#include "support/png_codec.h"
#include "support/scoped_env.h"

namespace orv::window {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Fills every byte, alpha included, from the caller's generator. Successive calls draw on, so the
// pictures differ in content as well as size and one standing in for another would show.
Bytes png_of_side(std::int32_t side, std::mt19937& rng) {
  Bytes rgba(static_cast<std::size_t>(side) * side * 4);
  for (auto& b : rgba) b = static_cast<std::uint8_t>(rng());
  return test::libpng_write(rgba, side, side);
}

TEST(WindowIcons, AllThreeSizesDecodedOrSolidAtAll) {
  // The fixed seed gives the same pictures on every run, so a failure can be repeated.
  std::mt19937 rng(3);
  const Bytes p16 = png_of_side(16, rng), p32 = png_of_side(32, rng), p64 = png_of_side(64, rng);
  const Bytes p48 = png_of_side(48, rng);
  struct Case {
    const char* name;
    std::vector<test::IcoEntry> entries;
    bool solid;
  };
  // The good file lists 64, 16, 32 while the icons are expected as 16, 32, 64, so their order must
  // not follow the file's. In the other cases one missing size turns all three icons solid, even
  // those whose picture is there.
  const Case cases[] = {
      {"good", {{p64}, {p16}, {p32}}, false},
      {"no 64-pixel entry", {{p16}, {p32}}, true},
      {"a 48-pixel picture in place of the 64", {{p16}, {p32}, {p48}}, true},
  };
  for (const Case& c : cases) {
    const std::vector<platform::ShellIcon> icons = window_icons(test::make_ico(c.entries));
    ASSERT_EQ(icons.size(), 3u) << c.name;
    const std::pair<std::int32_t, const Bytes*> want[] = {{16, &p16}, {32, &p32}, {64, &p64}};
    for (std::size_t i = 0; i < 3; ++i) {
      const auto [side, png] = want[i];
      EXPECT_EQ(icons[i].size, side) << c.name;
      Bytes expected;
      if (c.solid) {
        for (std::int32_t k = 0; k < side * side; ++k) expected.insert(expected.end(), {196, 9, 9, 255});
      } else {
        auto decoded = test::libpng_read(*png);
        ASSERT_TRUE(decoded);
        expected = decoded->rgba;
      }
      EXPECT_EQ(icons[i].rgba, expected) << c.name << " " << side;
    }
  }
}

TEST(WindowSwitches, QuitAfterAndGpuShotReadOrAreIgnored) {
  {
    // Zero is a valid delay: the deadline is the start time itself, not an absent one. Each value
    // has its own block, so one guard is destroyed before the next sets the variable.
    test::ScopedEnv env("SWDM_QUIT_AFTER", "0");
    EXPECT_EQ(quit_deadline(100.0), 100.0);
  }
  {
    test::ScopedEnv env("SWDM_QUIT_AFTER", "2.5e0");
    EXPECT_EQ(quit_deadline(100.0), 102.5);
  }
  {
    test::ScopedEnv env("SWDM_QUIT_AFTER", "abc");
    EXPECT_EQ(quit_deadline(100.0), std::nullopt);
  }
  {
    // Only the first colon separates frame from path; the second stays in the path.
    test::ScopedEnv env("SWDM_GPU_SHOT", "120:/a:b.png");
    EXPECT_EQ(gpu_shot(), (startup::FrameAndPath{120, "/a:b.png"}));
  }
  // A frame that is no number and a number without a path both yield nothing.
  for (const char* bad : {"x:/p", "120"}) {
    test::ScopedEnv env("SWDM_GPU_SHOT", bad);
    EXPECT_EQ(gpu_shot(), std::nullopt) << bad;
  }
}

TEST(RewriteGlsl, PicksTheNewestVersionAndLeavesEsTextsAlone) {
  const char* vertex = "#version 100\nattribute vec2 p;\nvarying lowp vec2 uv;\n";
  const char* fragment = "#version 100\nvarying lowp vec2 uv;\nvoid main() { gl_FragColor = texture2D(t, uv); }\n";
  struct Case {
    const char* glsl_version;
    const char* number;  // null: unchanged
  };
  // The version chosen is not always the reported one: 4.50 is held to 330, and 1.40 drops to 130.
  // Below 1.30, and for ES, the texts must come back unchanged.
  const Case cases[] = {
      {"4.50", "330"},
      {"3.30 NVIDIA", "330"},
      {"1.50", "150"},
      {"1.40", "130"},
      {"1.30", "130"},
      {"1.20", nullptr},
      {"OpenGL ES GLSL ES 1.0.16", nullptr},
  };
  for (const Case& c : cases) {
    const render::gpu::ProgramTexts got =
        render::gpu::rewrite_glsl(render::gpu::glsl_support(c.glsl_version), vertex, fragment);
    if (c.number == nullptr) {
      EXPECT_EQ(got, (render::gpu::ProgramTexts{vertex, fragment})) << c.glsl_version;
      continue;
    }
    // The version line is replaced, not added to. A varying becomes an output in the vertex text
    // but an input in the fragment text, whose colour output must be declared right after the
    // version.
    const std::string line = std::string("#version ") + c.number + "\n";
    EXPECT_EQ(got.vertex, line + "in vec2 p;\nout lowp vec2 uv;\n") << c.glsl_version;
    EXPECT_EQ(got.fragment, line + "out vec4 frag_color;\nin lowp vec2 uv;\nvoid main() { frag_color = texture(t, uv); }\n")
        << c.glsl_version;
  }
}

}  // namespace
}  // namespace orv::window
