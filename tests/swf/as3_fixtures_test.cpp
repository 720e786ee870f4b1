// The checked-in AS3 fixtures are real compiler output: LZMA-compressed SWFs of version 14.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/paths.h"

namespace orv::test {
namespace {

std::vector<std::uint8_t> read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(As3Fixtures, EveryCaseHasItsCompiledSwf) {
  int cases = 0;
  for (const auto& entry : std::filesystem::directory_iterator(fixture_dir() / "as3")) {
    if (!std::filesystem::exists(entry.path() / "Main.as")) continue;
    ++cases;
    SCOPED_TRACE(entry.path().string());
    std::vector<std::uint8_t> bytes = read_all(entry.path() / "Main.swf");
    ASSERT_GE(bytes.size(), 17u);
    EXPECT_EQ(bytes[0], 'Z');
    EXPECT_EQ(bytes[1], 'W');
    EXPECT_EQ(bytes[2], 'S');
    EXPECT_EQ(bytes[3], 14);
    // Bytes 8..11 hold the compressed length: the LZMA payload after the 17-byte header.
    std::uint32_t packed = bytes[8] | bytes[9] << 8 | bytes[10] << 16 | std::uint32_t{bytes[11]} << 24;
    EXPECT_EQ(packed + 17, bytes.size());
  }
  EXPECT_GE(cases, 1);
}

}  // namespace
}  // namespace orv::test
