// The save folder, the application id and the Settings file seen through headless runs of the
// built program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/game_output.h"
#include "support/program_install.h"
#include "support/temp_dir.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets its own game folder holding the app_id fixture as Main.swf, so files can be put
// beside the game. The working folder of the install doubles as TMPDIR, where a leftover save
// folder would show. game must stay declared before swf, whose initializer uses its path.
struct FilesRun : ::testing::Test {
  Install in{orvantis_binary()};
  TempDir game;
  fs::path swf = game.path() / "Main.swf";
  FilesRun() { fs::copy_file(fixture_swf("app_id"), swf); }
  RunResult run(std::optional<std::string> save_dir) {
    return in.run({swf.string(), "--headless", "--frames", "2"},
                  {{"SWDM_SAVE_DIR", save_dir}, {"TMPDIR", in.cwd.path().string()}});
  }
};

TEST_F(FilesRun, ApplicationIdComesFromTheGameDescriptor) {
  const RunResult without = run(std::nullopt);
  EXPECT_EQ(without.exit_code, 0) << without.err;
  EXPECT_TRUE(game_err(without).starts_with("[trace] SWDM\n")) << without.err;

  // The id is padded with spaces and the expected trace has none, so the value must be trimmed
  // when read.
  game.write("META-INF/AIR/application.xml", "<application>\n  <id> com.example.duskmarch </id>\n</application>\n");
  const RunResult with = run(std::nullopt);
  EXPECT_EQ(with.exit_code, 0) << with.err;
  EXPECT_TRUE(game_err(with).starts_with("[trace] com.example.duskmarch\n")) << with.err;
  // The run's own save folder is gone afterwards.
  EXPECT_TRUE(fs::is_empty(in.cwd.path()));
}

TEST_F(FilesRun, ADamagedSettingsFileCostsOneLineAndStaysAsItWas) {
  TempDir saves;
  const std::string damaged = "vsync=0\ngarbage\nmax_fps=75\n";
  const fs::path settings = saves.write("orvantis", damaged);
  // The settings file sits beside Local Store, not inside it, so it is found through the parent of
  // the save folder.
  const RunResult r = run((saves.path() / "Local Store").string());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string line = "[settings] ignoring what cannot be read in " + settings.string() + ": line 2 has no =\n";
  EXPECT_TRUE(game_err(r).starts_with(line)) << r.err;
  EXPECT_EQ(game_err(r).find("[settings]", line.size()), std::string::npos) << r.err;
  EXPECT_EQ(file_text(settings), damaged);
}

}  // namespace
}  // namespace orv::test
