/*
 * Checks pictures_match on small flat pictures with a few altered pixels. The first test runs one
 * pair of pictures through several tolerances and then a size mismatch; the second provokes a
 * failure and inspects both its message and the files it leaves. Those files are decoded again
 * with libpng_read, so the saving path is covered as well.
 */
#include "support/picture_compare.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "support/png_codec.h"
#include "support/temp_dir.h"

namespace orv::test {
namespace {

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(PicturesMatch, ExactOrWithinTheStatedTolerance) {
  TempDir dir;
  const std::vector<std::uint32_t> expected(100, 0xFF204060u);
  std::vector<std::uint32_t> actual = expected;
  EXPECT_TRUE(pictures_match(actual, expected, 10, 10, dir.path()));
  actual[7] = 0xFF204061u;  // one channel one step off
  // Red goes down one step where the pixel above had blue go up, so both directions of the
  // difference are covered.
  actual[42] = 0xFF1F4060u;
  const struct {
    PictureTolerance tolerance;
    bool match;
  } rows[] = {
      {{0, 0}, false},
      {{1, 0.02}, true},
      {{1, 0.01}, false},  // two pixels of a hundred differ
      {{0, 1.0}, false},   // every differing pixel must still be within the channel difference
  };
  // Two of 100 pixels differ, a share of 0.02. The limit is inclusive, so 0.02 passes and 0.01
  // does not.
  for (const auto& r : rows) {
    EXPECT_EQ(static_cast<bool>(pictures_match(actual, expected, 10, 10, dir.path(), r.tolerance)), r.match)
        << r.tolerance.max_channel_delta << " " << r.tolerance.max_differing_share;
  }
  // One pixel short of 10 x 10 must fail before any pixel is compared.
  EXPECT_FALSE(pictures_match(std::vector<std::uint32_t>(99), expected, 10, 10, dir.path()));
}

TEST(PicturesMatch, AFailureNamesThePixelAndWritesThePictures) {
  TempDir dir;
  const std::vector<std::uint32_t> expected(12, 0xFF000000u);
  std::vector<std::uint32_t> actual = expected;
  // In a picture four wide, index 5 is x = 5 % 4 = 1 and y = 5 / 4 = 1, the position the message
  // must name.
  actual[5] = 0xFFFF0000u;
  const ::testing::AssertionResult result = pictures_match(actual, expected, 4, 3, dir.path());
  ASSERT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find("first at (1, 1): ffff0000 vs ff000000"), std::string::npos)
      << result.message();
  for (const char* name : {"actual.png", "expected.png", "difference.png"}) {
    auto read = libpng_read(file_bytes(dir.path() / name));
    ASSERT_TRUE(read) << name << ": " << read.error();
    EXPECT_EQ(read->width, 4u);
    EXPECT_EQ(read->height, 3u);
  }
  auto got = libpng_read(file_bytes(dir.path() / "actual.png"));
  // The red byte of the altered pixel, then that of its black left neighbour, which shows that the
  // pixel was saved at the right place.
  EXPECT_EQ(got->rgba[4 * 5], 0xFF);
  EXPECT_EQ(got->rgba[4 * 4], 0x00);
}

}  // namespace
}  // namespace orv::test
