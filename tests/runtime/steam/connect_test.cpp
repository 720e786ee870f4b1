// Connecting through the fake client: every failing step's line and the releases in reverse
// order of creation, the start-up's decision and the app id variables the client sees.
#include "runtime/steam/connect.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/flash/frame_hooks.h"
#include "runtime/steam/connection.h"
#include "runtime/steam/pump.h"
#include "steam_fixture.h"

namespace orv::steam {
namespace {

using test::FakeSteamForm;

using SteamConnectTest = testing::SteamTest;

// The calls that make and release handles.
std::vector<std::string> handle_calls(const test::FakeSteamHome& home) {
  // The list is compared whole, so an extra call or a changed order among these names fails a row
  // just as a missing call does.
  return testing::log_lines(home, {"CreateInterface", "CreateSteamPipe", "ConnectToGlobalUser", "GetISteamUserStats",
                                   "ReleaseUser", "BReleaseSteamPipe", "RequestCurrentStats"});
}

constexpr const char* kNoAppId = "[steam] no steam_appid.txt beside the game: achievements are off\n";
std::string not_connected(const std::string& reason) {
  return "[steam] not connected: " + reason + "; the game runs without achievements\n";
}
// 9 is the user and 7 the pipe, so this holds only for rows that set pipe=7 and user=9. The rows
// append the result, " -> 1" or " -> 0".
constexpr const char* kStats = "GetISteamUserStats 9 7 STEAMUSERSTATS_INTERFACE_VERSION011";

// The failing rows stop at successive steps: app id, switch, library, entry point, client
// interface, pipe, user, statistics. What was made before the failure is released and nothing
// else: pipe 0 releases nothing, user 0 releases the pipe, and missing statistics release the user
// and then the pipe.
TEST_F(SteamConnectTest, EachStepOfTheConnection) {
  enum class Library { kNone, kNotAnObject, kWhole, kNoCreateInterface };
  struct Row {
    const char* what;
    std::optional<std::string> app_id;
    Library library;
    std::string keys;
    bool no_steam;
    bool connects;
    std::string line;
    std::vector<std::string> calls;
  };
  // Pipe and user get different numbers so that swapped arguments show. The order differs between
  // calls: GetISteamUserStats takes user then pipe, ReleaseUser pipe then user.
  const std::vector<Row> rows = {
      {"no steam_appid.txt", std::nullopt, Library::kWhole, "", false, false, kNoAppId, {}},
      {"480 and a line feed", "480\n", Library::kWhole, "pipe=7\nuser=9\n", false, true, "[steam] connected (app 480)\n",
       {"CreateInterface SteamClient017 -> 1", "CreateSteamPipe 7", "ConnectToGlobalUser 7 -> 9",
        std::string(kStats) + " -> 1", "RequestCurrentStats"}},
      {"a negative id", "-5", Library::kWhole, "", false, false, kNoAppId, {}},
      {"not a number", "12ab", Library::kWhole, "", false, false, kNoAppId, {}},
      {"past 32 bits", "4294967296", Library::kWhole, "", false, false, kNoAppId, {}},
      {"SWDM_NO_STEAM", "480", Library::kWhole, "", true, false, not_connected("turned off (SWDM_NO_STEAM)"), {}},
      {"no library", "480", Library::kNone, "", false, false,
       not_connected("Steam is not installed (no steamclient.so)"), {}},
      {"a library that is not a shared object", "480", Library::kNotAnObject, "", false, false,
       not_connected("Steam is not installed (no steamclient.so)"), {}},
      {"no CreateInterface", "480", Library::kNoCreateInterface, "", false, false,
       not_connected("no CreateInterface in the Steam client"), {}},
      {"no ISteamClient", "480", Library::kWhole, "client=0\n", false, false,
       not_connected("the Steam client offers no ISteamClient"), {"CreateInterface SteamClient017 -> 0"}},
      {"pipe 0", "480", Library::kWhole, "pipe=0\n", false, false, not_connected("Steam is not running"),
       {"CreateInterface SteamClient017 -> 1", "CreateSteamPipe 0"}},
      {"user 0", "480", Library::kWhole, "pipe=7\nuser=0\n", false, false, not_connected("no Steam user is logged in"),
       {"CreateInterface SteamClient017 -> 1", "CreateSteamPipe 7", "ConnectToGlobalUser 7 -> 0",
        "BReleaseSteamPipe 7"}},
      {"no ISteamUserStats", "480", Library::kWhole, "pipe=7\nuser=9\nstats=0\n", false, false,
       not_connected("the Steam client offers no ISteamUserStats"),
       {"CreateInterface SteamClient017 -> 1", "CreateSteamPipe 7", "ConnectToGlobalUser 7 -> 9",
        std::string(kStats) + " -> 0", "ReleaseUser 7 9", "BReleaseSteamPipe 7"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row has a HOME, a game folder and a loaded library of its own.
    reset_steam_connection();
    test::FakeSteamHome home;
    test::TempDir folder;
    env.apply(home.env());
    // The start-up exports these and keeps a SteamAppId that is already set, so a value from the
    // row before would carry over.
    env.apply({{"SteamAppId", std::nullopt}, {"SteamGameId", std::nullopt}});
    // Applied in each row, either set or removed, so that the one row with the switch does not
    // turn Steam off in the rows after it.
    env.apply({{"SWDM_NO_STEAM", r.no_steam ? std::optional<std::string>("") : std::nullopt}});
    home.configure(r.keys);
    if (r.library == Library::kWhole) home.install();
    if (r.library == Library::kNoCreateInterface) home.install(FakeSteamForm::kNoCreateInterface);
    if (r.library == Library::kNotAnObject) {
      std::filesystem::create_directories(home.library_path().parent_path());
      std::filesystem::copy_file(folder.write("junk", "not a shared object\n"), home.library_path());
    }
    if (r.app_id) folder.write("steam_appid.txt", *r.app_id);
    // Comes once the files and variables are in place, and before init, which depends on the game
    // folder and the decision made here.
    configure_steam(folder.path(), false);

    std::string first_result;
    EXPECT_EQ(printed([&] { first_result = call("init"); }), r.line);
    EXPECT_EQ(first_result, r.connects ? "true" : "false");
    // Checked before the second init, which may add calls of its own to the log.
    EXPECT_EQ(handle_calls(home), r.calls);
    EXPECT_EQ(get("isReady"), r.connects ? "true" : "false");
    // A second init: connected stays quiet, a failure says so again.
    std::string second_result;
    EXPECT_EQ(printed([&] { second_result = call("init"); }), r.connects ? "" : r.line);
    EXPECT_EQ(second_result, first_result);
    // The row's home and game folder go out of scope at the end of this iteration, so the
    // connection is closed while they still exist.
    disconnect_steam();
  }
}

// When set, SWDM_STEAM overrides the mode: "0" turns Steam off in a run that is not headless, and
// "1" turns it on in a headless one. When unset, Steam is used unless the run is headless.
TEST_F(SteamConnectTest, StartUpDecidesWhetherSteamIsUsed) {
  struct Row {
    std::optional<std::string> steam;
    bool headless;
    bool enabled;
  };
  const Row rows[] = {
      {std::nullopt, false, true}, {std::nullopt, true, false}, {"0", false, false},
      {"1", true, true},           {"", true, true},            {"yes", false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "SWDM_STEAM " << r.steam.value_or("unset") << ", headless " << r.headless);
    env.apply({{"SWDM_STEAM", r.steam}});
    // Cleared in each row, so the pointer found below must have been set by this row's
    // configure_steam. It is expected even where Steam ends up disabled.
    flash::frame_hooks().pump_steam = nullptr;
    configure_steam(game.path(), r.headless);
    EXPECT_EQ(steam_connection().enabled, r.enabled);
    EXPECT_EQ(flash::frame_hooks().pump_steam, &pump_steam);
  }
  // The hooks are shared by the whole process, so the pump is taken out again for the tests that
  // follow.
  flash::frame_hooks().pump_steam = nullptr;
}

// The library and the app id file are both there, which leaves headless mode as the reason for not
// connecting. An achievement is refused instead of queued, so the queue does not grow in a run
// that does not use Steam.
TEST_F(SteamConnectTest, HeadlessWithoutTheSwitchStaysQuietAndLoadsNothing) {
  steam_home.install();
  game.write("steam_appid.txt", "480");
  configure_steam(game.path(), true);
  EXPECT_EQ(std::getenv("SteamAppId"), nullptr);
  EXPECT_EQ(printed([&] { EXPECT_EQ(call("init"), "false"); }), "");
  EXPECT_EQ(call("setAchievement", "A"), "false");
  EXPECT_TRUE(steam_connection().pending.empty());
  // An empty log means the fake recorded no call at all.
  EXPECT_EQ(steam_home.log(), std::vector<std::string>{});
}

// The expected lines come from the fake's log, so they show the variables as the client saw them.
// The two are handled separately: with SteamAppId already 7, that value stays and SteamGameId
// still becomes 480.
TEST_F(SteamConnectTest, TheClientSeesTheAppIdVariables) {
  steam_home.install();
  struct Row {
    const char* what;
    std::optional<std::string> app_id_before;  // SteamAppId before the start-up
    bool file_at_start;
    std::vector<std::string> seen;
  };
  const Row rows[] = {
      {"exported at start", std::nullopt, true, {"SteamAppId=480", "SteamGameId=480"}},
      {"a SteamAppId of the user is kept", "7", true, {"SteamAppId=7", "SteamGameId=480"}},
      {"a file written after the start", std::nullopt, false, {"SteamAppId=480", "SteamGameId=480"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    reset_steam_connection();
    // The rows share one home and one game folder, unlike the step table above, so the log and the
    // app id file of the row before must go first.
    std::filesystem::remove(steam_home.log_path());
    std::filesystem::remove(game.path() / "steam_appid.txt");
    env.apply({{"SteamAppId", r.app_id_before}, {"SteamGameId", std::nullopt}});
    start(r.file_at_start ? std::optional<std::string_view>("480") : std::nullopt);
    // With the file present, the start-up itself does the export; without it, nothing is exported
    // yet.
    EXPECT_EQ(std::getenv("SteamGameId") != nullptr, r.file_at_start);
    // Written after the start-up, so init has to read the id again and export it before the client
    // looks.
    if (!r.file_at_start) game.write("steam_appid.txt", "480");
    printed([&] { EXPECT_EQ(call("init"), "true"); });
    EXPECT_EQ(logged({"SteamAppId", "SteamGameId"}), r.seen);
    disconnect_steam();
  }
}

TEST_F(SteamConnectTest, TurnedOffExportsNothing) {
  // Set before start(), because the start-up is when the export would happen.
  env.apply({{"SWDM_NO_STEAM", "1"}});
  steam_home.install();
  start();
  EXPECT_EQ(std::getenv("SteamAppId"), nullptr);
  EXPECT_EQ(std::getenv("SteamGameId"), nullptr);
}

}  // namespace
}  // namespace orv::steam
