// A headless run of the graphics_filters fixture: bounds and sizes of what a Sprite and a Shape
// drew, the filter classes built and cloned, and drawTriangles reported once.
#include <gtest/gtest.h>

#include <string>

#include "support/game_output.h"
#include "support/program_install.h"

namespace orv::test {
namespace {

TEST(GraphicsFiltersRun, DrawingAndFiltersTraceTheirValues) {
  Install in{orvantis_binary()};
  const RunResult r = in.run({fixture_swf("graphics_filters").string(), "--headless", "--frames", "2"},
                             {{"SWDM_SAVE_DIR", std::nullopt}, {"TMPDIR", in.cwd.path().string()}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string err = game_err(r);
  // Worked by hand: a stroke of 4 from (0, 0) to (10, 0) grows the box by 2 on every side; the
  // copy's pen ends at (4, 0), where the rounded rectangle's last curve ends.
  const std::string want =
      "[trace] stroke (x=-2, y=-2, w=14, h=4) 14 4\n"
      "[trace] moved (x=98, y=-2, w=14, h=4)\n"
      "[trace] cleared 0 0\n"
      "[trace] round (x=0, y=0, w=30, h=20)\n"
      "[trace] shape (x=-10, y=0, w=40, h=50) true\n"
      "[trace] blur 4 4 1\n"
      "[trace] glow true 65280 0.5 3 4 5 2 true false\n"
      "[trace] shadow 10 90 0 1 false\n"
      "[trace] bevel inner 16777215 1\n"
      "[trace] matrix 20 true 1,0,0,0,0,0,1,0,0,0,0,0,1,0,0,0,0,0,1,0\n"
      "[trace] given 1,2,3\n"
      "[trace] subclass true 255 true\n"
      "[trace] caught Error #1034: not a filter\n"
      "[runtime] not implemented: Graphics.drawTriangles\n"
      "[trace] triangles 30\n";
  EXPECT_EQ(err.substr(0, want.size()), want) << err;
  const std::string note = "[runtime] not implemented: Graphics.drawTriangles\n";
  const std::size_t first = err.find(note);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(err.find(note, first + 1), std::string::npos);
}

}  // namespace
}  // namespace orv::test
