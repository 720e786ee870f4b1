// Headless runs of the options panel fixture: the program's own rows on the stand-in options
// screen, their geometry in the tree dump, clicks that change and save the Settings, the choice
// list, the help texts, the failure report and a screenshot of the list.
//
// The fixture's items sit at y 100, 0 (a NaN yReal) and 400 when set up with "100 -1 400", so
// y0 = 80 + 400 = 480: the title at (127, 480), rows at y 520 and 560, vpYMax 480 + 80 - 435 = 125.
// Each plate covers (0, 0)-(300, 30) of its row, so the stage point (row x + 250, row y + 15) is
// on it and off the row's text field. The Max FPS row at (559, 520) opens the list at
// (559, 520 - 270) = (559, 250); choice i covers list y 30i to 30i + 30.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/game_output.h"
#include "support/paths.h"
#include "support/png_codec.h"
#include "support/program_install.h"

namespace orv::test {
namespace {

const std::string kFx = "com.velq.games.swdm.steam::Fixture.";
const std::string kReady = "1:call " + kFx + "setup 100 -1 400; 2:call " + kFx + "publish";

struct PanelRun {
  RunResult r;
  std::string settings;  // the Settings file beside the save folder; empty when not written
  std::string err;       // the game's output
  std::string shot;      // shot.png when the run made one
};

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

PanelRun run_panel(int frames, const std::string& input, std::vector<std::string> extra = {}) {
  Install in{orvantis_binary()};
  const std::filesystem::path save = in.cwd.path() / "save" / "Local Store";
  std::vector<std::string> args = {fixture_swf("options_panel").string(), "--headless", "--frames",
                                   std::to_string(frames), "--dump-tree", "--input", input};
  args.insert(args.end(), extra.begin(), extra.end());
  PanelRun out;
  out.r = in.run(args, {{"SWDM_SAVE_DIR", save.string()}, {"SWDM_VSYNC", std::nullopt}, {"SWDM_LANCZOS", std::nullopt},
                        {"SWDM_SHARP_TREES", std::nullopt}});
  out.settings = read_text(in.cwd.path() / "save" / "orvantis");
  out.err = game_err(out.r);
  out.shot = read_text(in.cwd.path() / "shot.png");
  return out;
}

// The game's traces, without the run's closing summary.
std::string traces_of(const std::string& err) {
  const std::size_t at = err.rfind("ran ");
  return at == std::string::npos ? err : err.substr(0, at);
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

const std::string kRow = " [com.velq.games.swdm.steam.mcDyn::McOptPanel] at ";
const std::string kVsyncHelp =
    "[trace] reset 360 4278190080\n"
    "[trace] addTextfield 15984813 [Draws in step with the screen's refresh.\n"
    "Turning it off lowers input delay, but the picture may tear] false 12 null -1\n"
    "[trace] doEnterFrame\n";

TEST(OptionsPanelRun, NothingBeforeTheGameObjectsExist) {
  const PanelRun run = run_panel(4, "1:call " + kFx + "setup; 5:call " + kFx + "publish");
  EXPECT_EQ(run.r.exit_code, 0) << run.r.err;
  EXPECT_EQ(run.r.out.find("Orvantis Options"), std::string::npos) << run.r.out;
  EXPECT_EQ(run.err.find("renderViewport"), std::string::npos) << run.err;
}

TEST(OptionsPanelRun, GeometryFollowsTheGreatestYReal) {
  struct Case {
    std::string setup;
    std::string title, top, bottom, viewport;
  };
  const Case cases[] = {
      {"setup", "(127, 80)", "120)", "160)", "[trace] renderViewport 0\n"},
      {"setup 100 -1 400", "(127, 480)", "520)", "560)", "[trace] renderViewport 125\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    const PanelRun run = run_panel(4, "1:call " + kFx + c.setup + "; 2:call " + kFx + "publish");
    EXPECT_EQ(run.r.exit_code, 0) << run.r.err;
    const std::string& tree = run.r.out;
    EXPECT_NE(tree.find("title Orvantis Options [com.velq.games.swdm.steam.mcDyn::McOptTitle] at " + c.title), std::string::npos)
        << tree;
    EXPECT_NE(tree.find("row Vertical sync" + kRow + "(89, " + c.top), std::string::npos) << tree;
    EXPECT_NE(tree.find("row Max FPS" + kRow + "(559, " + c.top), std::string::npos) << tree;
    EXPECT_NE(tree.find("row Apply Lanczos filter" + kRow + "(89, " + c.bottom), std::string::npos) << tree;
    EXPECT_NE(tree.find("row Sharper trees" + kRow + "(559, " + c.bottom), std::string::npos) << tree;
    EXPECT_EQ(traces_of(run.err), c.viewport);
    // The Max FPS row holds the spare row's text field, showing the label, and the arrow.
    const std::size_t row = tree.find("row Max FPS");
    const std::size_t next = tree.find("row Apply Lanczos filter");
    const std::string max_fps = tree.substr(row, next - row);
    EXPECT_NE(max_fps.find("tf  [flash.text::TextField] text \"Unlimited\""), std::string::npos) << max_fps;
    EXPECT_NE(max_fps.find("[flash.display::Shape] shape at (374, 5)"), std::string::npos) << max_fps;
    // The defaults: vsync and Lanczos on, sharper trees off.
    EXPECT_NE(tree.find("row Vertical sync" + kRow + "(89, " + c.top + "\n          plate1 [com.velq.games.swdm.steam.mcDyn::Plate] at (0, 0)\n          btn2"),
              std::string::npos)
        << tree;
  }
}

TEST(OptionsPanelRun, ClicksChangeAndSaveTheSettings) {
  struct Case {
    std::string clicks;
    std::string settings;
    std::string tree_part;
  };
  const Case cases[] = {
      // vsync's plate at (89 + 250, 520 + 15)
      {"4:click 339 535", "vsync=0\nmax_fps=0\nlanczos=1\nsharp_trees=0\n", "row Vertical sync" + kRow + "(89, 520)\n          plate"},
      // trees's plate at (559 + 250, 560 + 15)
      {"4:click 809 575", "vsync=1\nmax_fps=0\nlanczos=1\nsharp_trees=1\n", "row Sharper trees"},
      // the list, then choice 5 (144) at list y 165
      {"4:click 809 535; 5:click 809 415", "vsync=1\nmax_fps=144\nlanczos=1\nsharp_trees=0\n", "text \"144\""},
      // 144, then the list again and choice 8 (Unlimited) at list y 255
      {"4:click 809 535; 5:click 809 415; 6:click 809 535; 7:click 809 505", "vsync=1\nmax_fps=0\nlanczos=1\nsharp_trees=0\n",
       "text \"Unlimited\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clicks);
    const PanelRun run = run_panel(9, kReady + "; " + c.clicks);
    EXPECT_EQ(run.r.exit_code, 0) << run.r.err;
    EXPECT_EQ(run.settings, c.settings);
    EXPECT_NE(run.r.out.find(c.tree_part), std::string::npos) << run.r.out;
    // The list is closed at the end of every case.
    EXPECT_EQ(run.r.out.find("row Unlimited"), std::string::npos) << run.r.out;
  }
  // The vsync check box shows frame 1 after the click.
  const PanelRun run = run_panel(6, kReady + "; 4:click 339 535");
  const std::size_t row = run.r.out.find("row Vertical sync");
  EXPECT_NE(run.r.out.find("btn1", row), std::string::npos);
  EXPECT_LT(run.r.out.find("btn1", row), run.r.out.find("row Max FPS")) << run.r.out;
}

// The plates of the nine choice rows in the dump, in order: 1 plain, 2 lit.
std::string choice_frames(const std::string& tree) {
  std::string frames;
  for (const char* label : {"30", "45", "60", "90", "120", "144", "165", "240", "Unlimited"}) {
    const std::size_t row = tree.find("row " + std::string(label) + kRow);
    if (row == std::string::npos) return "closed";
    const std::size_t plate = tree.find("plate", row + 4);
    frames += tree[plate + 5];
  }
  return frames;
}

TEST(OptionsPanelRun, TheListFollowsThePointerAndClosesOnAPressElsewhere) {
  struct Case {
    std::string steps;
    std::string frames;
  };
  const std::string open = kReady + "; 4:click 809 535";
  const Case cases[] = {
      {"", "111111111"},
      // list (100, 95): choice 3
      {"; 5:move 659 345", "111211111"},
      // list y 270 and x 401: none
      {"; 5:move 659 520", "111111111"},
      {"; 5:move 960 345", "111111111"},
      // a press elsewhere on the stage closes it; on the list's background (list (350, 95), beside
      // the rows) it does not, and the pointer there lights choice 3
      {"; 5:click 20 20", "closed"},
      {"; 5:click 909 345", "111211111"},
      {"; 5:call " + kFx + "scroll", "closed"},
      {"; 5:call " + kFx + "hideOptions", "closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    const PanelRun run = run_panel(7, open + c.steps);
    EXPECT_EQ(run.r.exit_code, 0) << run.r.err;
    EXPECT_EQ(choice_frames(run.r.out), c.frames) << run.r.out;
    if (c.frames != "closed") {
      EXPECT_NE(run.r.out.find("[flash.display::Sprite] at (559, 250)"), std::string::npos) << run.r.out;
    }
  }
}

// The list and its rows are off the display list while closed: only the panel's roots keep them
// through the collections that the fixture's garbage forces from frame 2 on.
TEST(OptionsPanelRun, TheRootsKeepTheListThroughCollections) {
  const std::string label = "3:call " + kFx + "labelEnd; ";
  const PanelRun run = run_panel(
      110, kReady + "; 2:call " + kFx + "churn; " + label +
               // choice 5 (144), then choice 4 (120) at list y 135
               "100:click 809 535; 101:click 809 415; 102:call " + kFx + "labelEnd; 103:click 809 535; 104:click 809 385; " +
               "105:call " + kFx + "labelEnd; " +
               // three Lanczos clicks: off, on, off
               "106:click 339 575; 107:click 339 575; 108:click 339 575");
  EXPECT_EQ(run.r.exit_code, 0) << run.r.err;
  // Each label ends at 362, whatever its width.
  EXPECT_NE(run.err.find("[trace] label Unlimited ends at 362\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("[trace] label 144 ends at 362\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("[trace] label 120 ends at 362\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.settings, "vsync=1\nmax_fps=120\nlanczos=0\nsharp_trees=0\n");
}

TEST(OptionsPanelRun, HoveringARowShowsItsHelpTextEveryFrame) {
  const PanelRun hover = run_panel(6, kReady + "; 4:move 339 535");
  EXPECT_EQ(hover.r.exit_code, 0) << hover.r.err;
  // frames 4 and 5, the last of the six (0 to 5)
  EXPECT_EQ(traces_of(hover.err), "[trace] renderViewport 125\n" + kVsyncHelp + kVsyncHelp);
  const PanelRun away = run_panel(6, kReady + "; 4:move 20 20");
  EXPECT_EQ(traces_of(away.err), "[trace] renderViewport 125\n");
}

TEST(OptionsPanelRun, AnErrorTurnsThePanelOffOnce) {
  const std::string line = "[game] uncaught error in the orvantis options: ";
  // The rows' plate getter throws once, in the third frame's upkeep.
  const PanelRun broken = run_panel(8, kReady + "; 3:call " + kFx + "breakNext; 5:move 339 535; 6:click 339 535");
  EXPECT_EQ(broken.r.exit_code, 0) << broken.r.err;
  EXPECT_EQ(count_of(broken.err, line), 1u) << broken.err;
  EXPECT_NE(broken.err.find(line + "Error: boom\n"), std::string::npos) << broken.err;
  EXPECT_EQ(broken.err.find("[trace] reset"), std::string::npos) << broken.err;
  // The listeners still toggle and save.
  EXPECT_EQ(broken.settings, "vsync=0\nmax_fps=0\nlanczos=1\nsharp_trees=0\n");

  const PanelRun plain = run_panel(5, "1:call " + kFx + "setup; 1:call " + kFx + "plainOptions; 2:call " + kFx + "publish");
  EXPECT_EQ(plain.r.exit_code, 0) << plain.r.err;
  EXPECT_EQ(count_of(plain.err, line), 1u) << plain.err;
  EXPECT_NE(plain.err.find(line + "TypeError: Error #1034"), std::string::npos) << plain.err;
}

TEST(OptionsPanelRun, TheScreenshotShowsTheListAndTheArrow) {
  const PanelRun run = run_panel(6, kReady + "; 4:click 809 535; 5:move 20 20", {"--screenshot", "shot.png"});
  ASSERT_EQ(run.r.exit_code, 0) << run.r.err;
  const std::vector<std::uint8_t> bytes(run.shot.begin(), run.shot.end());
  const auto image = libpng_read(bytes);
  ASSERT_TRUE(image.has_value()) << image.error();
  const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (static_cast<std::size_t>(y) * image->width + x) * 4;
    return std::vector<int>{image->rgba[at], image->rgba[at + 1], image->rgba[at + 2], image->rgba[at + 3]};
  };
  // The list's background beside the 300-wide rows.
  EXPECT_EQ(pixel(559 + 350, 250 + 15), (std::vector<int>{0, 0, 0, 255}));
  // Inside the arrow of the Max FPS row at (559, 520): row (384, 15) is arrow (10, 10), between
  // its top edge at y 8 and its tip at y 14.5.
  EXPECT_EQ(pixel(559 + 384, 520 + 15), (std::vector<int>{0xF3, 0xE8, 0xAD, 255}));
}

}  // namespace
}  // namespace orv::test
