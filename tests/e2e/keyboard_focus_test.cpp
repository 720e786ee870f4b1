// Keys from the --input script follow the Stage focus through the built program: a focused
// sprite gets them and they bubble up; once it is removed from its parent they go to the stage;
// a click on no input field leaves a focus where it is.
#include <gtest/gtest.h>

#include <string>

#include "support/game_output.h"
#include "support/program_install.h"

namespace orv::test {
namespace {

TEST(KeyboardFocusRun, KeysFollowTheFocus) {
  Install in{orvantis_binary()};
  const RunResult r =
      in.run({fixture_swf("keyboard_focus").string(), "--headless", "--frames", "8", "--input",
              "2:key 65 97; 3:key 66 98; 4:key 67 99; 5:click 5 5; 6:key 68 100"},
             {{"SWDM_SAVE_DIR", std::nullopt}, {"TMPDIR", in.cwd.path().string()}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The stage's name is null; "none" is the fixture's word for no object.
  const auto key = [](int code, const std::string& at, const std::string& target, int phase) {
    return "[trace] keyDown " + std::to_string(code) + " at " + at + " target " + target + " phase " +
           std::to_string(phase) + "\n";
  };
  const std::string expected =
      // frame 2: the focused inner sprite, then up its chain
      key(65, "inner", "inner", 2) + key(65, "outer", "inner", 3) + key(65, "root1", "inner", 3) +
      key(65, "null", "inner", 3) +
      // frame 3: the same, then its keyUp listener removes it, which clears the focus
      key(66, "inner", "inner", 2) + key(66, "outer", "inner", 3) + key(66, "root1", "inner", 3) +
      key(66, "null", "inner", 3) + "[trace] inner removed, focus none\n" +
      // frame 4: to the stage, whose keyUp listener focuses outer
      key(67, "null", "null", 2) + "[trace] focus outer\n" +
      // frame 5 clicks the empty stage; frame 6: outer still has the focus
      key(68, "outer", "outer", 2) + key(68, "root1", "outer", 3) + key(68, "null", "outer", 3);
  const std::string out = game_err(r);
  EXPECT_EQ(out.substr(0, out.rfind("ran ")), expected) << r.err;
}

}  // namespace
}  // namespace orv::test
