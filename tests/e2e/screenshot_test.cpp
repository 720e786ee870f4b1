// Headless screenshots through the built program: the PNG of a background-only stage at each
// scale and mode, the verifying render, the input script's shots, the render profile blocks and
// the failures that leave the run going.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <expected>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "swf/swf_file.h"
#include "swf/tag.h"

#include "support/compiled_fixture.h"
#include "support/game_output.h"
#include "support/paths.h"
#include "support/png_codec.h"
#include "support/program_install.h"
#include "support/swf_writer.h"
#include "support/text_pattern.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// Runs the built program headless on a generated movie that shows nothing but its background
// colour, then checks the PNG files and the error output it leaves. ScreenshotRun writes the movie
// into the install's working directory, run() adds the shared arguments and environment, and
// picture() and background_picture() decode what the run wrote there. The three bytes of
// kBackground tie both ends together: they are the body of the background tag and the red, green
// and blue that decoded pixels are compared with.
constexpr std::uint8_t kBackground[3] = {0x20, 0x90, 0xC8};

// The hello fixture's code on a 1000 x 700 stage with a background colour.
std::string stage_swf() {
  namespace code = swf::tag_code;
  // Without the compiled fixture the movie is an empty string, which ScreenshotRun still writes as
  // Stage.swf.
  const auto fixture = compiled_fixture("hello");
  if (!fixture) return {};
  SwfWriter w = fixture->writer();
  // SWF rectangles are in twips, 20 to a pixel, so 1000 pixels are stored as 20000.
  w.x_max = 1000 * 20;
  w.y_max = 700 * 20;
  w.tag(code::set_background_color, kBackground);
  fixture->copy_code(w);
  w.raw(tag_bytes(code::show_frame, {})).raw(tag_bytes(code::end, {}));
  const auto bytes = w.bytes(SwfContainer::fws);
  return std::string(bytes.begin(), bytes.end());
}

struct ScreenshotRun : ::testing::Test {
  // Must stay declared before swf, whose initialiser writes into this install's working directory.
  Install in{orvantis_binary()};
  fs::path swf = in.cwd.write("Stage.swf", stage_swf());

  RunResult run(std::vector<std::string> args, std::map<std::string, std::optional<std::string>> env = {}) {
    args.insert(args.begin(), {swf.string(), "--headless"});
    // emplace leaves an existing key alone, so these are defaults: a value the test passes in env,
    // such as SWDM_RENDER_THREADS, wins over the empty entry.
    env.emplace("SWDM_SAVE_DIR", std::nullopt);
    env.emplace("TMPDIR", in.cwd.path().string());
    for (const char* name : {"SWDM_RENDER_STATS", "SWDM_RENDER_VERIFY", "SWDM_RENDER_REPEAT", "SWDM_RENDER_THREADS"}) {
      env.emplace(name, std::nullopt);
    }
    return in.run(args, env);
  }

  std::expected<LibpngImage, std::string> picture(const std::string& name) {
    std::ifstream file(in.cwd.path() / name, std::ios::binary);
    if (!file) return std::unexpected("no file " + name);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    return libpng_read(bytes);
  }

  // The picture's size, after checking that every pixel is the opaque background.
  std::string background_picture(const std::string& name) {
    // A decoding error or a wrong pixel is returned as text in place of the size, so one
    // comparison with "500x350" checks both and prints the reason when it fails.
    auto p = picture(name);
    if (!p) return p.error();
    // Four bytes per pixel, row by row: in a 500-wide picture, byte 2012 starts pixel 503, which
    // is x 3 of row 1.
    for (std::size_t i = 0; i < p->rgba.size(); i += 4) {
      if (p->rgba[i] != kBackground[0] || p->rgba[i + 1] != kBackground[1] || p->rgba[i + 2] != kBackground[2] ||
          p->rgba[i + 3] != 0xFF) {
        return "pixel " + std::to_string(i / 4) + " is not the background";
      }
    }
    return std::to_string(p->width) + "x" + std::to_string(p->height);
  }
};

TEST_F(ScreenshotRun, ThePictureIsTheBackgroundAtTheScaledSize) {
  const struct {
    std::vector<std::string> args;
    std::string size;
  } rows[] = {
      {{}, "1000x700"},
      {{"--scale", "0.5"}, "500x350"},
      {{"--scale", "0.1"}, "250x175"},  // the scale is clamped to 0.25
      {{"--scale-mode", "exact", "--scale", "2"}, "2000x1400"},
      {{"--scale-mode", "exact", "--scale", "0.5"}, "500x350"},
  };
  for (const auto& r : rows) {
    // Every row writes the same shot.png. Neighbouring rows expect different sizes, so a picture
    // left over from the row before cannot pass; keep that when adding rows.
    std::vector<std::string> args = {"--frames", "1", "--screenshot", "shot.png"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const RunResult result = run(args);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(background_picture("shot.png"), r.size) << r.size;
    const std::string err = game_err(result);
    const std::size_t at = err.find("rendered ");
    ASSERT_NE(at, std::string::npos) << err;
    // The time differs from run to run, so only its form is matched, while the size must be exact.
    EXPECT_TRUE(matches_digits_pattern(err.substr(at), "rendered " + r.size + " in #.# ms\n")) << err;
  }
}

TEST_F(ScreenshotRun, PixelsAgreeAcrossThreadCountsAndWithTheVerifyingRender) {
  // Holds the pixels of the one-thread run, the reference for the later ones. The verifying render
  // compares thread counts inside one process; this compares the files of separate processes.
  std::vector<std::uint8_t> first;
  for (const char* threads : {"1", "2", "8"}) {
    const RunResult r = run({"--frames", "1", "--screenshot", "shot.png", "--scale", "0.3"},
                            {{"SWDM_RENDER_THREADS", threads}, {"SWDM_RENDER_VERIFY", "1"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(game_err(r).find(std::string("1 thread vs ") + threads + ": 0 pixels differ\n"), std::string::npos)
        << r.err;
    auto p = picture("shot.png");
    // Has to be an ASSERT, since the lines below dereference the picture.
    ASSERT_TRUE(p) << p.error();
    if (first.empty()) {
      first = p->rgba;
    } else {
      EXPECT_EQ(p->rgba, first) << threads;
    }
  }
}

TEST_F(ScreenshotRun, AFileThatCannotBeWrittenLeavesTheExitCode) {
  // The directory "no" is never created, so opening the file fails with the system's "No such file
  // or directory".
  const std::string missing = (in.cwd.path() / "no" / "shot.png").string();
  RunResult r = run({"--frames", "1", "--screenshot", missing});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.err.find("could not write " + missing + ": No such file or directory\n"), std::string::npos) << r.err;
  // A NaN scale makes an empty picture, which is not written.
  r = run({"--frames", "1", "--screenshot", "nan.png", "--scale", "nan"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.err.find("could not write nan.png: empty picture (0 x 0)\n"), std::string::npos) << r.err;
  // The message alone would not show that no empty file was left behind.
  EXPECT_FALSE(fs::exists(in.cwd.path() / "nan.png"));
}

TEST_F(ScreenshotRun, ShotStepsWriteAtTheirFrame) {
  // Two steps on the same frame must both write their picture. A run of two frames ends before the
  // step for frame 2, so c.png must not appear.
  const RunResult r = run({"--frames", "2", "--scale", "0.25", "--input", "1:shot a.png; 1:shot b.png; 2:shot c.png"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(background_picture("a.png"), "250x175");
  EXPECT_EQ(background_picture("b.png"), "250x175");
  EXPECT_FALSE(fs::exists(in.cwd.path() / "c.png"));
}

// "  NAME(padded to 14) TTTTT.TT ms/frame  CCCCCC calls/frame": the columns by position.
bool is_phase_line(const std::string& line, const std::string& name) {
  std::string padded = name;
  // resize would also cut a longer name, so names must fit in 14 characters; the longest used here
  // have 13.
  padded.resize(14, ' ');
  // Strips the left padding of a column. A blank column gives n as the start, hence an empty
  // string, which relies on the column being a full n characters long.
  const auto trimmed = [&](std::size_t from, std::size_t n) {
    const std::string part = line.substr(from, n);
    return part.substr(part.find_first_not_of(' ') == std::string::npos ? n : part.find_first_not_of(' '));
  };
  // The length is tested first because the later substr calls need a full line. The columns add up
  // as 17 + 8 + 11 + 6 + 13 = 55, the newline included. The point at index 22 leaves five places
  // before it and two decimals after it.
  return line.size() == 55 && line.substr(0, 17) == "  " + padded + " " &&
         matches_digits_pattern(trimmed(17, 8), "#.#") && line[22] == '.' && line.substr(25, 11) == " ms/frame  " &&
         matches_digits_pattern(trimmed(36, 6), "#") && line.substr(42) == " calls/frame\n";
}

// Whether TEXT holds the phase lines in order right after AFTER.
::testing::AssertionResult has_phase_block(const std::string& text, const std::string& after) {
  std::size_t at = text.find(after);
  if (at == std::string::npos) return ::testing::AssertionFailure() << "no \"" << after << "\" in " << text;
  at += after.size();
  for (const char* name : {"geom", "bitmap-blit", "bitmap-xform", "text", "layer-content", "filters", "composite",
                           "mask", "fill-solid", "fill-gradient", "fill-bitmap", "stroke", "prepare", "draw-render",
                           "objects"}) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return ::testing::AssertionFailure() << "the block ends before " << name;
    // Keeps the newline, which is_phase_line counts in the length.
    const std::string line = text.substr(at, end + 1 - at);
    if (!is_phase_line(line, name)) return ::testing::AssertionFailure() << "bad line for " << name << ": " << line;
    at = end + 1;
  }
  return ::testing::AssertionSuccess();
}

TEST_F(ScreenshotRun, RenderStatsPrintBothBlocks) {
  RunResult r = run({"--frames", "1", "--screenshot", "shot.png"}, {{"SWDM_RENDER_STATS", "1"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::size_t rendered = r.err.find("rendered 1000x700 in ");
  ASSERT_NE(rendered, std::string::npos) << r.err;
  // The whole "rendered" line with its newline, time included, so that the block has to start on
  // the very next line.
  const std::string after = r.err.substr(rendered, r.err.find('\n', rendered) + 1 - rendered);
  EXPECT_TRUE(has_phase_block(r.err, after));
  EXPECT_NE(r.err.find("  0 high-resolution bitmap copies, 0.0 MiB\n"), std::string::npos) << r.err;
  // With no screenshot there is no "rendered" line, and the block follows the heading of the run's
  // totals instead.
  r = run({"--frames", "1"}, {{"SWDM_RENDER_STATS", "1"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has_phase_block(r.err, "render totals over the run (main thread):\n"));
  EXPECT_EQ(r.err.find("rendered "), std::string::npos);
}

}  // namespace
}  // namespace orv::test
