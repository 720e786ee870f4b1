// Whole translations by the real translator: deterministic across worker counts, with the
// progress and summary lines in their exact shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <vector>

#include "support/paths.h"
#include "support/program_install.h"
#include "support/text_pattern.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// Every compiled fixture and conformance case.
std::vector<fs::path> fixture_swfs() {
  std::vector<fs::path> swfs;
  for (const fs::path& root : {fixture_dir() / "as3", fixture_dir().parent_path() / "conformance"}) {
    // A missing root is skipped, so the list can come back empty; the test asserts that it isn't.
    if (!fs::is_directory(root)) continue;
    for (const auto& entry : fs::directory_iterator(root)) {
      if (fs::exists(entry.path() / "Main.swf")) swfs.push_back(entry.path() / "Main.swf");
    }
  }
  // directory_iterator gives no fixed order, so sorting keeps the order of runs and failures
  // stable.
  std::sort(swfs.begin(), swfs.end());
  return swfs;
}

// Progress lines overwrite each other (carriage return, no line end); one line end closes them,
// then the summary.
bool is_translate_err(std::string_view err) {
  // Each pass strips one progress line. The search starts at 1 to step over the line's own
  // carriage return, and the ending found stays in err: another '\r' continues the loop, '\n'
  // leaves it for the summary pattern. Output with no progress lines passes too.
  while (err.starts_with('\r')) {
    const std::size_t end = err.find_first_of("\r\n", 1);
    if (end == std::string_view::npos || !matches_digits_pattern(err.substr(0, end), "\rtranslating game code: #/# methods")) {
      return false;
    }
    err.remove_prefix(end);
  }
  return matches_digits_pattern(err, "\ntranslated # methods in #.#s (# KiB native code)\n");
}

// Accepts exactly two lines in this order, each a 14-character label, 64 lowercase hex digits and
// a line end: 79 bytes each, 158 in all.
bool is_compile_out(std::string_view out) {
  constexpr std::string_view kLines[] = {"swf    sha256 ", "module sha256 "};
  for (const std::string_view start : kLines) {
    // The size check must come first, since out[start.size() + 64] below is unchecked.
    if (!out.starts_with(start) || out.size() < start.size() + 65) return false;
    const std::string_view digest = out.substr(start.size(), 64);
    if (digest.find_first_not_of("0123456789abcdef") != std::string_view::npos || out[start.size() + 64] != '\n') {
      return false;
    }
    out.remove_prefix(start.size() + 65);
  }
  return out.empty();
}

TEST(Translate, SameModuleForOneAndEightWorkers) {
  const auto swfs = fixture_swfs();
  ASSERT_FALSE(swfs.empty());
  Install in(orvantis_binary());
  for (const fs::path& swf : swfs) {
    SCOPED_TRACE(swf.string());
    RunResult one = in.run({swf.string(), "--compile-only", "--threads", "1"});
    RunResult eight = in.run({swf.string(), "--compile-only", "--threads", "8"});
    ASSERT_EQ(one.exit_code, 0) << one.err;
    ASSERT_EQ(eight.exit_code, 0) << eight.err;
    EXPECT_TRUE(is_compile_out(one.out)) << one.out;
    // Equal digests mean equal modules, and equality also carries the shape check over to
    // eight.out. The err texts hold timings, so only their shape is compared.
    EXPECT_EQ(one.out, eight.out);
    EXPECT_TRUE(is_translate_err(one.err)) << one.err;
    EXPECT_TRUE(is_translate_err(eight.err)) << eight.err;
  }
}

}  // namespace
}  // namespace orv::test
