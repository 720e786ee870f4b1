/*
 * Runs short shell scripts through run_process and checks the captured streams, exit code,
 * environment, folder and timeout.
 */
#include "support/subprocess.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace orv::test {
namespace {

TEST(Subprocess, CapturesStreamsExitCodeAndEnvironment) {
  RunOptions opts;
  opts.env["ORV_PROBE"] = "42";
  opts.stdin_text = "piped";
  RunResult r = run_process("/bin/sh", {"-c", "cat; echo \" $ORV_PROBE\"; echo oops >&2; exit 3"}, opts);
  // cat adds no newline, so the echoed value continues its line.
  EXPECT_EQ(r.out, "piped 42\n");
  EXPECT_EQ(r.err, "oops\n");
  EXPECT_EQ(r.exit_code, 3);
}

TEST(Subprocess, RunsInGivenFolderAndRemovesVariables) {
  TempDir dir;
  dir.write("marker.txt", "here");
  RunOptions opts;
  opts.cwd = dir.path();
  opts.env["HOME"] = std::nullopt;
  // ${HOME-unset} falls back only when HOME is absent, so an empty value would fail the test.
  RunResult r = run_process("/bin/sh", {"-c", "cat marker.txt; echo \"[${HOME-unset}]\""}, opts);
  EXPECT_EQ(r.out, "here[unset]\n");
  EXPECT_EQ(r.exit_code, 0);
}

TEST(Subprocess, ReportsSignalAndTimeout) {
  RunOptions opts;
  opts.timeout_seconds = 1;
  RunResult r = run_process("/bin/sh", {"-c", "sleep 30"}, opts);
  // The one-second limit ends the sleep with SIGKILL.
  EXPECT_EQ(r.exit_code, 128 + 9);
}

}  // namespace
}  // namespace orv::test
