// Which library records are MP3 sources, read in place with their trim.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/audio/library_sound.h"
#include "runtime/audio/sound_library.h"

namespace orv::audio {
namespace {

using namespace testing;

// One lookup and its expected result; seek also decides whether a source is expected at all.
struct Case {
  std::string name;
  std::uint16_t id;
  std::optional<std::uint64_t> seek;  // none: no source
  std::size_t frame_bytes = 0;
};

TEST(LibrarySound, Mp3RecordsOfTwoBytesOrMoreAreSourcesInPlace) {
  // An MP3 record starts with a two-byte seek, followed by the frames. Id 3 has just those two
  // bytes and is still a source with no frames, while id 4 is one byte short of a seek.
  const flash::AssetLibrary& library = load_sounds({
      {1, 2, 500, mp3_data(1105, Bytes(40, 0xAB))},
      {2, 2, 500, mp3_data(-7, Bytes(3, 0xAB))},
      {3, 2, 500, mp3_data(0, {})},
      {4, 2, 500, Bytes{0x51}},
      {5, 2, 500, {}},
      {6, 1, 500, mp3_data(1105, Bytes(40, 0xAB))},
      {7, 0, 500, Bytes(40, 0)},
  });
  const std::vector<Case> cases = {
      {"SeekSamples 1105", 1, 1105, 40},
      {"a negative seek reads as 0", 2, 0, 3},
      {"SeekSamples alone", 3, 0, 0},
      {"one byte", 4, std::nullopt},
      {"no data", 5, std::nullopt},
      {"ADPCM", 6, std::nullopt},
      {"uncompressed", 7, std::nullopt},
      {"no such id", 8, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Mp3Source> s = library_sound(library, c.id);
    ASSERT_EQ(s.has_value(), c.seek.has_value());
    // Without a source there is nothing further to compare; the line above has already checked
    // that this was expected.
    if (!s) continue;
    EXPECT_EQ(s->seek, *c.seek);
    EXPECT_EQ(s->declared, 500u);
    EXPECT_EQ(s->bytes.size(), c.frame_bytes);
    // The frames start after the two seek bytes, inside the library's own buffer, so the source is
    // valid no longer than that buffer.
    EXPECT_EQ(s->bytes.data(), library.sound(c.id)->data.data() + 2);  // no copy
  }
  // The id list takes in every record, including those that are no MP3 source.
  EXPECT_EQ(sound_ids(library), (std::vector<std::uint16_t>{1, 2, 3, 4, 5, 6, 7}));
}

TEST(LibrarySoundDeathTest, BeforeTheLibraryIsLoadedIsFatal) {
  // Drops a library that an earlier test in the same process may have loaded, since the lookup
  // without a library argument uses the global one.
  flash::reset_asset_library();
  EXPECT_DEATH((void)library_sound(1), "asset library not loaded");
}

}  // namespace
}  // namespace orv::audio
