/*
 * Checks where the Steam client library is looked for and that the search goes on past candidates
 * that fail to load. The first test compares the list built from HOME and XDG_DATA_HOME, order
 * included. The second puts something at each of the three places and connects through the
 * fixture.
 */
#include "runtime/steam/client_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "steam_fixture.h"

namespace orv::steam {
namespace {

using Paths = std::vector<std::filesystem::path>;

// HOME gives the two .steam paths, which come first. The last path uses XDG_DATA_HOME if it is
// absolute and otherwise .local/share under HOME. Without HOME, an absolute data folder still
// gives its one path.
TEST(SteamClientLibrary, CandidatesFollowHomeAndTheDataFolder) {
  struct Row {
    std::optional<std::string> home, data;
    Paths paths;
  };
  const Row rows[] = {
      {"/h", std::nullopt,
       {"/h/.steam/sdk64/steamclient.so", "/h/.steam/steam/linux64/steamclient.so",
        "/h/.local/share/Steam/linux64/steamclient.so"}},
      {"/h", "/d",
       {"/h/.steam/sdk64/steamclient.so", "/h/.steam/steam/linux64/steamclient.so", "/d/Steam/linux64/steamclient.so"}},
      // Relative or empty bases are ignored.
      {"/h", "d",
       {"/h/.steam/sdk64/steamclient.so", "/h/.steam/steam/linux64/steamclient.so",
        "/h/.local/share/Steam/linux64/steamclient.so"}},
      {"h", "/d", {"/d/Steam/linux64/steamclient.so"}},
      {"", "", {}},
      {std::nullopt, std::nullopt, {}},
  };
  testing::EnvironmentScope env;
  for (const Row& r : rows) {
    env.apply({{"HOME", r.home}, {"XDG_DATA_HOME", r.data}});
    EXPECT_EQ(client_library_candidates(), r.paths) << r.home.value_or("-") << " " << r.data.value_or("-");
  }
}

using SteamClientLibraryTest = testing::SteamTest;

TEST_F(SteamClientLibraryTest, TheFirstCandidateThatLoadsWins) {
  // The SDK folder holds a file that does not load, the installation link a folder by the
  // library's name, and the installation in the data folder the fake.
  std::filesystem::create_directories(steam_home.library_path().parent_path());
  std::filesystem::copy_file(game.write("junk", "junk"), steam_home.library_path());
  std::filesystem::create_directories(steam_home.home() / ".steam" / "steam" / "linux64" / "steamclient.so");
  const std::filesystem::path data = steam_home.home() / "data";
  std::filesystem::create_directories(data / "Steam" / "linux64");
  std::filesystem::copy_file(test::fake_steam_library(test::FakeSteamForm::kWhole),
                             data / "Steam" / "linux64" / "steamclient.so");
  // The variable must be set before the connection is made; without it the third candidate would
  // be under .local/share, where no library was put.
  env.apply({{"XDG_DATA_HOME", data.string()}});
  start();
  EXPECT_EQ(printed([&] { EXPECT_EQ(call("init"), "true"); }), "[steam] connected (app 480)\n");
  // The logged call comes from the fake, so the third candidate was loaded after the first two had
  // failed.
  EXPECT_EQ(count_logged("CreateInterface SteamClient017 -> 1"), 1u);
}

}  // namespace
}  // namespace orv::steam
