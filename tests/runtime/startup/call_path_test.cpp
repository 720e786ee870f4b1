/*
 * Splits path texts and checks the resulting mode, package, class name, walk and member. One table
 * holds texts that have a member, with the walk flattened to a string for comparison; the second
 * test holds texts that have none.
 */
#include "runtime/startup/call_path.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::startup {
namespace {

// The walk written as "name" and "#index" parts joined by "|".
std::string walk_text(const CallPath& p) {
  std::string out;
  for (const CallSegment& s : p.walk) {
    // An empty name still shows as a bar once something precedes it: "x1" and an empty name give
    // "x1|".
    if (!out.empty()) out += '|';
    out += s.index ? "#" + std::to_string(*s.index) : std::string(s.text);
  }
  return out;
}

TEST(CallPath, PrefixesPackagesAndSegments) {
  struct Case {
    std::string_view text;
    CallMode mode;
    std::string_view path, package, class_name, walk, member;
  };
  // The package ends at the last "::", and the member starts after the last dot. A part becomes an
  // index if it is a number of at most 32 bits, so "+7" gives 7 and 4294967295 still counts, while
  // "-1" and 4294967296 stay names.
  const Case cases[] = {
      {"com.game::Main.instance.level.restart", CallMode::kCall, "com.game::Main.instance.level.restart", "com.game",
       "Main", "instance|level", "restart"},
      {"?com.game::Main.score", CallMode::kQuery, "com.game::Main.score", "com.game", "Main", "", "score"},
      {"=com.game::Main.volume", CallMode::kAssign, "com.game::Main.volume", "com.game", "Main", "", "volume"},
      {"?=a::B.c", CallMode::kAssign, "a::B.c", "a", "B", "", "c"},
      // Only one "?" and an "=" first or right after it are prefixes.
      {"=?a::B.c", CallMode::kAssign, "?a::B.c", "?a", "B", "", "c"},
      {"??a::B.c", CallMode::kQuery, "?a::B.c", "?a", "B", "", "c"},
      {"Main.start", CallMode::kCall, "Main.start", "", "Main", "", "start"},
      {"a::b::C.d", CallMode::kCall, "a::b::C.d", "a::b", "C", "", "d"},
      {"a.b::C.d.e", CallMode::kCall, "a.b::C.d.e", "a.b", "C", "d", "e"},
      {"com.game::Main.items.0.use", CallMode::kCall, "com.game::Main.items.0.use", "com.game", "Main", "items|#0",
       "use"},
      {"a::B.+7.-1.4294967295.4294967296.x1..z", CallMode::kCall, "a::B.+7.-1.4294967295.4294967296.x1..z", "a", "B",
       "#7|-1|#4294967295|4294967296|x1|", "z"},
      {"a::B.c.", CallMode::kCall, "a::B.c.", "a", "B", "c", ""},
      {"::B.c", CallMode::kCall, "::B.c", "", "B", "", "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const CallPath p = parse_call_path(c.text);
    EXPECT_EQ(p.mode, c.mode);
    EXPECT_EQ(p.path, c.path);
    ASSERT_TRUE(p.has_member);
    EXPECT_EQ(p.package, c.package);
    EXPECT_EQ(p.class_name, c.class_name);
    EXPECT_EQ(walk_text(p), c.walk);
    EXPECT_EQ(p.member, c.member);
  }
}

TEST(CallPath, NoDotAfterTheClassPart) {
  // The dot in "a.b::" belongs to the package and does not start a member.
  for (std::string_view text : {"com.game::Main", "?Main", "=", "", "a.b::"}) {
    const CallPath p = parse_call_path(text);
    EXPECT_FALSE(p.has_member) << text;
  }
  // The prefix is removed even when no member follows, as the error line prints this path.
  EXPECT_EQ(parse_call_path("?=com.game::Main").path, "com.game::Main");
}

}  // namespace
}  // namespace orv::startup
