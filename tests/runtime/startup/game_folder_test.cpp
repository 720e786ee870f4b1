/*
 * Checks how the folder of a game is derived from its SWF path, and that the stored game folder
 * can be replaced.
 */
#include "runtime/startup/game_folder.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace orv::startup {
namespace {

TEST(GameFolder, CanonicalParentElseThePathsOwnParent) {
  test::TempDir real, links;
  const auto swf = real.write("game.swf", "FWS");
  std::filesystem::create_directory_symlink(real.path(), links.path() / "via");
  // The temporary folder may itself lie behind a link, so the expected value is made canonical
  // too.
  const auto canonical_real = std::filesystem::canonical(real.path());

  EXPECT_EQ(folder_of_swf(links.path() / "via" / "game.swf"), canonical_real);
  // Paths that cannot be resolved are used as they are.
  EXPECT_EQ(folder_of_swf("no/such/game.swf"), std::filesystem::path("no/such"));
  EXPECT_EQ(folder_of_swf("game.swf-that-is-not-here"), std::filesystem::path());
}

TEST(GameFolder, LaterValueReplacesTheEarlier) {
  // The folder is process-wide state and keeps its last value after this test.
  set_game_folder("/games/a");
  set_game_folder("/games/b");
  EXPECT_EQ(game_folder(), std::filesystem::path("/games/b"));
}

}  // namespace
}  // namespace orv::startup
