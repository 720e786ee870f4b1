// Headless runs of the steam fixture from a game folder with steam_appid.txt, against the fake
// client library in a temporary HOME.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_steam_client/fake_steam.h"
#include "support/game_output.h"
#include "support/paths.h"
#include "support/program_install.h"
#include "support/temp_dir.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// The fixture's traces when it runs without Steam: every native answers as if nothing were
// unlocked, while the app id still reads.
constexpr const char* kWithoutSteam =
    "[trace] init false\n"
    "[trace] set false\n"
    "[trace] set again false\n"
    "[trace] unlocked false\n"
    "[trace] app 480\n"
    "[trace] won false\n"
    "[trace] ready false\n";

// Each test gets a fresh game folder and a fake Steam home. SetUp fills both before run() starts
// the program, and the tests then compare the game's traces with the calls the fake client logged.
struct SteamRun : ::testing::Test {
  Install in{orvantis_binary()};
  TempDir game;
  FakeSteamHome steam_home;

  void SetUp() override {
    // The movie sits beside steam_appid.txt, whose 480 is the id expected in the traces and in the
    // client's log.
    fs::copy_file(fixture_swf("steam"), game.path() / "Main.swf");
    game.write("steam_appid.txt", "480\n");
    steam_home.install();
    // Statistics at the third poll: init's, then the first two frames'.
    steam_home.configure("stats_at=3\n");
  }
  RunResult run(std::map<std::string, std::optional<std::string>> extra) {
    // The order of the three steps matters: the fake home's variables first, then the Steam
    // switches emptied so the developer's own environment cannot leak in, and the test's extras
    // last so that they override both.
    std::map<std::string, std::optional<std::string>> env = steam_home.env();
    for (const char* name : {"SWDM_STEAM", "SWDM_NO_STEAM", "SWDM_STEAM_CHECK", "SWDM_STEAM_UNLOCK", "SteamAppId",
                             "SteamGameId", "SWDM_SAVE_DIR"}) {
      env[name] = std::nullopt;
    }
    env["TMPDIR"] = in.cwd.path().string();
    for (auto& [name, value] : extra) env[name] = value;
    return in.run({(game.path() / "Main.swf").string(), "--headless", "--frames", "10"}, env);
  }
  // The game's output up to the final "ran" line.
  static std::string before_ran(const RunResult& r) {
    const std::string err = game_err(r);
    // Searches from the end and names the frame count that run() passes; change the two together.
    // If the line is missing, the marker makes the comparison fail with the full output.
    const std::size_t at = err.rfind("ran 10 frames;");
    return at == std::string::npos ? "<no ran line>: " + err : err.substr(0, at);
  }
};

TEST_F(SteamRun, ConnectsAndSendsTheEarlyAchievementOnce) {
  // The game sets the achievement twice before the statistics arrive. Both calls answer true while
  // "unlocked" is still false, and a single send follows later.
  const RunResult r = run({{"SWDM_STEAM", "1"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(before_ran(r),
            "[steam] connected (app 480)\n"
            "[trace] init true\n"
            "[trace] set true\n"
            "[trace] set again true\n"
            "[trace] unlocked false\n"
            "[trace] app 480\n"
            "[steam] achievement sent: ACH_WIN\n"
            "[trace] won true\n"
            "[trace] ready false\n");
  EXPECT_EQ(steam_home.log_starting("SteamAppId"), std::vector<std::string>{"SteamAppId=480"});
  EXPECT_EQ(steam_home.log_starting("SteamGameId"), std::vector<std::string>{"SteamGameId=480"});
  // Comparing the whole list also checks the count: a second SetAchievement call would add an
  // element and fail.
  EXPECT_EQ(steam_home.log_starting("SetAchievement"), std::vector<std::string>{"SetAchievement ACH_WIN -> 1"});
  EXPECT_EQ(steam_home.log_starting("ReleaseUser"), std::vector<std::string>{"ReleaseUser 1 1"});
}

TEST_F(SteamRun, HeadlessWithoutTheSwitchLeavesSteamAlone) {
  const RunResult r = run({});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(before_ran(r), kWithoutSteam);
  // The traces alone would not show that the client library was left untouched; the absent log
  // does.
  EXPECT_FALSE(fs::exists(steam_home.log_path()));
}

TEST_F(SteamRun, WithoutASteamInstallationTheGamePlaysOn) {
  TempDir empty_home;
  // Replaces the HOME from steam_home, so the fake installation still exists but is not where the
  // program looks.
  const RunResult r = run({{"SWDM_STEAM", "1"}, {"HOME", empty_home.path().string()}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(before_ran(r),
            "[steam] not connected: Steam is not installed (no steamclient.so); the game runs without achievements\n" +
                std::string(kWithoutSteam));
  EXPECT_NE(game_err(r).find("ran 10 frames;"), std::string::npos);
}

}  // namespace
}  // namespace orv::test
