// Frame pacing in the built program on an Xvfb display of its own: with max_fps 60 and vsync
// off, smooth mode draws more pictures than game frames and shows the moving square between its
// tick positions; --fps-mode 30 draws only the game's frames. The rates come from the window
// statistics lines.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <regex>
#include <string>
#include <thread>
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

struct Rates {
  int game_frames = 0;
  int rendered = 0;
  double screen_hz = 0;
};

std::vector<Rates> stats_lines(const std::string& err) {
  static const std::regex line(
      R"(\[window\] 544x306: (\d+) game frames/s, (\d+) rendered, [0-9.]+ ms per rendering, [0-9.]+ ms per game )"
      R"(frame, screen (\d+) Hz\n)");
  std::vector<Rates> out;
  for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator(); ++it) {
    out.push_back({std::stoi((*it)[1]), std::stoi((*it)[2]), std::stod((*it)[3])});
  }
  return out;
}

// The square's left edge in window pixels from its row's first partly red column: red on white
// keeps the red channel, and the green channel falls with the square's coverage.
std::optional<double> square_left_edge(const WindowPicture& p) {
  const int y = 153;  // stage rows 296..316 at half scale
  if (p.width != 544 || p.height != 306) return std::nullopt;
  for (int x = 0; x < p.width; ++x) {
    const double green = static_cast<double>((p.at(x, y) >> 8) & 0xFF);
    if (green < 250) return x + green / 255.0;
  }
  return std::nullopt;
}

struct PacedRun {
  RunResult result;
  std::vector<double> edges;  // the square's left edge in each capture that found it
};

PacedRun paced_run(bool smooth) {
  PacedRun out;
  Xvfb x;
  EXPECT_FALSE(x.display().empty()) << x.error();
  if (x.display().empty()) return out;
  Install in{orvantis_binary()};
  const fs::path saves = in.cwd.path() / "saves";
  fs::create_directories(saves);
  std::ofstream(saves / "orvantis") << "vsync=0\nmax_fps=60\nlanczos=1\nsharp_trees=0\n";
  const fs::path swf = in.cwd.write("Square.swf", one_colour_stage("smooth_square", 1088, 612, 0xFFFFFF));
  auto env = x.env();
  env["SWDM_SAVE_DIR"] = (saves / "Local Store").string();
  env["SWDM_QUIT_AFTER"] = "5";
  env["SWDM_WINDOW_STATS"] = "1";
  for (const char* name : {"SWDM_FRAME_CLOCK", "SWDM_GPU_RENDER", "SWDM_INTERP"}) env[name] = std::nullopt;
  std::vector<std::string> args{swf.string(), "--window", "544x306"};
  if (!smooth) args.insert(args.end(), {"--fps-mode", "30"});
  auto run = std::async(std::launch::async, [&] { return in.run(args, env); });

  X11Probe probe(x.display());
  const unsigned long window = probe.find_window("Shardwick: Duskmarch", 20s);
  EXPECT_NE(window, 0u);
  if (window != 0) {
    std::this_thread::sleep_for(500ms);
    for (int i = 0; i < 30; ++i) {
      if (const std::optional<WindowPicture> p = probe.grab(window)) {
        if (const std::optional<double> edge = square_left_edge(*p)) out.edges.push_back(*edge);
      }
      std::this_thread::sleep_for(47ms);
    }
  }
  out.result = run.get();
  return out;
}

std::string edge_list(const std::vector<double>& edges) {
  std::string s;
  for (const double e : edges) s += std::to_string(e) + " ";
  return s;
}

// How far an edge is from the nearest tick position: 5 pixels apart from 50.
double off_tick(double edge) {
  const double steps = (edge - 50) / 5;
  return std::abs(steps - std::round(steps)) * 5;
}

TEST(FramePacingOnXvfb, SmoothModeRendersBetweenTicksAtTheLimitedRate) {
  const PacedRun run = paced_run(true);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  const std::vector<Rates> lines = stats_lines(run.result.err);
  ASSERT_GE(lines.size(), 3u) << run.result.err;
  // The limits hold every second; the rates reached can dip in a second when the machine is busy,
  // so most seconds, not all, must reach them.
  std::size_t reached = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_LE(lines[i].game_frames, 31) << run.result.err;
    EXPECT_LE(lines[i].screen_hz, 65) << run.result.err;
    const bool full = lines[i].game_frames >= 20 && lines[i].rendered > lines[i].game_frames &&
                      lines[i].screen_hz >= 40;
    reached += full ? 1 : 0;
  }
  EXPECT_GE(2 * reached, lines.size() - 1) << run.result.err;
  ASSERT_GE(run.edges.size(), 20u) << edge_list(run.edges);
  int between = 0;
  for (const double e : run.edges) between += off_tick(e) > 0.3 ? 1 : 0;
  EXPECT_GE(between, 1) << edge_list(run.edges);
}

TEST(FramePacingOnXvfb, FpsModeThirtyShowsOnlyGameFrames) {
  const PacedRun run = paced_run(false);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  const std::vector<Rates> lines = stats_lines(run.result.err);
  ASSERT_GE(lines.size(), 3u) << run.result.err;
  std::size_t reached = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_LE(lines[i].game_frames, 31) << run.result.err;
    EXPECT_LE(lines[i].rendered, lines[i].game_frames + 1) << run.result.err;
    reached += lines[i].game_frames >= 20 ? 1 : 0;
  }
  EXPECT_GE(2 * reached, lines.size() - 1) << run.result.err;
  ASSERT_GE(run.edges.size(), 20u) << edge_list(run.edges);
  for (const double e : run.edges) EXPECT_LE(off_tick(e), 0.3) << e;
}

}  // namespace
}  // namespace orv::test
