// The "sound-decode" thread over a test library, with the audio-running flag forced. Each test
// uses ids of its own, since the cache lives for the whole process. These tests also run under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/audio/audio_running.h"
#include "runtime/audio/sound_cache.h"
#include "runtime/audio/sound_decode_thread.h"
#include "runtime/audio/sound_library.h"
#include "support/mpg123_reference.h"

namespace orv::audio {
namespace {

using namespace testing;

// Whether a thread of this process bears NAME.
bool task_named(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) return true;
  }
  return false;
}

TEST(SoundDecodeThread, FillsTheCacheUpToTwelveSecondsDeclared) {
  const Bytes tone = mp3_data(kLameSeek, fixture_mp3("sine_1k_44100_mono"));
  // The long sound comes first, and enough short ones follow to watch the thread at work.
  std::vector<SoundTag> sounds = {{100, 2, 529201, tone}, {101, 2, 529200, tone}, {102, 1, 100, Bytes(50, 0)}};
  constexpr std::uint16_t kLast = 160;
  for (std::uint16_t id = 103; id <= kLast; ++id) sounds.push_back({id, 2, 44100, tone});
  const flash::AssetLibrary& library = load_sounds(sounds);

  set_audio_running(true);
  ASSERT_TRUE(start_sound_predecode(library));
  bool named = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!decoded_sound_cache().find(kLast) && std::chrono::steady_clock::now() < deadline) {
    named = named || task_named("sound-decode");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(decoded_sound_cache().find(kLast));
  EXPECT_TRUE(named);
  EXPECT_FALSE(decoded_sound_cache().find(100));
  const SharedSound at_limit = decoded_sound_cache().find(101);
  ASSERT_TRUE(at_limit);
  // Declaring more than the data holds: all that libmpg123 decodes of it, less the trim.
  EXPECT_EQ(at_limit->frames.size(), test::mpg123_decode_whole(fixture_mp3("sine_1k_44100_mono")).frames() - kLameSeek);
}

TEST(SoundDecodeThread, NoThreadWithoutAudio) {
  const flash::AssetLibrary& library =
      load_sounds({{200, 2, 44100, mp3_data(kLameSeek, fixture_mp3("sine_1k_44100_mono"))}});
  set_audio_running(false);
  EXPECT_FALSE(start_sound_predecode(library));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(task_named("sound-decode"));
  EXPECT_FALSE(decoded_sound_cache().find(200));
}

}  // namespace
}  // namespace orv::audio
