#include "runtime/startup/mem_report.h"

#include <gtest/gtest.h>

namespace orv::startup {
namespace {

TEST(ResidentSize, SecondFieldOfStatmInPagesOf4096Bytes) {
  struct Case {
    std::string_view statm;
    std::uint64_t mib;
  };
  const Case cases[] = {
      {"12345 2560 100 1 0 200 0\n", 10},
      {"1 511 0", 1},
      {"1 255", 0},
      {"  7\t+512\n", 2},
      {"1 18446744073709551615", 72057594037927935ull},
      {"", 0},
      {"4096", 0},
      {"1 -5 3", 0},
      {"1 12x 3", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(resident_mib_from_statm(c.statm), c.mib) << c.statm;
}

TEST(ResidentSize, ThisProcessUsesSomeMemory) { EXPECT_GT(resident_mib(), 0u); }

}  // namespace
}  // namespace orv::startup
