// A game that sets Stage.stageWidth and stageHeight gets a window of that client size, and the
// next pictures are drawn for it: the built program on an Xvfb display of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "support/compiled_fixture.h"
#include "support/paths.h"
#include "support/program_install.h"
#include "support/x11_probe.h"
#include "support/xvfb.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint32_t kColour = 0x3366CC;

TEST(StageResize, TheWindowTakesTheSizeTheGameAsksForAndShowsTheStageInIt) {
  Xvfb x;
  ASSERT_FALSE(x.display().empty()) << x.error();
  Install in{orvantis_binary()};
  const fs::path saves = in.cwd.path() / "saves";
  const fs::path swf = in.cwd.write("Resize.swf", one_colour_stage("stage_resize", 544, 306, kColour));
  auto env = x.env();
  env["SWDM_SAVE_DIR"] = (saves / "Local Store").string();
  env["SWDM_QUIT_AFTER"] = "30";
  for (const char* name : {"SWDM_FRAME_CLOCK", "SWDM_GPU_RENDER", "SWDM_INTERP"}) env[name] = std::nullopt;
  // Started letterboxed: 544 of 700 columns hold the stage.
  auto run = std::async(std::launch::async, [&] { return in.run({swf.string(), "--window", "700x306"}, env); });

  X11Probe probe(x.display());
  const unsigned long window = probe.find_window("Shardwick: Duskmarch", 20s);
  ASSERT_NE(window, 0u);
  // An 800 x 450 client fits the 544 x 306 stage without a letterbox, so a picture drawn for it
  // is the colour to every edge; the old picture stretched would show its black columns.
  const auto shows_stage = [](const WindowPicture& p) {
    for (const auto& [px, py] : {std::pair{0, 0}, std::pair{0, 449}, std::pair{799, 0}, std::pair{799, 449},
                                std::pair{400, 225}, std::pair{5, 225}}) {
      if (p.at(px, py) != kColour) return false;
    }
    return true;
  };
  std::optional<WindowPicture> picture;
  const auto until = std::chrono::steady_clock::now() + 20s;
  do {
    std::this_thread::sleep_for(100ms);
    picture = probe.grab(window);
  } while ((!picture || picture->width != 800 || picture->height != 450 || !shows_stage(*picture)) &&
           std::chrono::steady_clock::now() < until);
  probe.request_close(window);
  const RunResult r = run.get();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("[trace] resize asked\n"), std::string::npos) << r.err;
  ASSERT_TRUE(picture);
  ASSERT_EQ(picture->width, 800);
  ASSERT_EQ(picture->height, 450);
  EXPECT_TRUE(shows_stage(*picture));
  std::ifstream saved(saves / "window");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "800x450\n");
}

}  // namespace
}  // namespace orv::test
