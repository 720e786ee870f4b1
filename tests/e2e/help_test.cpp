/*
 * Runs the built program with each spelling of the help flag and compares its exit code and both
 * output streams with fixed text, without needing an install or a game file.
 */
#include <gtest/gtest.h>

#include "support/subprocess.h"

namespace orv::test {
namespace {

// The comparison is exact, down to spaces, line breaks and the final newline. Adding or rewording
// an option in the program's help therefore means changing this copy with it, including the
// alignment of continued lines.
constexpr const char* kUsage =
    "usage: Orvantis [path/to/sw-dm-steam.swf] [options]\n"
    "\n"
    "Put this program in the game's folder and run it.\n"
    "\n"
    "options:\n"
    "  --recompile       ignore the code cache and translate again\n"
    "  --compile-only    translate, print hashes and exit\n"
    "  --module-out F    also write the native module to F\n"
    "  --api-report      list the Flash APIs the game uses and their status\n"
    "  --window WxH      window size (default: as last time); Alt+Enter or F11\n"
    "                    toggles fullscreen\n"
    "  --fullscreen      start in fullscreen\n"
    "  --fps-mode M      smooth: draw movement at the screen's rate (default);\n"
    "                    30: show only the game's own 30 frames a second\n"
    "  --headless        run without a window, on a fixed 30 fps clock\n"
    "  --frames N        frames to run headless (default 300)\n"
    "  --dump-tree       print the display list at the end of the run\n"
    "  --screenshot F    save the stage as a PNG at the end of the run\n"
    "  --scale K         screenshot scale (default 1)\n"
    "  --scale-mode M    native: draw vectors, text and the game's own bitmaps\n"
    "                    at the output resolution (default); exact: draw Flash's\n"
    "                    pixels at 1088x612 and enlarge them\n"
    "  --input S         headless input script: \"FRAME:ACTION; ...\" with actions\n"
    "                    move|down|up|click|rclick X Y, wheel X Y D, key CODE [CHAR],\n"
    "                    shot FILE (a screenshot at --scale)\n"
    "  --threads N       translation threads (default: all cores)\n";

TEST(Help, PrintsTheUsageOnStdoutAndExitsZero) {
  for (const char* flag : {"--help", "-h"}) {
    SCOPED_TRACE(flag);
    // Names the flag in a failure message, since both rounds share the same checks.
    RunResult r = run_orvantis({flag});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kUsage);
    // Help that was asked for is a normal result, so it goes to stdout alone and can be piped;
    // stderr must stay completely empty.
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
}  // namespace orv::test
