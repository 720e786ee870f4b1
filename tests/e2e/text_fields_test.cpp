// A headless run of the text_fields fixture: fields made by the game's code, their metrics from
// the fallback font rules (every code unit half the size wide, lines 0.9 + 0.2 times the size
// high, a 4-pixel gutter for automatic sizing), worked out by hand, and the dump's text entries.
#include <gtest/gtest.h>

#include <string>

#include "support/game_output.h"
#include "support/program_install.h"

namespace orv::test {
namespace {

TEST(TextFieldsRun, MembersAndDumpAnswerAsWorkedByHand) {
  Install in{orvantis_binary()};
  const RunResult r = in.run({fixture_swf("text_fields").string(), "--headless", "--frames", "2", "--dump-tree"},
                             {{"SWDM_SAVE_DIR", std::nullopt}, {"TMPDIR", in.cwd.path().string()}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string want =
      // 11 code units of 5.
      "[trace] plain 55 1 11 100\n"
      // Wrapping at 60 - 4: the second space ends the first line, whose space is not measured.
      "[trace] wrapped 2 [aaaa bbbb ] [cccc] 45\n"
      // 50 + 4 wide, 9 + 2 + 4 high; the box moves left by the 46 it lost.
      "[trace] right 100 54 15 (x=146, y=40, w=54, h=15)\n"
      "[trace] center 24 (x=38, y=60, w=24, h=15)\n"
      "[trace] html [Hi & bye|nexts] 2 14\n"
      // 2 x 6 + 2 x 10 + 2 x 6; the appended code units take the last run's size 12.
      "[trace] formats 44 20 12\n"
      "[trace] appended abcdefgh 56\n"
      "[trace] replaced Xcdefgh 42 3430008\n"
      "[trace] autoSize 2008 none\n"
      "[trace] line 2006\n"
      "[trace] fonts 0\n"
      "[trace] long 50\n";
  const std::string err = game_err(r);
  EXPECT_EQ(err.substr(0, err.rfind("ran 2 frames")), want) << r.err;
  EXPECT_EQ(r.out,
            "null [flash.display::Stage] stage at (0, 0)\n"
            "  root1 [Main] at (0, 0)\n"
            "    plain [flash.text::TextField] text \"hello world\" at (0, 0)\n"
            "    wrapped [flash.text::TextField] text \"aaaa bbbb cccc\" at (0, 20)\n"
            "    right [flash.text::TextField] text \"abcdefghij\" at (100, 40)\n"
            "    center [flash.text::TextField] text \"abcd\" at (0, 60)\n"
            "    html [flash.text::TextField] text \"Hi & bye\rnexts\" at (0, 80)\n"
            "    formats [flash.text::TextField] text \"Xcdefgh\" at (0, 100)\n"
            "    long [flash.text::TextField] text \"0123456789abcdefghijklmnopqrstuvwxyzABCD\" at (0, 120)\n"
            "    empty [flash.text::TextField] text \"\" at (0, 140)\n");
}

// A click focuses the input field; typed characters are added up to maxChars, Backspace takes
// the last one back, and every edit dispatches "change".
TEST(TextFieldsRun, TypingEditsAnInputField) {
  Install in{orvantis_binary()};
  const RunResult r = in.run({fixture_swf("text_input").string(), "--headless", "--frames", "6", "--dump-tree",
                              "--input",
                              "2:click 10 10; 3:key 65 97; 3:key 66 98; 4:key 8 8; 4:key 67 99; 5:key 68 100"},
                             {{"SWDM_SAVE_DIR", std::nullopt}, {"TMPDIR", in.cwd.path().string()}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string err = game_err(r);
  EXPECT_EQ(err.substr(0, err.rfind("ran 6 frames")),
            "[trace] change xa 2\n"
            "[trace] change xab 3\n"
            "[trace] change xa 2\n"
            "[trace] change xac 3\n")
      << r.err;
  EXPECT_EQ(r.out,
            "null [flash.display::Stage] stage at (0, 0)\n"
            "  root1 [Main] at (0, 0)\n"
            "    entry [flash.text::TextField] text \"xac\" at (0, 0)\n");
}

}  // namespace
}  // namespace orv::test
