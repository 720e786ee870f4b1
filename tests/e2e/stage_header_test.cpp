// The stage_header fixture takes its stage size, frame rate and colour only from the document
// class's [SWF(...)] metadata, and draws nothing: through the built program the stage reports the
// metadata's values and a headless screenshot is the metadata's colour throughout, at the
// metadata's size.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/game_output.h"
#include "support/headless_shot.h"
#include "support/program_install.h"

namespace orv::test {
namespace {

// As written in tests/fixtures/as3/stage_header/Main.as.
constexpr std::int32_t kWidth = 96, kHeight = 72;
constexpr std::uint32_t kColour = 0x2A7F3C;

TEST(StageHeader, MetadataSizeRateAndColourReachTheStage) {
  Install in{orvantis_binary()};
  const struct {
    const char* scale;
    std::int32_t factor;
  } rows[] = {{"1", 1}, {"2", 2}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("scale ") + row.scale);
    const Shot shot = headless_shot(in, fixture_swf("stage_header"), 2, {}, {"--scale", row.scale});
    ASSERT_TRUE(shot.ok()) << shot.error;
    EXPECT_NE(game_err(shot.run).find("[trace] stage 96x72 at 12 fps, colour 2a7f3c\n"), std::string::npos)
        << shot.run.err;
    ASSERT_EQ(shot.width, kWidth * row.factor);
    ASSERT_EQ(shot.height, kHeight * row.factor);
    std::size_t wrong = 0;
    for (std::int32_t y = 0; y < shot.height; ++y) {
      for (std::int32_t x = 0; x < shot.width; ++x) {
        if (shot.at(x, y) != (0xFF000000u | kColour) && wrong++ < 3) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << shot.at(x, y);
        }
      }
    }
    EXPECT_EQ(wrong, 0u);
  }
}

}  // namespace
}  // namespace orv::test
