/*
 * Runs the built program as a child process and compares its exit code and output with exact
 * expected text, covering option parsing first and then the search for the SWF. Bad options end
 * with code 2, while a missing or unreadable SWF ends with code 1. Each test works in fresh
 * temporary directories, so a SWF is present only where the test writes one.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/paths.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace orv::test {
namespace {

constexpr const char* kNotFound =
    "error: sw-dm-steam.swf not found: put this program in the game's folder, or pass the path "
    "to the SWF\n";

RunOptions in_dir(const std::filesystem::path& dir) {
  RunOptions o;
  o.cwd = dir;
  return o;
}

TEST(Options, BadOptionsPrintOneLineAndExitTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  // Options are read left to right and the first bad one ends the run, so --bogus is reported
  // although --help follows it. "1e3" fails because an exponent form is not accepted, and
  // "800X600" because the separator must be a lowercase x.
  const Case cases[] = {
      {{"--frames"}, "error: --frames needs a number\n"},
      {{"--frames", "1e3"}, "error: bad --frames\n"},
      {{"--bogus", "--help"}, "error: unknown option --bogus\n"},
      {{"--"}, "error: unknown option --\n"},
      {{"--window", "800X600"}, "error: --window needs WIDTHxHEIGHT\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    RunResult r = run_orvantis(c.args, in_dir(dir.path()));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Options, HelpBeforeABadOptionWins) {
  TempDir dir;
  RunResult r = run_orvantis({"--help", "--bogus"}, in_dir(dir.path()));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.out.starts_with("usage: Orvantis [path/to/sw-dm-steam.swf] [options]\n"));
  EXPECT_EQ(r.err, "");
}

// Without a standard error stream (and no display for the box) a bad option still ends
// cleanly with its code; a closed output stream does not disturb help.
TEST(Options, ClosedStandardStreamsAreNoFailure) {
  struct Case {
    const char* shell;
    int exit_code;
  };
  // The shell receives the program's path as $0. Its exec closes the streams and then replaces the
  // shell, so the exit code checked below is the program's own.
  const Case cases[] = {
      {"exec 2>&- && exec \"$0\" --frames", 2},
      {"exec 2>&- && exec \"$0\" --help", 0},
      {"exec 1>&- && exec \"$0\" --help", 0},
      {"exec 1>&- 2>&- && exec \"$0\" --bogus", 2},
  };
  TempDir dir;
  RunOptions options = in_dir(dir.path());
  options.env["DISPLAY"] = std::nullopt;
  options.env["WAYLAND_DISPLAY"] = std::nullopt;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shell);
    RunResult r = run_process("/bin/sh", {"-c", c.shell, orvantis_binary().string()}, options);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, "");
  }
}

TEST(Launch, MissingSwfIsReportedWithExitOne) {
  TempDir dir;
  RunResult r = run_orvantis({"--headless"}, in_dir(dir.path()));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kNotFound);

  // A path given explicitly is reported with the system's reason, not the hint about the game's
  // folder.
  r = run_orvantis({"no-such.swf"}, in_dir(dir.path()));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "error: no-such.swf: No such file or directory\n");
}

// A found SWF is read: these one-line stand-ins are not SWFs, whatever the mode.
TEST(Launch, FoundSwfIsReadWhateverTheMode) {
  TempDir dir;
  // Three bytes are enough to be found and opened but not to parse, so the "Invalid SWF" error
  // proves that the lookup succeeded.
  dir.write("sw-dm-steam.swf", "FWS");
  const std::vector<std::string> cases[] = {
      {}, {"--headless", "--api-report"}, {"--compile-only", "--headless"}, {"sw-dm-steam.swf", "--headless"}};
  for (const auto& args : cases) {
    RunResult r = run_orvantis(args, in_dir(dir.path()));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: not a readable SWF: Invalid SWF\n");
  }
}

TEST(Launch, SwfBesideTheProgramIsFound) {
  // The working directory stays empty, so the SWF can only be found through the directory of the
  // copied program.
  TempDir exe_dir, cwd;
  const std::filesystem::path exe = exe_dir.path() / "orvantis";
  std::filesystem::copy_file(orvantis_binary(), exe);
  std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  exe_dir.write("sw-dm-steam.swf", "FWS");
  RunResult r = run_process(exe, {"--headless"}, in_dir(cwd.path()));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "error: not a readable SWF: Invalid SWF\n");
}

}  // namespace
}  // namespace orv::test
