// The audio output of windowed runs, through SDL's disk driver, which writes the mixed stream to
// a file: its length and content read by sox. No voice plays before the flash.media classes
// exist, so the stream is silence. The run ends through _exit, so the driver's last buffered
// block may be missing: only what was written is read.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "support/game_output.h"
#include "support/program_install.h"
#include "support/xvfb.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

struct SoxStat {
  double seconds = -1;
  double max_amplitude = -1;
};

// sox's own reading of a raw stream.
SoxStat sox_stat(const fs::path& raw, int rate, const std::string& encoding, int bits) {
  const RunResult r = run_process("/usr/bin/sox", {"-t", "raw", "-r", std::to_string(rate), "-e", encoding, "-b",
                                                   std::to_string(bits), "-c", "2", raw.string(), "-n", "stat"});
  SoxStat s;
  std::smatch m;
  if (std::regex_search(r.err, m, std::regex(R"(Length \(seconds\):\s+([0-9.]+))"))) s.seconds = std::stod(m[1]);
  if (std::regex_search(r.err, m, std::regex(R"(Maximum amplitude:\s+(-?[0-9.]+))"))) s.max_amplitude = std::stod(m[1]);
  return s;
}

struct AudioRun : ::testing::Test {
  Xvfb x;
  Install in{orvantis_binary()};
  fs::path raw = in.cwd.path() / "out.raw";

  void SetUp() override { ASSERT_FALSE(x.display().empty()) << x.error(); }

  RunResult run(std::map<std::string, std::optional<std::string>> more, bool headless = false) {
    auto e = x.env();
    e["SWDM_SAVE_DIR"] = (in.cwd.path() / "saves" / "Local Store").string();
    e["SDL_AUDIODRIVER"] = "disk";
    e["SDL_DISKAUDIOFILE"] = raw.string();
    e["SDL_AUDIO_FREQUENCY"] = "48000";
    e["SDL_AUDIO_CHANNELS"] = "2";
    e["SWDM_TRACE_SOUND"] = "1";
    e["SWDM_QUIT_AFTER"] = "2";
    for (const char* name : {"SWDM_NO_AUDIO", "SWDM_FRAME_CLOCK", "SWDM_GPU_RENDER", "SDL_AUDIO_FORMAT"}) e[name] = std::nullopt;
    for (auto& [k, v] : more) e[k] = v;
    std::vector<std::string> args{fixture_swf("window_timer").string(), "--window", "320x180"};
    if (headless) args = {fixture_swf("window_timer").string(), "--headless", "--frames", "3"};
    return in.run(args, e);
  }
};

TEST_F(AudioRun, TheStreamPlaysSilenceInTheDevicesFormat) {
  struct Case {
    const char* format;
    const char* encoding;
    int bits;
  };
  for (const Case& c : {Case{"S16", "signed-integer", 16}, Case{"F32", "floating-point", 32}}) {
    fs::remove(raw);
    const RunResult r = run({{"SDL_AUDIO_FORMAT", c.format}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("[sound] output at 48000 Hz\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("note: no sound"), std::string::npos) << r.err;
    ASSERT_TRUE(fs::exists(raw)) << c.format;
    // At least a second of stereo at 48000 Hz.
    EXPECT_GE(fs::file_size(raw), 48000u * 2 * c.bits / 8) << c.format;
    const SoxStat stat = sox_stat(raw, 48000, c.encoding, c.bits);
    EXPECT_GE(stat.seconds, 1.0) << c.format;
    EXPECT_EQ(stat.max_amplitude, 0.0) << c.format;
  }
}

TEST_F(AudioRun, AnUnusableFormatOrTheSwitchLeavesTheRunSilent) {
  const RunResult u8 = run({{"SDL_AUDIO_FORMAT", "U8"}});
  EXPECT_EQ(u8.exit_code, 0) << u8.err;
  EXPECT_NE(u8.err.find("note: no sound (unsupported sample format U8)\n"), std::string::npos) << u8.err;
  EXPECT_EQ(u8.err.find("[sound] output"), std::string::npos) << u8.err;
  // The driver makes its file when the device opens to tell its format; nothing is written.
  EXPECT_TRUE(!fs::exists(raw) || fs::file_size(raw) == 0);

  fs::remove(raw);
  const RunResult off = run({{"SWDM_NO_AUDIO", "1"}});
  EXPECT_EQ(off.exit_code, 0) << off.err;
  EXPECT_EQ(off.err.find("[sound]"), std::string::npos) << off.err;
  EXPECT_EQ(off.err.find("no sound"), std::string::npos) << off.err;
  EXPECT_FALSE(fs::exists(raw));

  const RunResult headless = run({}, true);
  EXPECT_EQ(headless.exit_code, 0) << headless.err;
  EXPECT_EQ(headless.err.find("[sound] output"), std::string::npos) << headless.err;
  EXPECT_EQ(headless.err.find("no sound"), std::string::npos) << headless.err;
  EXPECT_FALSE(fs::exists(raw));
}

}  // namespace
}  // namespace orv::test
