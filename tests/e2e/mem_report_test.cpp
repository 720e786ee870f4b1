// The memory diagnostics through the built program: phase marks and the per-frame census.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/paths.h"
#include "support/program_install.h"
#include "support/text_pattern.h"

namespace orv::test {
namespace {

// Returns the matching lines without their newlines. A last line with no newline still counts,
// while a newline at the very end adds no empty line, because the loop stops once at reaches the
// size.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.starts_with(prefix)) out.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

// An empty mem_stats stands for an unset variable, unlike "0", which is passed on as text. The
// install comes from the caller, so several runs can share one.
RunResult run(Install& in, const std::string& frames, std::optional<std::string> mem_stats) {
  const auto swf = fixture_dir() / "as3" / "mem_census" / "Main.swf";
  return in.run({swf.string(), "--headless", "--frames", frames},
                {{"SWDM_SAVE_DIR", std::nullopt}, {"TMPDIR", in.cwd.path().string()}, {"SWDM_MEM_STATS", mem_stats}});
}

TEST(MemoryReport, EveryNFramesFromFrame0WithTheCensus) {
  Install in{orvantis_binary()};
  // Seven frames, 0 to 6, with a report on every third one: frames 0, 3 and 6, so three reports.
  const RunResult r = run(in, "7", "3");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> reports = lines_starting(r.err, "[mem] frame ");
  ASSERT_EQ(reports.size(), 3u) << r.err;
  const char* frames[] = {"0", "3", "6"};
  for (std::size_t i = 0; i < reports.size(); ++i) {
    const std::string prefix = std::string("[mem] frame ") + frames[i] + " ";
    // Must be an ASSERT: the substr below skips the prefix and would throw on a line shorter than
    // it.
    ASSERT_EQ(reports[i].rfind(prefix, 0), 0u) << reports[i];
    // Each # stands for digits that may differ between runs. The zeros and the six array lengths
    // are written out and must match exactly.
    EXPECT_TRUE(matches_digits_pattern(
        std::string_view(reports[i]).substr(prefix.size()),
        "(rss # MiB): # objects (gc freed #, # strings in #.# ms), # strings (# interned), # elements, # dynamic, "
        "# listeners; 0 bitmaps 0 MiB + 0 MiB copies (0 MiB counted), 0 logged ops [], 0 turns; longest arrays "
        "[107, 106, 105, 104, 103, 102]"))
        << reports[i];
  }
  // Each report is five lines in order.
  const std::size_t at = r.err.find("[mem] frame 3 ");
  // Cuts out the middle report, which has another on both sides, so its end is known. lines[0] is
  // the "[mem] frame 3" line already checked above, and the four detail lines follow it.
  const std::string block = r.err.substr(at, r.err.find("[mem] frame 6 ") - at);
  const std::vector<std::string> lines = lines_starting(block, "[mem]");
  ASSERT_EQ(lines.size(), 5u) << block;
  EXPECT_EQ(lines[1], "[mem]   bitmap groups: ");
  EXPECT_EQ(lines[2],
            "[mem]   caches: 0 decoded library bitmaps 0 MiB, their smaller copies 0 MiB, filter memo 0 MiB, spare "
            "planes 0 MiB, scratch 0 MiB");
  EXPECT_EQ(lines[3], "[mem]   biggest bitmaps: ");
  EXPECT_NE(lines[4].find("Widget 5"), std::string::npos) << lines[4];
  // The phase marks of the start-up come first.
  EXPECT_FALSE(lines_starting(r.err, "[mem] main: rss ").empty()) << r.err;
}

TEST(MemoryReport, OffWhenUnsetOrZero) {
  Install in{orvantis_binary()};
  for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("0")}) {
    const RunResult r = run(in, "2", value);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Searches for the bare tag, so the start-up phase marks must be absent too, not just the
    // frame reports.
    EXPECT_EQ(r.err.find("[mem]"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace orv::test
