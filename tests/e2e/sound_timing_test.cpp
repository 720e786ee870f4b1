// Sound timing on the headless frame clock (frame k at k x 1000 / 30 ms): the sound_timing
// fixture with Tone linked to an MP3 symbol declaring 220500 frames at 44100 Hz (5000 ms). The
// expected frames and positions are worked here from the channel's span,
// (max(loops, 1) - 1) x length + max(length - offset, 0), and its position, min(played, span) +
// offset wrapped modulo the length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixture_swf.h"
#include "support/game_output.h"
#include "support/media_writer.h"
#include "support/paths.h"
#include "support/program_install.h"
#include "swf/tag.h"

namespace orv::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kFrames = 560;
constexpr double kLength = 5000;

double clock_at(int k) { return k * 1000.0 / 30.0; }

// The position of a channel played at frame `from` with start offset `offset` and `loops`,
// read at frame k before that frame's upkeep.
double position(int k, int from, double offset, int loops) {
  const double span = (std::max(loops, 1) - 1) * kLength + std::max(kLength - offset, 0.0);
  double p = std::min(clock_at(k) - clock_at(from), span) + offset;
  if (p > kLength) p = std::fmod(p, kLength);
  return p;
}

struct SoundTimingRun : ::testing::Test {
  Install in{orvantis_binary()};
  std::filesystem::path swf;

  void SetUp() override {
    std::ifstream file(fixture_dir() / "sound" / "sine_1k_44100_mono.mp3", std::ios::binary);
    Bytes data = {0x51, 0x04};  // SeekSamples 1105
    data.insert(data.end(), std::istreambuf_iterator<char>(file), {});
    FixtureSwf f("sound_timing");
    f.define(swf::tag_code::define_sound, define_sound_data(1, 2, 44100, true, false, 220500, data));
    f.link(1, "Tone");
    const Bytes bytes = f.bytes();
    swf = in.cwd.write("Main.swf", std::string(bytes.begin(), bytes.end()));
  }
  RunResult run() {
    return in.run({swf.string(), "--headless", "--frames", std::to_string(kFrames)},
                  {{"SWDM_SAVE_DIR", std::nullopt}, {"TMPDIR", in.cwd.path().string()}, {"SWDM_TRACE_SOUND", "1"}});
  }
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST_F(SoundTimingRun, PositionsAndCompletionsFollowTheFrameClock) {
  const RunResult r = run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> events;
  std::vector<std::string> frames;
  for (const std::string& line : lines_of(game_err(r))) {
    if (line.starts_with("[trace] frame ")) {
      frames.push_back(line.substr(8));
    } else if (line.starts_with("[trace] ") || line.starts_with("[game] ") || line.starts_with("[sound] ")) {
      events.push_back(line);
    }
  }

  // Completions in order: Quiet's span 0 has passed in the upkeep of the frame that played it,
  // and the replay from its listener waits for the next frame; b and c end at 5000 ms (frame
  // 150), b's listener throwing and c's replaying (c2 ends at frame 300); e ends there too and
  // its later stop keeps the length; a spans 2 x 5000 + 3000 = 13000 ms (frame 390). d (stopped
  // at frame 30) and f (frozen by stopAll) never complete.
  const std::vector<std::string> expected_events = {
      "[trace] tone 5000 1 1",
      "[trace] quiet 0 0 0",
      "[sound] play #1 (5000 ms) from 2000 ms, 3 loops, gain 1 0 0 1 -> voice 0",
      "[sound] play #1 (5000 ms) from 0 ms, 0 loops, gain 1 0 0 1 -> voice 0",
      "[sound] play #1 (5000 ms) from 0 ms, 1 loops, gain 1 0 0 1 -> voice 0",
      "[sound] play #1 (5000 ms) from 0 ms, 0 loops, gain 1 0 0 1 -> voice 0",
      "[sound] play #1 (5000 ms) from 0 ms, 0 loops, gain 1 0 0 1 -> voice 0",
      "[sound] play none (0 ms) from 0 ms, 0 loops, gain 1 0 0 1 -> voice 0",
      "[trace] complete q at 0 position 0 soundComplete false",
      "[sound] play none (0 ms) from 0 ms, 0 loops, gain 1 0 0 1 -> voice 0",
      "[sound] voice 0 gain 0.25 0 0 0.25",
      "[sound] master gain 0 0 0 0.5",
      "[trace] complete q2 at 1 position 0 soundComplete false",
      "[trace] complete b at 150 position 5000 soundComplete false",
      "[game] uncaught error in soundComplete: Error: boom",
      "[trace] complete c at 150 position 5000 soundComplete false",
      "[sound] play #1 (5000 ms) from 0 ms, 0 loops, gain 1 0 0 1 -> voice 0",
      "[trace] complete e at 150 position 5000 soundComplete false",
      "[trace] complete c2 at 300 position 5000 soundComplete false",
      "[trace] complete a at 390 position 5000 soundComplete false",
      "[sound] play #1 (5000 ms) from 0 ms, 0 loops, gain 1 0 0 1 -> voice 0",
  };
  EXPECT_EQ(events, expected_events) << r.err;

  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames)) << r.err;
  for (int k = 0; k < kFrames; ++k) {
    std::istringstream row(frames[k]);
    std::string word, a, d, e, f;
    int frame = -1;
    double pa = -1, pd = -1, pe = -1, pf = -1;
    row >> word >> frame >> a >> pa >> d >> pd >> e >> pe;
    ASSERT_EQ(frame, k) << frames[k];
    // a: play(2000, 3); finished at its length after frame 390's upkeep.
    EXPECT_NEAR(pa, k <= 390 ? position(k, 0, 2000, 3) : kLength, 1e-6) << frames[k];
    // d: stopped at frame 30 (1000 ms) before that frame's line.
    EXPECT_NEAR(pd, k < 30 ? position(k, 0, 0, 0) : 1000, 1e-6) << frames[k];
    // e: ended at frame 150, stopped at frame 200.
    EXPECT_NEAR(pe, k <= 150 ? position(k, 0, 0, 0) : kLength, 1e-6) << frames[k];
    // f: played at frame 395, frozen by stopAll at frame 400.
    if (k >= 395) {
      ASSERT_TRUE(row >> f >> pf) << frames[k];
      EXPECT_NEAR(pf, position(std::min(k, 400), 395, 0, 0), 1e-6) << frames[k];
    } else {
      EXPECT_FALSE(row >> f) << frames[k];
    }
  }
  // The table's landmarks, by hand.
  EXPECT_EQ(position(0, 0, 2000, 3), 2000);
  EXPECT_EQ(position(90, 0, 2000, 3), 5000);
  EXPECT_NEAR(position(91, 0, 2000, 3), 100.0 / 3, 1e-9);
  EXPECT_NEAR(position(400, 395, 0, 0), 500.0 / 3, 1e-9);
}

}  // namespace
}  // namespace orv::test
