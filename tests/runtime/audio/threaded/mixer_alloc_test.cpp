// The mixing thread makes no allocation for shared voices. Every block of the process allocator
// is counted per thread (support/allocation_counter.h).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "runtime/audio/mixer.h"
#include "support/allocation_counter.h"

namespace orv::audio {
namespace {

SharedSound tone(std::size_t n, std::uint32_t rate) {
  DecodedSound s;
  for (std::size_t i = 0; i < n; ++i) s.frames.push_back(pcm_frame(static_cast<std::int16_t>(i * 37), static_cast<std::int16_t>(-static_cast<int>(i) * 11)));
  s.sample_rate = rate;
  return std::make_shared<const DecodedSound>(std::move(s));
}

TEST(MixerAllocations, SixteenSharedVoicesMixAHundredBlocksWithoutAllocating) {
  // The counter counts: one allocation on this thread is seen.
  const std::uint64_t seen = orv::test::thread_allocations();
  auto probe = std::make_unique<int>(1);
  ASSERT_GT(orv::test::thread_allocations(), seen);

  Mixer m;
  m.set_output_rate(48000);
  const std::uint32_t rates[] = {11025, 22050, 44100, 48000};
  for (int i = 0; i < 16; ++i) {
    // Short sounds looping, and some that end and are removed within the run.
    m.add_voice(tone(3000 + 500 * static_cast<std::size_t>(i), rates[i % 4]), static_cast<std::uint64_t>(i * 10),
                i % 3 == 0 ? 1 : 50, {0.5f, 0.1f, 0.1f, 0.5f});
  }
  OutputStream stream{&m, 2, std::vector<float>(2048)};
  std::vector<float> f32(2048);
  std::vector<std::int16_t> i16(2048);
  std::uint64_t counted = ~0ull;
  std::thread mixing([&] {
    const std::uint64_t before = orv::test::thread_allocations();
    for (int block = 0; block < 100; ++block) {
      if (block % 2 == 0) {
        output_f32(stream, f32);
      } else {
        output_i16(stream, i16);
      }
    }
    counted = orv::test::thread_allocations() - before;
  });
  mixing.join();
  EXPECT_EQ(counted, 0u);
  EXPECT_LT(m.voice_count(), 16u);
  EXPECT_GT(m.voice_count(), 0u);
}

}  // namespace
}  // namespace orv::audio
