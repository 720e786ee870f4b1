// The audio check's report over a library of good, short-running and undecodable sounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "runtime/audio/audio_check.h"
#include "runtime/audio/sound_cache.h"
#include "runtime/audio/sound_library.h"
#include "support/mpg123_reference.h"
#include "support/text_pattern.h"

namespace orv::audio {
namespace {

using namespace testing;

TEST(AudioCheck, ReportsWhatDoesNotAddUpInIdOrder) {
  // The same MP3 data serves ids 3 and 7, so their declared frame counts alone decide which of
  // them is reported.
  const Bytes mp3 = fixture_mp3("sine_1k_44100_mono");
  const Bytes tone = mp3_data(kLameSeek, mp3);
  // The frames left once the leading kLameSeek samples are trimmed, counted by the reference
  // decoder rather than by the code under test.
  const std::size_t all = test::mpg123_decode_whole(mp3).frames() - kLameSeek;
  // The records are listed out of id order, so a report that followed insertion order would fail.
  const flash::AssetLibrary& library = load_sounds({
      {9, 9, 10, Bytes(20, 0)},                      // a format without a name
      {7, 2, 88200, tone},                           // declares more than the data holds
      {3, 2, 44100, tone},                           // adds up
      {5, 1, 100, Bytes(50, 0)},                     // ADPCM
      {6, 2, 100, Bytes{0}},                         // MP3 of one byte
      {8, 11, 100, Bytes(20, 0)},                    // Speex
      {4, 6, 100, Bytes(20, 0)},                     // Nellymoser
  });
  // The check decodes sounds itself; the size is taken first to show that it leaves nothing behind
  // in the shared cache.
  const std::size_t cached = decoded_sound_cache().size();
  const std::string report = audio_check_report(library);
  // Six lines for six problems: ids 4, 5, 6, 8 and 9 do not decode and id 7 falls short. Id 3 is
  // counted among the 7 sounds but gets no line.
  const std::string head = "sound 4: not decoded (Nellymoser)\n"
                           "sound 5: not decoded (ADPCM)\n"
                           "sound 6: not decoded (MP3)\n"
                           "sound 7: " + std::to_string(all) + " frames decoded, 88200 declared\n"
                           "sound 8: not decoded (Speex)\n"
                           "sound 9: not decoded (format 9)\n";
  ASSERT_EQ(report.substr(0, head.size()), head) << report;
  // 44100 + all frames at 44100 Hz: 2.0 s.
  EXPECT_TRUE(test::matches_digits_pattern(report.substr(head.size()), "7 sounds, 2.0 s of audio decoded in #.# s; 6 problems\n"))
      << report;
  EXPECT_EQ(decoded_sound_cache().size(), cached);
}

TEST(AudioCheck, FormatNames) {
  const std::string names[] = {"uncompressed", "ADPCM", "MP3", "uncompressed little-endian", "Nellymoser 16 kHz",
                               "Nellymoser 8 kHz", "Nellymoser", "format 7", "format 8", "format 9", "format 10",
                               "Speex", "format 12", "format 15"};
  // Paired with names by index, so a code added here needs its name at the same position. Codes
  // without a name of their own, such as 7 or 12, come out as "format" and the number.
  const std::uint8_t codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15};
  for (std::size_t i = 0; i < std::size(codes); ++i) EXPECT_EQ(sound_format_name(codes[i]), names[i]);
}

}  // namespace
}  // namespace orv::audio
