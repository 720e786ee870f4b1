// Headless game runs of the built program over the AS3 fixtures: trace output, the frame clock,
// the end-of-run lines, exit requests, boot failures and the display-list dump.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <initializer_list>
#include <string>
#include <vector>

#include "swf/swf_file.h"
#include "swf/tag.h"

#include "support/compiled_fixture.h"
#include "support/fake_link_handler.h"
#include "support/game_output.h"
#include "support/paths.h"
#include "support/program_install.h"
#include "support/swf_writer.h"
#include "support/text_pattern.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// The game's trace lines, each with the trace prefix.
std::string traces(std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& line : lines) out += "[trace] " + line + "\n";
  return out;
}

// The trace lines before the final "ran" line, which must be there.
std::string traces_then_ran(const std::string& err, const std::string& frames) {
  // The last match is taken because a trace line could itself contain these letters. Both failures
  // return marked text with the whole stderr, so the caller's comparison fails and shows what was
  // printed. Each # stands for digits, as the object and string counts are not fixed here.
  const std::size_t at = err.rfind("ran ");
  if (at == std::string::npos) return "<no ran line>: " + err;
  const std::string want = "ran " + frames + " frames; # live objects after collecting # objects and # strings\n";
  if (!matches_digits_pattern(std::string_view(err).substr(at), want)) return "<bad ran line>: " + err;
  return err.substr(0, at);
}

// Runs a named fixture with the given arguments placed after the SWF path and --headless. TMPDIR
// points at the working folder of the install, so a test can check that nothing was left there.
struct HeadlessRun : ::testing::Test {
  Install in{orvantis_binary()};
  RunResult run(const std::string& fixture, std::vector<std::string> args) {
    args.insert(args.begin(), {fixture_swf(fixture).string(), "--headless"});
    return in.run(args, {{"SWDM_SAVE_DIR", std::nullopt}, {"TMPDIR", in.cwd.path().string()}});
  }
};

TEST_F(HeadlessRun, HelloTracesInOrderAndReportsTheRun) {
  const RunResult r = run("hello", {"--frames", "3"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(traces_then_ran(game_err(r), "3"),
            traces({"hello from Main", "3 three true null", "3.5 3", "-200", "frame 3"}));
  // The run's save folder is gone afterwards.
  EXPECT_TRUE(fs::is_empty(in.cwd.path()));
}

TEST_F(HeadlessRun, NoFramesStillReports) {
  // With zero frames the document class is still constructed, so its four lines appear, but the
  // line traced at frame 3 does not.
  const RunResult r = run("hello", {"--frames", "0"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(traces_then_ran(game_err(r), "0"), traces({"hello from Main", "3 three true null", "3.5 3", "-200"}));
}

TEST_F(HeadlessRun, FrameClockFollowsTheSwfRate) {
  // Times are worked out from the frame number and cut to whole milliseconds: at 30 fps frame 2 is
  // 66.67, traced as 66, and frame 3 is exactly 100. Adding a rounded 33 each frame would drift to
  // 99. At 24 fps the steps are 41.67, 83.33 and 125.
  const RunResult at30 = run("timer30", {"--frames", "4"});
  EXPECT_EQ(at30.exit_code, 0) << at30.err;
  EXPECT_EQ(traces_then_ran(game_err(at30), "4"), traces({"t 0", "t 33", "t 66", "t 100"}));
  const RunResult at24 = run("timer24", {"--frames", "4"});
  EXPECT_EQ(at24.exit_code, 0) << at24.err;
  EXPECT_EQ(traces_then_ran(game_err(at24), "4"), traces({"t 0", "t 41", "t 83", "t 125"}));
}

TEST_F(HeadlessRun, DumpTreeIsTheDisplayListAfterTheLastFrame) {
  const RunResult r = run("tree", {"--frames", "2", "--dump-tree"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Each level is indented by two more spaces. A hidden object is marked but still listed, and so
  // are its children.
  EXPECT_EQ(r.out,
            "null [flash.display::Stage] stage at (0, 0)\n"
            "  root1 [Main] at (0, 0)\n"
            "    under [flash.display::Sprite] at (0, 0)\n"
            "    a [flash.display::Sprite] at (12.5, -3)\n"
            "      b [flash.display::Sprite] at (0, 0) hidden\n"
            "        inner [flash.display::Sprite] at (7.25, 0)\n"
            "    c [flash.display::Sprite] at (0, 100)\n");
}

TEST_F(HeadlessRun, ThrowingConstructorFailsTheBoot) {
  // The dump is asked for to show that a failed boot prints none. The exact stderr comparison also
  // rules out a ran line.
  const RunResult r = run("ctor_throws", {"--frames", "3", "--dump-tree"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(game_err(r),
            traces({"constructing"}) +
                "uncaught exception during constructing the document class: Error: no stage for you\n"
                "error: the document class constructor failed\n");
}

TEST_F(HeadlessRun, ExitRequestEndsTheRunWithItsCode) {
  // Far more frames are allowed than the game uses, so only its own request can end the run.
  // Frames 0 to 7 give eight traces, the requested code 3 becomes the exit code, and the exit line
  // replaces the ran line.
  const RunResult r = run("exit_request", {"--frames", "300", "--dump-tree"});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  std::string want;
  for (int k = 0; k <= 7; ++k) want += traces({"frame " + std::to_string(k)});
  want += "the game asked to exit (code 3) at frame 7\n";
  EXPECT_EQ(game_err(r), want);
  // The dump still follows an exit request.
  EXPECT_TRUE(r.out.starts_with("null [flash.display::Stage] stage at (0, 0)\n  root1 [Main] at (0, 0)\n")) << r.out;
}

TEST_F(HeadlessRun, ServicesAnswerTheGame) {
  const FakeLinkHandler handler;
  // The space, quote, semicolon and $(...) all mean something to a shell. If one ever interpreted
  // the link, touch would create the file pwned, which is looked for at the end.
  const std::string link = "https://example.com/a b?q='x';$(touch pwned)";
  const RunResult r = in.run({fixture_swf("services").string(), "--headless", "--frames", "2"},
                             {{"SWDM_SAVE_DIR", std::nullopt},
                              {"TMPDIR", in.cwd.path().string()},
                              {"PATH", handler.path_variable()}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // This line comes after the ran line, so it is cut off before traces_then_ran, which expects the
  // ran line to be last.
  const std::string last = "1 unimplemented API(s) were used\n";
  const std::string err = game_err(r);
  ASSERT_TRUE(err.ends_with(last)) << err;
  EXPECT_EQ(traces_then_ran(err.substr(0, err.size() - last.size()), "2"),
            traces({"Windows 10|WIN 32,0,0,0|Desktop|en|Adobe Windows|x86", "1920x1080 at 96", "cursor auto",
                    "cursor button", "cursor data (x=0, y=0) null 0", "cursor sword", "cursor auto",
                    "requests null GET 5 GET", "System.totalMemory is Number true"}) +
                "[runtime] not opening link file:///etc/passwd: only web links are allowed\n"
                "[runtime] not implemented: System.setClipboard\n");
  // The web link reached the handler whole, as its one argument, and ran nothing.
  EXPECT_EQ(handler.wait_for_record(), "1\n" + link);
  // Checked only after the handler's record has arrived, when the link has already been passed on.
  EXPECT_FALSE(fs::exists(in.cwd.path() / "pwned"));
}

TEST_F(HeadlessRun, DeepRecursionFitsTheGameThreadStack) {
  const RunResult r = run("deep_stack", {"--frames", "1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(traces_then_ran(game_err(r), "1"), traces({"200000"}));
}

TEST_F(HeadlessRun, EndlessRecursionEndsWithAnErrorLine) {
  // Running out of stack must end in exit code 1 and a readable line, not a crash, and the trace
  // made before the recursion must still come out.
  const RunResult r = run("endless_recursion", {"--frames", "1"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(game_err(r), traces({"before"}) + "error: the game's code ran out of stack (a recursion too deep)\n");
}

// The compiled loose_clip fixture with a three-frame library sprite linked to its class Loose.
std::string loose_clip_swf() {
  namespace code = swf::tag_code;
  const auto fixture = compiled_fixture("loose_clip");
  if (!fixture) return {};
  SwfWriter w = fixture->writer();
  w.frame_count = 1;
  // The sprite's timeline is nothing but three ShowFrame tags, giving three empty frames to count
  // through.
  std::vector<std::uint8_t> frames;
  for (int i = 0; i < 3; ++i) {
    const auto f = tag_bytes(code::show_frame, {});
    frames.insert(frames.end(), f.begin(), f.end());
  }
  constexpr std::uint16_t kSprite = 1;
  w.tag(code::define_sprite, define_sprite_data(kSprite, 3, frames));
  fixture->copy_code(w);
  // SymbolClass ties character 1 to the class Loose, so it follows both the sprite and the copied
  // code. The single ShowFrame after it matches the frame count of 1 set for the main timeline.
  w.tag(code::symbol_class, symbol_class_data({{kSprite, "Loose"}}));
  w.raw(tag_bytes(code::show_frame, {})).raw(tag_bytes(code::end, {}));
  const auto bytes = w.bytes(SwfContainer::fws);
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(HeadlessRun, ClipOffTheDisplayListPlaysAndThenAdvancesOncePerFrame) {
  const fs::path swf = in.cwd.write("Loose.swf", loose_clip_swf());
  const RunResult r = in.run({swf.string(), "--headless", "--frames", "6"},
                             {{"SWDM_SAVE_DIR", std::nullopt}, {"TMPDIR", in.cwd.path().string()}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The clip has already moved to its second frame at frame 0, then goes 3, 1, 2, 3, 1, wrapping
  // after the third. Gaining a parent at frame 4 neither restarts it nor makes it step twice.
  EXPECT_EQ(traces_then_ran(game_err(r), "6"),
            traces({"frame 0 loose 2/3 parent false", "frame 1 loose 3/3 parent false", "frame 2 loose 1/3 parent false",
                    "frame 3 loose 2/3 parent false", "frame 4 loose 3/3 parent true", "frame 5 loose 1/3 parent true"}));
}

TEST_F(HeadlessRun, BadInputScriptEndsWithTwoBeforeAnyFrame) {
  // The x stands where a frame number belongs. A usage error gives 2, unlike the 1 of a failed
  // game, and the single newline at the end of stderr shows that no frame traced anything.
  const RunResult r = run("timer30", {"--frames", "4", "--input", "x:move 1 2"});
  EXPECT_EQ(r.exit_code, 2);
  const std::string err = game_err(r);
  EXPECT_TRUE(err.starts_with("error: ") && err.find("\n") == err.size() - 1) << err;
}

}  // namespace
}  // namespace orv::test
