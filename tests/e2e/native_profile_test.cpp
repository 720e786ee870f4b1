// SWDM_PROFILE_NATIVES with SWDM_PROFILE_FROM: the native-call profile counts from the measured
// frame on.
#include <gtest/gtest.h>

#include <string>

#include "support/game_output.h"
#include "support/paths.h"
#include "support/program_install.h"

namespace orv::test {
namespace {

// The call_action fixture traces once per frame; its constructor adds one listener.
TEST(NativeProfile, ProfileFromClearsWhatEarlierFramesCounted) {
  Install in{orvantis_binary()};
  // Both runs differ only in the starting frame: std::nullopt leaves SWDM_PROFILE_FROM without a
  // value, so counting covers the whole run.
  const auto run = [&](std::optional<std::string> from) {
    return in.run({fixture_swf("call_action").string(), "--headless", "--frames", "4"},
                  {{"SWDM_PROFILE_NATIVES", "1"}, {"SWDM_PROFILE_FROM", from}, {"SWDM_SAVE_DIR", std::nullopt},
                   {"TMPDIR", in.cwd.path().string()}});
  };
  // Returns the count as text, or "none" when the name has no row. The leading newline, indent and
  // trailing space make the name match whole at the start of a row. From " calls" the search steps
  // back to the preceding space, so a row ending in " 4 calls" gives "4".
  const auto calls = [](const std::string& err, const std::string& name) {
    const std::size_t at = err.find("\n  " + name + " ");
    if (at == std::string::npos) return std::string("none");
    const std::size_t end = err.find(" calls\n", at);
    const std::size_t start = err.rfind(' ', end - 1);
    return err.substr(start + 1, end - start - 1);
  };

  const RunResult all = run(std::nullopt);
  ASSERT_EQ(all.exit_code, 0) << all.err;
  EXPECT_EQ(calls(game_err(all), "trace"), "4");
  EXPECT_EQ(calls(game_err(all), "addEventListener"), "1");

  // Of frames 0 to 3, only 2 and 3 are counted, hence two traces. The constructor's listener came
  // earlier, so its row is absent.
  const RunResult from2 = run("2");
  ASSERT_EQ(from2.exit_code, 0) << from2.err;
  EXPECT_EQ(calls(game_err(from2), "trace"), "2") << from2.err;
  EXPECT_EQ(calls(game_err(from2), "addEventListener"), "none") << from2.err;
}

}  // namespace
}  // namespace orv::test
