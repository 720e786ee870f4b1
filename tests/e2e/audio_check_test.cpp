// The audio check of a headless run over the hello fixture with three sounds spliced in: a good
// MP3, the same MP3 declaring twice its length, and an ADPCM sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/fixture_swf.h"
#include "support/game_output.h"
#include "support/media_writer.h"
#include "support/mpg123_reference.h"
#include "support/paths.h"
#include "support/program_install.h"
#include "support/text_pattern.h"
#include "swf/tag.h"

namespace orv::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The fixture installs the program and writes the movie into the install's working directory, anew
// for each test. The Install member is built before SetUp runs, so the directory exists when the
// movie is written.
struct AudioCheckRun : ::testing::Test {
  Bytes mp3;
  std::filesystem::path swf;
  Install in{orvantis_binary()};

  void SetUp() override {
    std::ifstream file(fixture_dir() / "sound" / "sine_1k_44100_mono.mp3", std::ios::binary);
    mp3.assign(std::istreambuf_iterator<char>(file), {});
    Bytes data(2 + mp3.size());
    // The two bytes are little-endian, 0x0451 = 1105, and precede the MP3 frames in the sound's
    // data.
    data[0] = 0x51;  // SeekSamples 1105
    data[1] = 0x04;
    std::copy(mp3.begin(), mp3.end(), data.begin() + 2);
    FixtureSwf f("hello");
    f.define(swf::tag_code::define_sound, define_sound_data(1, 2, 44100, true, false, 44100, data));
    // Same data as sound 1, but declaring 88200 samples instead of 44100, so any difference in the
    // report comes from the declared length alone.
    f.define(swf::tag_code::define_sound, define_sound_data(2, 2, 44100, true, false, 88200, data));
    f.define(swf::tag_code::define_sound, define_sound_data(3, 1, 22050, true, false, 1000, Bytes(300, 0x11)));
    const Bytes bytes = f.bytes();
    swf = in.cwd.write("Main.swf", std::string(bytes.begin(), bytes.end()));
  }
  // nullopt leaves the switch without a value, which is the ordinary run; a string turns the check
  // on.
  RunResult run(std::optional<std::string> check) {
    return in.run({swf.string(), "--headless", "--frames", "1"},
                  {{"SWDM_SAVE_DIR", std::nullopt}, {"TMPDIR", in.cwd.path().string()}, {"SWDM_AUDIO_CHECK", check}});
  }
};

TEST_F(AudioCheckRun, ReportsTheLongDeclaredAndTheUndecodableSound) {
  const RunResult r = run("1");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string err = game_err(r);
  // The expected count comes from a reference decode of the same file, less the 1105 samples that
  // the sound's header tells the player to skip.
  const std::size_t frames = mpg123_decode_whole(mp3).frames() - 1105;
  const std::string lines = "sound 2: " + std::to_string(frames) + " frames decoded, 88200 declared\n"
                            "sound 3: not decoded (ADPCM)\n";
  // After the boot, which runs the document class's constructor.
  const std::string boot = "[trace] hello from Main\n[trace] 3 three true null\n[trace] 3.5 3\n[trace] -200\n";
  // Has to be an ASSERT: the substr below throws if the output is shorter than this prefix.
  ASSERT_EQ(err.substr(0, boot.size() + lines.size()), boot + lines) << r.err;
  const std::string rest = err.substr(boot.size() + lines.size());
  // The newline is kept as part of the summary. Without one, npos + 1 wraps to 0 and the summary
  // is empty, so the pattern check fails instead of the test throwing.
  const std::string summary = rest.substr(0, rest.find('\n') + 1);
  // Sound 1 counts among the three sounds but not among the problems. Times vary from run to run,
  // so only their form is compared.
  EXPECT_TRUE(matches_digits_pattern(summary, "3 sounds, #.# s of audio decoded in #.# s; 2 problems\n")) << r.err;
  EXPECT_EQ(err.find("sound 1"), std::string::npos) << r.err;
  // The run goes on as usual.
  EXPECT_TRUE(matches_digits_pattern(rest.substr(summary.size()),
                                     "ran 1 frames; # live objects after collecting # objects and # strings\n"))
      << r.err;
}

TEST_F(AudioCheckRun, NothingWithoutTheSwitch) {
  const RunResult r = run(std::nullopt);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The bare word covers both the lines for single sounds and the summary.
  EXPECT_EQ(game_err(r).find("sound"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace orv::test
