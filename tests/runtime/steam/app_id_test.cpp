/*
 * Checks how an app id is parsed from text and how it is read from the game folder. The table
 * calls parse_app_id directly, while the second test goes through the folder stored in the shared
 * steam_connection(), which it resets at both ends.
 */
#include "runtime/steam/app_id.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/steam/connection.h"
#include "support/temp_dir.h"

namespace orv::steam {
namespace {

// White space around the number, one plus sign and leading zeros are accepted. The value must fit
// 32 bits, so 4294967295 passes and 4294967296 does not.
TEST(SteamAppId, ParseTable) {
  struct Row {
    std::string text;
    std::optional<std::uint32_t> id;
  };
  const Row rows[] = {
      {"480", 480},
      {"480\n", 480},
      {" \t+480\r\n", 480},
      {"\u00a0480\u3000", 480},  // Unicode white space
      {"0480", 480},
      {"0", 0},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"  \n", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-5", std::nullopt},
      {"++5", std::nullopt},
      {"12ab", std::nullopt},
      {"4 80", std::nullopt},
      {"0x1E0", std::nullopt},
      {"\xff" "480", std::nullopt},  // not UTF-8
  };
  for (const Row& r : rows) EXPECT_EQ(parse_app_id(r.text), r.id) << ::testing::PrintToString(r.text);
}

TEST(SteamAppId, ReadFromTheGameFolderAtEveryCall) {
  reset_steam_connection();
  EXPECT_EQ(read_steam_app_id(), std::nullopt);  // no game folder
  test::TempDir game;
  steam_connection().game_folder = game.path();
  EXPECT_EQ(read_steam_app_id(), std::nullopt);
  game.write("steam_appid.txt", "480\n");
  EXPECT_EQ(read_steam_app_id(), 480u);
  // The next answer must change from 480 to 481, so a cached result would fail here.
  game.write("steam_appid.txt", "481");
  EXPECT_EQ(read_steam_app_id(), 481u);
  // Not a regular file, or too large to be an app id file.
  std::filesystem::remove(game.path() / "steam_appid.txt");
  std::filesystem::create_directory(game.path() / "steam_appid.txt");
  EXPECT_EQ(read_steam_app_id(), std::nullopt);
  std::filesystem::remove(game.path() / "steam_appid.txt");
  // Trimmed, this would parse as 480; its 5003 bytes are what rule it out.
  game.write("steam_appid.txt", "480" + std::string(5000, ' '));
  EXPECT_EQ(read_steam_app_id(), std::nullopt);
  reset_steam_connection();
}

}  // namespace
}  // namespace orv::steam
