// The AS3 conformance cases: each tests/conformance/<case>/Main.swf runs headless for two frames with
// the random generator seeded with 0, and the text of its "[trace] " lines must equal expected.txt
// (and its "[runtime] not implemented: " lines unimplemented.txt, when the case has one).
// The memory report every frame forces a collection after each frame, so what a case keeps from its
// constructor to its frame listeners has lived through one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/paths.h"
#include "support/program_install.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

fs::path conformance_dir() { return fixture_dir().parent_path() / "conformance"; }

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(conformance_dir(), ec)) {
    if (fs::exists(e.path() / "Main.swf") && fs::exists(e.path() / "expected.txt")) {
      names.push_back(e.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> read_lines(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return split_lines(text.str());
}

// The text after the prefix of every line that starts with it, in order.
std::vector<std::string> lines_after(const std::string& err, std::string_view prefix) {
  std::vector<std::string> out;
  for (const std::string& line : split_lines(err)) {
    if (line.starts_with(prefix)) out.push_back(line.substr(prefix.size()));
  }
  return out;
}

std::vector<std::string> trace_lines(const std::string& err) { return lines_after(err, "[trace] "); }

// A line diff over the longest common subsequence: "-" expected only, "+" printed only.
std::string line_diff(const std::vector<std::string>& want, const std::vector<std::string>& got) {
  const std::size_t n = want.size(), m = got.size();
  std::vector<std::vector<std::size_t>> lcs(n + 1, std::vector<std::size_t>(m + 1, 0));
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      lcs[i][j] = want[i] == got[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    }
  }
  std::string out;
  std::size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && want[i] == got[j]) {
      ++i, ++j;
    } else if (j < m && (i == n || lcs[i][j + 1] > lcs[i + 1][j])) {
      out += "+ " + got[j++] + "\n";
    } else {
      out += "- " + want[i++] + "\n";
    }
  }
  return out;
}

class Conformance : public ::testing::TestWithParam<std::string> {};

TEST_P(Conformance, TracesMatchExpected) {
  const fs::path dir = conformance_dir() / GetParam();
  Install in{orvantis_binary()};
  const RunResult r = in.run({(dir / "Main.swf").string(), "--headless", "--frames", "2"},
                             {{"SWDM_SEED", "0"},
                              {"SWDM_MEM_STATS", "1"},
                              {"SWDM_SAVE_DIR", std::nullopt},
                              {"TMPDIR", in.cwd.path().string()}});
  const std::vector<std::string> want = read_lines(dir / "expected.txt");
  const std::vector<std::string> got = trace_lines(r.err);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(want == got) << "trace lines differ (- expected, + printed):\n" << line_diff(want, got);
  // A case may also list the APIs it reports as not implemented, each once.
  if (fs::exists(dir / "unimplemented.txt")) {
    const std::vector<std::string> notes = lines_after(r.err, "[runtime] not implemented: ");
    const std::vector<std::string> listed = read_lines(dir / "unimplemented.txt");
    EXPECT_TRUE(listed == notes) << "not-implemented lines differ:\n" << line_diff(listed, notes);
  }
}

TEST(ConformanceCases, EveryCaseFolderHasItsFiles) {
  std::vector<std::string> incomplete;
  for (const auto& e : fs::directory_iterator(conformance_dir())) {
    if (!e.is_directory()) continue;
    for (const char* f : {"Main.as", "Main.swf", "expected.txt", "BUILD"}) {
      if (!fs::exists(e.path() / f)) incomplete.push_back(e.path().filename().string() + "/" + f);
    }
  }
  EXPECT_TRUE(incomplete.empty()) << ::testing::PrintToString(incomplete);
  EXPECT_FALSE(case_names().empty());
}

// The first three random numbers of the math case (scaled to integers) under other seeds; text
// that is not a plain unsigned decimal, or a value past 2^64 - 1, seeds like 0.
TEST(ConformanceSeeds, RandomSequenceFollowsTheSeed) {
  const std::string zero = "random 8984989061629129 3261624153048743 4185575490537986";
  const struct {
    const char* seed;
    std::string first_line;
  } rows[] = {
      {"1", "random 5367901961372595 5123931456104383 7455494083539579"},
      {"+7", "random 5417195877942669 5058873747197350 224257367241940"},
      {"-7", zero},
      {"", zero},
      {"7 ", zero},
      {"18446744073709551616", zero},
  };
  const fs::path swf = conformance_dir() / "math" / "Main.swf";
  Install in{orvantis_binary()};
  for (const auto& row : rows) {
    const RunResult r = in.run({swf.string(), "--headless", "--frames", "0"},
                               {{"SWDM_SEED", row.seed}, {"SWDM_SAVE_DIR", std::nullopt}, {"TMPDIR", in.cwd.path().string()}});
    const std::vector<std::string> got = trace_lines(r.err);
    EXPECT_EQ(got.empty() ? std::string("<no trace>") : got.front(), row.first_line) << "SWDM_SEED=\"" << row.seed << "\"";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Conformance, ::testing::ValuesIn(case_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace orv::test
