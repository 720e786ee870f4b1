// Real input through the X server reaches the game's listeners: the built program on an Xvfb
// display of its own, a 1088 x 612 stage in a 1632 x 918 window, clicked, typed and scrolled
// into through XTest, and toggled to full screen and back with F11 and Alt+Return.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/compiled_fixture.h"
#include "support/paths.h"
#include "support/program_install.h"
#include "support/x11_probe.h"
#include "support/xvfb.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The fixture's traces, less the key lines of the keys that only steer the window (F11, Return,
// Alt): when their key-ups trace against the display state's frame trace is not the point here.
std::vector<std::string> echoed(const std::string& err) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("[trace] ")) continue;
    line = line.substr(8);
    if (line.starts_with("key") && !(line.find(" 65 ") != std::string::npos || line.find(" 50 ") != std::string::npos ||
                                      line.find(" 16 ") != std::string::npos)) {
      continue;
    }
    lines.push_back(line);
  }
  return lines;
}

std::pair<int, int> client_size(X11Probe& probe, unsigned long window) {
  const auto p = probe.grab(window);
  return p ? std::pair{p->width, p->height} : std::pair{0, 0};
}

// Waits up to TIMEOUT for the window's client to become (or, with CHANGE, to leave) SIZE.
std::pair<int, int> await_size(X11Probe& probe, unsigned long window, std::pair<int, int> size, bool change,
                               std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  std::pair<int, int> now = client_size(probe, window);
  while (((now == size) == change) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(50ms);
    now = client_size(probe, window);
  }
  return now;
}

TEST(InputEcho, ClicksKeysTheWheelAndTheFullScreenToggleReachTheGame) {
  Xvfb x;
  ASSERT_FALSE(x.display().empty()) << x.error();
  Install in{orvantis_binary()};
  const fs::path saves = in.cwd.path() / "saves";
  auto env = x.env();
  env["SWDM_SAVE_DIR"] = (saves / "Local Store").string();
  env["SWDM_QUIT_AFTER"] = "60";
  for (const char* name : {"SWDM_FRAME_CLOCK", "SWDM_GPU_RENDER", "SWDM_INTERP"}) env[name] = std::nullopt;
  const fs::path swf = fixture_swf("input_echo");
  auto run = std::async(std::launch::async, [&] { return in.run({swf.string(), "--window", "1632x918"}, env); });

  X11Probe probe(x.display());
  const unsigned long window = probe.find_window("Shardwick: Duskmarch", 20s);
  ASSERT_NE(window, 0u);
  const std::pair windowed{1632, 918};
  EXPECT_EQ(await_size(probe, window, windowed, false, 5s), windowed);
  std::this_thread::sleep_for(500ms);
  // The window's centre is the stage's: 1.5 window pixels to a stage pixel.
  EXPECT_TRUE(probe.click(window, 816, 459));
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(probe.type_key("a", false));
  EXPECT_TRUE(probe.type_key("2", true));
  EXPECT_TRUE(probe.wheel(true));
  std::this_thread::sleep_for(300ms);

  std::vector<std::pair<int, int>> back;
  for (const bool alt : {false, true}) {
    const char* key = alt ? "Return" : "F11";
    EXPECT_TRUE(probe.type_key(key, false, alt));
    // Xvfb has no window manager, and the client keeps its size in full screen there; give the
    // game a few frames either way.
    await_size(probe, window, windowed, true, 2s);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(probe.type_key(key, false, alt));
    std::this_thread::sleep_for(300ms);
    back.push_back(await_size(probe, window, windowed, false, 5s));
  }
  probe.request_close(window);
  const RunResult r = run.get();
  EXPECT_EQ(r.exit_code, 0) << r.err;

  const std::vector<std::string> expected = {
      "displayState normal",
      "mouseDown 544 306",
      "mouseUp 544 306",
      "click 544 306",
      "keyDown 65 97 false",
      "keyUp 65 97 false",
      // Shift is held from its own key-down and already released at its key-up.
      "keyDown 16 0 true",
      "keyDown 50 64 true",
      "keyUp 50 64 true",
      "keyUp 16 0 false",
      "mouseWheel -3",
      "displayState fullScreenInteractive",
      "displayState normal",
      "displayState fullScreenInteractive",
      "displayState normal",
  };
  EXPECT_EQ(echoed(r.err), expected) << r.err;
  // F11 and Alt+Return only toggle: their key-downs never reach the game, their key-ups do.
  EXPECT_EQ(r.err.find("[trace] keyDown 122 "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("[trace] keyDown 13 "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[trace] keyUp 122 0 false\n"), std::string::npos) << r.err;
  EXPECT_EQ(back, (std::vector{windowed, windowed}));
  std::ifstream saved(saves / "window");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "1632x918\n");
}

}  // namespace
}  // namespace orv::test
