// The decoded-sound cache shared between threads. Each test uses ids of its own, since the cache
// lives for the whole process. These tests also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <barrier>
#include <cstdint>
#include <optional>
#include <thread>

#include "runtime/audio/sound_cache.h"
#include "runtime/audio/sound_library.h"

namespace orv::audio {
namespace {

using namespace testing;

TEST(DecodedSoundCache, TwoThreadsMissingTogetherBothGetThePcmAndOneEntryStays) {
  const flash::AssetLibrary& library =
      load_sounds({{10, 2, 44100, mp3_data(kLameSeek, fixture_mp3("sine_1k_44100_mono"))}});
  const std::size_t before = decoded_sound_cache().size();
  std::barrier start(2);
  SharedSound got[2];
  auto ask = [&](int i) {
    start.arrive_and_wait();
    got[i] = decoded_sound(library, 10);
  };
  std::thread a(ask, 0), b(ask, 1);
  a.join();
  b.join();
  ASSERT_TRUE(got[0] && got[1]);
  EXPECT_EQ(got[0]->frames.size(), 44100u);
  EXPECT_EQ(got[0]->frames, got[1]->frames);
  EXPECT_EQ(got[0]->sample_rate, got[1]->sample_rate);
  EXPECT_EQ(decoded_sound_cache().size(), before + 1);
  const SharedSound kept = decoded_sound_cache().find(10);
  EXPECT_TRUE(kept == got[0] || kept == got[1]);
}

TEST(DecodedSoundCache, AHitIsTheCachedObject) {
  const flash::AssetLibrary& library =
      load_sounds({{11, 2, 22050, mp3_data(kLameSeek, fixture_mp3("sine_1k_22050_mono")), 22050}});
  const SharedSound first = decoded_sound(library, 11);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->sample_rate, 22050u);
  EXPECT_EQ(decoded_sound(library, 11), first);
  EXPECT_EQ(decoded_sound_cache().find(11), first);
}

TEST(DecodedSoundCache, AMissStoresNothingAndIsTriedAgain) {
  const flash::AssetLibrary& library = load_sounds({{12, 1, 100, Bytes(50, 0)}, {13, 2, 100, Bytes{0}}});
  const std::size_t before = decoded_sound_cache().size();
  for (std::uint16_t id : {12, 13, 14}) {  // ADPCM, MP3 of one byte, no sound at all
    EXPECT_FALSE(decoded_sound(library, id));
    EXPECT_FALSE(decoded_sound_cache().find(id));
  }
  EXPECT_EQ(decoded_sound_cache().size(), before);

  DecodedSoundCache cache;
  int tries = 0;
  auto none = [&] {
    ++tries;
    return std::optional<DecodedSound>();
  };
  EXPECT_FALSE(cache.get(1, none));
  EXPECT_FALSE(cache.get(1, none));
  EXPECT_EQ(tries, 2);
  EXPECT_EQ(cache.size(), 0u);
}

// A decode that another caller overtakes: the later insert wins, each caller keeps its own.
TEST(DecodedSoundCache, ALaterInsertReplacesTheEntry) {
  DecodedSoundCache cache;
  auto sound_of = [](std::uint32_t rate) {
    DecodedSound s;
    s.sample_rate = rate;
    return std::optional<DecodedSound>(s);
  };
  SharedSound inner;
  const SharedSound outer = cache.get(1, [&] {
    inner = cache.get(1, [&] { return sound_of(1); });
    return sound_of(2);
  });
  ASSERT_TRUE(inner && outer);
  EXPECT_EQ(inner->sample_rate, 1u);
  EXPECT_EQ(outer->sample_rate, 2u);
  EXPECT_EQ(cache.find(1), outer);
  EXPECT_EQ(cache.size(), 1u);
}

}  // namespace
}  // namespace orv::audio
