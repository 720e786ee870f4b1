// Whole translations by the real translator: deterministic across worker counts, with the
// progress and summary lines in their exact shapes.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/paths.h"
#include "support/program_install.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// Every compiled fixture and conformance case.
std::vector<fs::path> fixture_swfs() {
  std::vector<fs::path> swfs;
  for (const fs::path& root : {fixture_dir() / "as3", fixture_dir().parent_path() / "conformance"}) {
    if (!fs::is_directory(root)) continue;
    for (const auto& entry : fs::directory_iterator(root)) {
      if (fs::exists(entry.path() / "Main.swf")) swfs.push_back(entry.path() / "Main.swf");
    }
  }
  std::sort(swfs.begin(), swfs.end());
  return swfs;
}

// Progress lines overwrite each other (carriage return, no line end); one line end closes them,
// then the summary.
const std::regex kTranslateErr(
    "(\rtranslating game code: [0-9]+/[0-9]+ methods)*\n"
    "translated [0-9]+ methods in [0-9]+\\.[0-9]s \\([0-9]+ KiB native code\\)\n");
const std::regex kCompileOut("swf    sha256 [0-9a-f]{64}\nmodule sha256 [0-9a-f]{64}\n");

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
    EXPECT_TRUE(std::regex_match(one.out, kCompileOut)) << one.out;
    EXPECT_EQ(one.out, eight.out);
    EXPECT_TRUE(std::regex_match(one.err, kTranslateErr)) << one.err;
    EXPECT_TRUE(std::regex_match(eight.err, kTranslateErr)) << eight.err;
  }
}

}  // namespace
}  // namespace orv::test
