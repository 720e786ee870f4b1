// The --input script through the built program: bad scripts end the run with exit code 2, and
// call steps query, assign and call static members of a fixture's classes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/game_output.h"
#include "support/paths.h"
#include "support/program_install.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// Everything before the final "ran " line.
std::string before_ran(const std::string& err) {
  // The last "ran " counts, so the same letters earlier in a trace do not cut the text short.
  // Without one, the marker goes in front of the whole output, so an EXPECT_EQ on the result fails
  // and shows what was printed.
  const std::size_t at = err.rfind("ran ");
  return at == std::string::npos ? "<no ran line>: " + err : err.substr(0, at);
}

struct InputRun : ::testing::Test {
  Install in{orvantis_binary()};
  // The frame count is text because it goes straight into the argument list; the default "3" runs
  // frames 0, 1 and 2, so a step for a later frame is not reached.
  RunResult run(const std::string& fixture, const std::string& script, const std::string& frames = "3") {
    return in.run({fixture_swf(fixture).string(), "--headless", "--frames", frames, "--input", script},
                  {{"SWDM_SAVE_DIR", std::nullopt}, {"TMPDIR", in.cwd.path().string()}});
  }
};

TEST_F(InputRun, ABadScriptEndsTheRunWithExitCode2) {
  const fs::path missing = in.cwd.path() / "missing.txt";
  // A good step, then a bad one on its own line after a space. The expected message quotes "4:key
  // x" without that space, so this case also covers the splitting and trimming of a script read
  // from a file.
  const fs::path script = in.cwd.write("bad.txt", "0:move 1 2;\n 4:key x\n");
  const struct {
    std::string script, line;
  } cases[] = {
      {"click 1 2", "error: bad input step click 1 2: no FRAME:\n"},
      {"0:move 1 2; -1:up 1 2", "error: bad frame in -1:up 1 2\n"},
      {"2:jump", "error: unknown input action in 2:jump\n"},
      {"1:shot", "error: shot needs a file\n"},
      {"9:call", "error: call needs a path\n"},
      {"@" + script.string(), "error: bad number in 4:key x\n"},
      {"@" + missing.string(), "error: " + missing.string() + ": No such file or directory\n"},
      {"@/dev/zero", "error: /dev/zero: File too large\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const RunResult r = run("hello", c.script);
    // The expected tail joins the end of the boot's traces to the error line, so a frame trace
    // between them, or a "ran " line after them, fails the check.
    EXPECT_EQ(r.exit_code, 2);
    // The boot has run (its traces come first); no frame has.
    EXPECT_TRUE(game_err(r).ends_with("-200\n" + c.line)) << r.err;
  }
}

TEST_F(InputRun, CallStepsReachTheGamesClasses) {
  // Steps take effect before their frame's own trace: volume is set to 0.5 at frame 1 and "frame 1
  // volume 0.5" already shows it. Failing calls are reported and the run still exits with 0. The
  // step for frame 7 lies past the three frames, so Game.fail is reported once, not twice.
  const RunResult r = run("call_action",
                          "0:call ?com.game::Game.score; 0:call ?com.game::Game.title;"
                          "1:call =com.game::Game.volume 0.5; 1:call com.game::Game.add 3 4.5;"
                          "1:call com.game::Game.items.0.activate;"
                          "2:call com.game::Game.fail; 2:call com.game::Nope.x; 2:call com.game::Game;"
                          "2:call =com.game::Game.volume; 2:call ?com.game::Game.volume;"
                          "2:call ?com.game::Game.items.x.y; 7:call com.game::Game.fail");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(before_ran(game_err(r)),
            "[value] com.game::Game.score = 12\n"
            "[value] com.game::Game.title = NaN\n"
            "[trace] frame 0 volume 1\n"
            "[trace] add 3 4.5 2\n"
            "[trace] activate first\n"
            "[trace] frame 1 volume 0.5\n"
            "call com.game::Game.fail: RangeError: boom\n"
            "call com.game::Nope.x: no such class\n"
            "call com.game::Game: call needs Class.member\n"
            "call com.game::Game.volume: =PATH needs a value\n"
            "[value] com.game::Game.volume = 0.5\n"
            "call com.game::Game.items.x.y: TypeError: Error #1010: A term is undefined and has no properties (y)\n"
            "[trace] frame 2 volume 0.5\n");
}

TEST_F(InputRun, EventAndShotStepsLeaveTheRunGoing) {
  const RunResult r = run("hello", "0:click 1 2; 1:key 65 97; 1:wheel 0 0 -3; 1:move 5 5; 2:shot out.png", "3");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string err = game_err(r);
  // Written, or reported with its reason while no renderer is built in.
  EXPECT_TRUE(fs::exists(in.cwd.path() / "out.png") || err.find("could not write out.png: ") != std::string::npos)
      << err;
  // The shot belongs to frame 2, so this later trace shows that the run went on whether or not the
  // picture could be written.
  EXPECT_NE(before_ran(err).find("[trace] frame 3\n"), std::string::npos) << err;
}

}  // namespace
}  // namespace orv::test
