/*
 * Covers the path from command-line words to start options, then to a run mode and a game scale.
 * parse_command_line takes the words, the processor count and a cell for the interpolation switch;
 * it returns options, a help request or an error text. select_run_mode picks one mode when several
 * flags are set, and game_scale limits the scale that the parser accepted as given. The cell keeps
 * the first value put into it, so tests that parse more than once use a fresh one each time.
 */
#include "runtime/startup/options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "runtime/startup/run_modes.h"

namespace orv::startup {
namespace {

using Args = std::vector<std::string>;
constexpr std::uint64_t kProcessors = 6;

// The thread count has to be filled in here because the parser takes its default from the
// processor count it is given, not from a default-built StartOptions.
StartOptions defaults() {
  StartOptions o;
  o.threads = kProcessors;
  return o;
}

TEST(ParseCommandLine, OptionsAndErrors) {
  struct Case {
    Args args;
    std::function<void(StartOptions&)> expect;  // applied to the defaults
    std::string error;                          // set for a failing parse
  };
  auto none = [](StartOptions&) {};
  // A value option takes the next word as it stands, so "--disasm" followed by "--headless"
  // searches for that text and leaves headless off. Repeated options and paths keep the last
  // value. A word with one dash, other than -h, is a path, while an unknown word with two dashes
  // is an error. A missing value has its own message, apart from most malformed ones.
  const Case cases[] = {
      {{}, none, ""},
      {{"--recompile", "--compile-only", "--api-report", "--fullscreen", "--headless",
        "--dump-tree"},
       [](StartOptions& o) {
         o.recompile = o.compile_only = o.report_api = o.fullscreen = o.headless = o.dump_tree =
             true;
       },
       ""},
      {{"--headless", "--headless"}, [](StartOptions& o) { o.headless = true; }, ""},
      {{"--module-out", "m.bin"}, [](StartOptions& o) { o.module_out = "m.bin"; }, ""},
      {{"--module-out", ""}, [](StartOptions& o) { o.module_out = ""; }, ""},
      {{"--screenshot", "a.png", "--screenshot", "b.png"},
       [](StartOptions& o) { o.screenshot = "b.png"; },
       ""},
      {{"--input", "@steps.txt"}, [](StartOptions& o) { o.input = "@steps.txt"; }, ""},
      {{"--disasm", "--headless"}, [](StartOptions& o) { o.disasm = "--headless"; }, ""},
      {{"--disasm", ""}, [](StartOptions& o) { o.disasm = ""; }, ""},
      {{"--window", "800x600"},
       [](StartOptions& o) {
         // The flag is part of the comparison, so a given size can be told from the default one.
         o.window_given = true;
         o.window_width = 800;
         o.window_height = 600;
       },
       ""},
      {{"--window", "-5x+7"},
       [](StartOptions& o) {
         // Both sides follow the signed integer grammar, so a minus and a plus are accepted. The
         // parser checks only that each number fits 32 bits, and a negative width reaches the
         // options unchanged.
         o.window_given = true;
         o.window_width = -5;
         o.window_height = 7;
       },
       ""},
      {{"--frames", "+12"}, [](StartOptions& o) { o.frames = 12; }, ""},
      {{"--frames", "4294967295"}, [](StartOptions& o) { o.frames = 4294967295u; }, ""},
      {{"--scale", ".5"}, [](StartOptions& o) { o.scale = 0.5; }, ""},
      {{"--scale", "20"}, [](StartOptions& o) { o.scale = 20; }, ""},  // clamped later
      {{"--scale-mode", "exact"}, [](StartOptions& o) { o.exact_scale = true; }, ""},
      {{"--scale-mode", "exact", "--scale-mode", "native"}, none, ""},
      {{"--threads", "18446744073709551615"},
       [](StartOptions& o) { o.threads = 18446744073709551615u; },
       ""},
      {{"--threads", "0"}, [](StartOptions& o) { o.threads = 0; }, ""},
      {{"--fps-mode", "30"}, none, ""},
      {{"x.swf", "y.swf"}, [](StartOptions& o) { o.swf_path = "y.swf"; }, ""},
      {{"-"}, [](StartOptions& o) { o.swf_path = "-"; }, ""},
      {{"-x"}, [](StartOptions& o) { o.swf_path = "-x"; }, ""},
      {{"-help"}, [](StartOptions& o) { o.swf_path = "-help"; }, ""},
      {{""}, [](StartOptions& o) { o.swf_path = ""; }, ""},
      {{"--frames", "-1"}, none, "bad --frames"},
      {{"--frames", "1e3"}, none, "bad --frames"},
      {{"--frames", "4294967296"}, none, "bad --frames"},
      {{"--frames"}, none, "--frames needs a number"},
      {{"--window", "800x"}, none, "bad --window"},
      {{"--window", "x600"}, none, "bad --window"},
      {{"--window", "800x2147483648"}, none, "bad --window"},
      {{"--window", "800"}, none, "--window needs WIDTHxHEIGHT"},
      {{"--window", "800X600"}, none, "--window needs WIDTHxHEIGHT"},
      {{"--window"}, none, "--window needs WIDTHxHEIGHT"},
      {{"--scale", "0,5"}, none, "bad --scale"},
      {{"--scale", ""}, none, "bad --scale"},
      {{"--scale"}, none, "--scale needs a number"},
      {{"--input"}, none, "--input needs a script"},
      {{"--disasm"}, none, "--disasm needs a pattern"},
      {{"--threads", "-2"}, none, "bad --threads"},
      {{"--threads", "18446744073709551616"}, none, "bad --threads"},
      {{"--threads"}, none, "--threads needs a number"},
      {{"--fps-mode", "Smooth"}, none, "--fps-mode needs smooth or 30"},
      {{"--fps-mode", "smooth", "--fps-mode", "bogus"}, none, "--fps-mode needs smooth or 30"},
      {{"--fps-mode"}, none, "--fps-mode needs smooth or 30"},
      {{"--screenshot"}, none, "--screenshot needs a path"},
      {{"--scale-mode", "EXACT"}, none, "--scale-mode needs native or exact"},
      {{"--scale-mode"}, none, "--scale-mode needs native or exact"},
      {{"--module-out"}, none, "--module-out needs a path"},
      {{"--"}, none, "unknown option --"},
      {{"--frames=5"}, none, "unknown option --frames=5"},
      {{"--head"}, none, "unknown option --head"},
      {{"--bogus", "--help"}, none, "unknown option --bogus"},
      {{"--bogus", "--frames"}, none, "unknown option --bogus"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& a : c.args) trace += "[" + a + "] ";
    SCOPED_TRACE(trace);
    // A new cell for each case, since a value left by an earlier --fps-mode would stay in it.
    SwitchCell<bool> interp;
    auto got = parse_command_line(c.args, kProcessors, interp);
    // For a failing parse only the text is compared; the case's expect function is not called.
    if (!c.error.empty()) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error();
    ASSERT_TRUE(std::holds_alternative<StartOptions>(*got));
    // Starts from the defaults and applies the case's changes, so an option that also alters an
    // unrelated field fails the comparison.
    StartOptions expected = defaults();
    c.expect(expected);
    EXPECT_TRUE(std::get<StartOptions>(*got) == expected);
  }
}

// Words after the help option are not looked at: "--bogus" and a "--frames" without its number
// raise no error here. Order matters, as "--bogus" before "--help" fails in the table above.
TEST(ParseCommandLine, HelpEndsTheParseAtOnce) {
  for (Args args :
       {Args{"--help"}, Args{"-h"}, Args{"--help", "--bogus"}, Args{"x.swf", "-h", "--frames"}}) {
    SwitchCell<bool> interp;
    auto got = parse_command_line(args, kProcessors, interp);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(std::holds_alternative<HelpRequested>(*got));
  }
}

TEST(ParseCommandLine, FirstFpsModeFillsTheInterpolationCell) {
  struct Case {
    Args args;
    std::optional<bool> cell;  // nothing: left unread
  };
  // Unlike the other repeated options, the first --fps-mode wins: "30" then "smooth" leaves false.
  // Later values are still checked, as "smooth" then "bogus" is an error in the table above.
  const Case cases[] = {
      {{}, std::nullopt},
      {{"--fps-mode", "smooth"}, true},
      {{"--fps-mode", "30"}, false},
      {{"--fps-mode", "30", "--fps-mode", "smooth"}, false},
  };
  for (const Case& c : cases) {
    SwitchCell<bool> interp;
    ASSERT_TRUE(parse_command_line(c.args, kProcessors, interp).has_value());
    // Must come before get(), which fills an empty cell and would make it count as read.
    EXPECT_EQ(interp.is_read(), c.cell.has_value());
    if (c.cell) {
      // The fallback returns true, so the false expected for "30" can only come from the parser.
      EXPECT_EQ(interp.get([] { return true; }), *c.cell);
    }
  }
  // A cell filled before (from the environment) is left alone.
  SwitchCell<bool> interp;
  interp.get([] { return true; });
  ASSERT_TRUE(parse_command_line(Args{"--fps-mode", "30"}, kProcessors, interp).has_value());
  // The fallback returns false and so does "30", so true proves that the cell was neither emptied
  // nor overwritten.
  EXPECT_TRUE(interp.get([] { return false; }));
}

// Kept out of the main table because a NaN scale makes two equal sets of options compare unequal.
TEST(ParseCommandLine, NanScaleIsAccepted) {
  SwitchCell<bool> interp;
  auto got = parse_command_line(Args{"--scale", "nan"}, kProcessors, interp);
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(std::isnan(std::get<StartOptions>(*got).scale));
}

TEST(RunMode, PrecedenceOfModes) {
  struct Case {
    std::function<void(StartOptions&)> set;
    RunMode mode;
  };
  // Each row adds a stronger flag to weaker ones. From strongest to weakest the order is
  // compile-only, disassembly, API report, headless and windowed, the last being the mode with no
  // flag set.
  const Case cases[] = {
      {[](StartOptions&) {}, RunMode::Windowed},
      {[](StartOptions& o) { o.headless = true; }, RunMode::Headless},
      {[](StartOptions& o) { o.headless = o.report_api = true; }, RunMode::ApiReport},
      {[](StartOptions& o) {
         o.report_api = true;
         o.disasm = "";
       },
       RunMode::Disasm},
      {[](StartOptions& o) {
         o.headless = o.report_api = o.compile_only = true;
         o.disasm = "x";
       },
       RunMode::CompileOnly},
  };
  for (const Case& c : cases) {
    StartOptions o = defaults();
    c.set(o);
    EXPECT_EQ(select_run_mode(o), c.mode);
  }
}

TEST(RunMode, GameScaleIsClamped) {
  const double inf = std::numeric_limits<double>::infinity();
  // The range is 0.25 to 8 with both ends included: 0.1 rises to 0.25 and 20 drops to 8.
  // Infinities land on the nearer end.
  const std::pair<double, double> cases[] = {{0.1, 0.25}, {0.25, 0.25}, {1.0, 1.0}, {8.0, 8.0},
                                             {20.0, 8.0}, {-inf, 0.25}, {inf, 8.0}};
  for (auto [in, out] : cases) EXPECT_EQ(game_scale(in), out) << in;
  // NaN passes through the limits, so a caller can't rely on the result lying between 0.25 and 8.
  EXPECT_TRUE(std::isnan(game_scale(std::nan(""))));
}

}  // namespace
}  // namespace orv::startup
