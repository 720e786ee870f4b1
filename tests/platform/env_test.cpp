/*
 * Checks which byte strings count as well-formed UTF-8, and how an environment variable reads back
 * when it is empty, holds other bytes, is replaced or is removed.
 */
#include "platform/env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orv::platform {
namespace {

TEST(Utf8, WellFormedOnly) {
  struct Case {
    std::string_view bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xc3\xa9", true},          // é
      {"\xe2\x82\xac", true},      // €
      {"\xf0\x9f\x98\x80", true},  // U+1F600
      {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF
      {"\xc3", false},             // cut short
      {"\xe2\x82", false},
      {"\x80", false},              // lone continuation
      {"\xc0\xaf", false},          // overlong
      {"\xe0\x80\xaf", false},      // overlong
      {"\xf0\x80\x80\xaf", false},  // overlong
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xf5\x80\x80\x80", false},
      {"\xff", false},
      {"a\xc3(", false},
  };
  for (const Case& c : cases) {
    // PrintToString escapes the bytes, so a failing case with broken UTF-8 still prints readably.
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
  }
}

TEST(Env, PresentWithAnyValueTextOnlyWhenUtf8) {
  setenv("ORV_ENV_TEST", "", 1);
  // An empty value is still a value: both calls give an empty string, not nullopt.
  EXPECT_EQ(env_present("ORV_ENV_TEST"), std::optional<std::string_view>(""));
  EXPECT_EQ(env_text("ORV_ENV_TEST"), std::optional<std::string>(""));
  setenv("ORV_ENV_TEST", "\xff", 1);
  EXPECT_TRUE(env_present("ORV_ENV_TEST").has_value());
  // The variable is set all the same, so nullopt from env_text does not prove that it is missing.
  EXPECT_EQ(env_text("ORV_ENV_TEST"), std::nullopt);
  ASSERT_TRUE(env_set("ORV_ENV_TEST", "v"));
  EXPECT_EQ(env_text("ORV_ENV_TEST"), std::optional<std::string>("v"));
  unsetenv("ORV_ENV_TEST");
  EXPECT_EQ(env_present("ORV_ENV_TEST"), std::nullopt);
}

}  // namespace
}  // namespace orv::platform
