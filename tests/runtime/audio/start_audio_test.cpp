// The audio output's start, each case in a child process of its own (the output starts once per
// process and plays until it ends), over SDL's dummy driver, an unknown driver and SWDM_NO_AUDIO.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/audio_out.h"
#include "runtime/audio/audio_running.h"
#include "runtime/audio/mixer.h"
#include "runtime/audio/start_audio.h"
#include "support/child_test.h"

namespace orv::audio {
namespace {

// Moves on by one character after each match, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The same body runs in two processes. The child starts the output and reports its state on
// standard error; the parent launches one child for each case and compares that text.
TEST(StartAudio, DriversAndTheSwitchDecideWhetherTheOutputRuns) {
  if (test::in_child_test()) {
    start_audio();
    // What the parent checks, after the lines start_audio printed.
    std::fprintf(stderr, "running %d rate %u initialised %d\n", audio_running() ? 1 : 0, mixer().output_rate(),
                 platform::audio_output_initialised() ? 1 : 0);
    // Keeps the child from reaching the cases below, where it would launch children of its own.
    return;
  }
  struct Case {
    // Values for the child's environment. The rows without no_audio expect a line from start_audio
    // ahead of the report; the row that sets it expects the report alone.
    std::optional<std::string> driver, frequency, no_audio;
    std::string expected;  // the whole standard error of start_audio and the report
  };
  // Where the output does not run, the mixer still reports 44100 although 48000 was asked for, so
  // the requested frequency must not reach the mixer before the device has opened.
  const Case cases[] = {
      {"dummy", "48000", std::nullopt, "[sound] output at 48000 Hz\nrunning 1 rate 48000 initialised 1\n"},
      {"dummy", "22050", std::nullopt, "[sound] output at 22050 Hz\nrunning 1 rate 22050 initialised 1\n"},
      {"nonexistent", "48000", std::nullopt, "note: no sound (Audio target 'nonexistent' not available)\n"
                                              "running 0 rate 44100 initialised 0\n"},
      {"dummy", "48000", "", "running 0 rate 44100 initialised 0\n"},
  };
  for (const Case& c : cases) {
    const test::RunResult r = test::run_in_child({{"SDL_AUDIODRIVER", c.driver},
                                                  {"SDL_AUDIO_FREQUENCY", c.frequency},
                                                  {"SWDM_NO_AUDIO", c.no_audio},
                                                  {"SWDM_TRACE_SOUND", "1"}});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // Compares the whole text, so one extra line on standard error in the child fails the case.
    EXPECT_EQ(r.err, c.expected) << c.driver.value_or("");
    EXPECT_LE(count_of(r.err, "note: no sound ("), 1u);
  }
}

TEST(StartAudio, FormatsTheMixerCannotFeedAreReasons) {
  using platform::AudioSampleFormat;
  // No reason means that the format can be used.
  struct Case {
    platform::AudioDeviceFormat format;
    std::optional<std::string> reason;
  };
  // Each refused format has a single fault, so the expected reason does not depend on the order of
  // the checks. U8 and S32 share the enumerator other, which means the name in the message has to
  // come from sample_name.
  const Case cases[] = {
      {{48000, 2, AudioSampleFormat::f32, "F32"}, std::nullopt},
      {{44100, 1, AudioSampleFormat::s16, "S16"}, std::nullopt},
      {{0, 2, AudioSampleFormat::f32, "F32"}, "the device reports a rate of 0 Hz"},
      {{48000, 0, AudioSampleFormat::s16, "S16"}, "the device reports no channels"},
      {{48000, 2, AudioSampleFormat::other, "U8"}, "unsupported sample format U8"},
      {{48000, 2, AudioSampleFormat::other, "S32"}, "unsupported sample format S32"},
  };
  for (const Case& c : cases) EXPECT_EQ(unusable_format(c.format), c.reason) << c.format.sample_name;
}

}  // namespace
}  // namespace orv::audio
