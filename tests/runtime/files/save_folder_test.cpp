/*
 * Checks which folder the saves go to under different environments, and how the application id is
 * read from the descriptor in the game folder. The two meet in the APPDATA case, where the id is
 * part of the path. The folder is worked out from the environment at each call, whereas the id is
 * kept after its first use. A test that changes the descriptor or the game folder must therefore
 * reset the id before asking for it again.
 */
#include "runtime/files/save_folder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/startup/game_folder.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace orv::files {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using Env = std::optional<std::string>;

// A game folder whose descriptor holds TEXT, recorded as the run's; the id is worked out anew.
struct GameWithDescriptor {
  test::TempDir game;
  // Without a text no file is written, which gives the "no file" case. The reset makes the next
  // application_id() read this folder instead of returning the id of an earlier game.
  explicit GameWithDescriptor(std::optional<std::string> text) {
    if (text) game.write("META-INF/AIR/application.xml", *text);
    startup::set_game_folder(game.path());
    reset_application_id();
  }
  fs::path descriptor() const { return game.path() / "META-INF/AIR/application.xml"; }
};

TEST(SaveFolder, FollowsTheEnvironment) {
  GameWithDescriptor with_id("<id>com.example.duskmarch</id>");
  struct Row {
    const char* what;
    Env save_dir, appdata, xdg, home;
    std::string folder;
  };
  // The first usable variable wins, from left to right. SWDM_SAVE_DIR counts even when empty;
  // APPDATA and XDG_DATA_HOME count only as absolute paths, so "C:\\x" and "rel/data" both fall
  // through to HOME. An empty HOME acts like a missing one and gives the current folder.
  const Row rows[] = {
      {"SWDM_SAVE_DIR", "/s/x", "/ad", "/xdg", "/h", "/s/x"},
      {"SWDM_SAVE_DIR empty", "", "/ad", "/xdg", "/h", ""},
      {"APPDATA absolute", {}, "/ad", "/xdg", "/h", "/ad/com.example.duskmarch/Local Store"},
      {"APPDATA in Windows form", {}, "C:\\x", {}, "/h", "/h/.local/share/Orvantis/Local Store"},
      {"XDG_DATA_HOME absolute", {}, {}, "/xdg", "/h", "/xdg/Orvantis/Local Store"},
      {"XDG_DATA_HOME relative", {}, {}, "rel/data", "/h", "/h/.local/share/Orvantis/Local Store"},
      {"XDG_DATA_HOME empty", {}, {}, "", "/h", "/h/.local/share/Orvantis/Local Store"},
      {"HOME only", {}, {}, {}, "/h", "/h/.local/share/Orvantis/Local Store"},
      {"HOME empty", {}, {}, {}, "", "./Orvantis/Local Store"},
      {"none", {}, {}, {}, {}, "./Orvantis/Local Store"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // All four variables are set or cleared for each row, so the environment the tests were
    // started in cannot decide a result.
    ScopedEnv a("SWDM_SAVE_DIR", r.save_dir), b("APPDATA", r.appdata), c("XDG_DATA_HOME", r.xdg), d("HOME", r.home);
    EXPECT_EQ(save_folder().native(), r.folder);
  }
  ScopedEnv save("SWDM_SAVE_DIR", "/first");
  EXPECT_EQ(save_folder(), "/first");
  ::setenv("SWDM_SAVE_DIR", "/second", 1);
  EXPECT_EQ(save_folder(), "/second");
}

TEST(ApplicationId, ReadFromTheDescriptor) {
  struct Row {
    const char* what;
    std::optional<std::string> descriptor;
    std::string id;
  };
  // The text ends at </id>, at a second <id> or at the end of the file, and is then trimmed; a <
  // left inside rejects it. So "com.x\n" is accepted, but the same text followed by <name> is not.
  // The Unicode literal is split before "com" because c is a hex digit and would be taken into the
  // escape. In the 2 MiB row the id itself is fine, so the fallback comes from the file's size.
  const Row rows[] = {
      {"spaces around", "<application>\n  <id> com.example.duskmarch </id>\n</application>", "com.example.duskmarch"},
      {"Unicode spaces around", "<id>\xe3\x80\x80\xc2\xa0\xc2\x85" "com.x\xe2\x80\xa8\t</id>", "com.x"},
      {"a slash inside", "<id>com/x</id>", "SWDM"},
      {"a < inside", "<id>com<x</id>", "SWDM"},
      {"a backslash inside", "<id>com\\x</id>", "SWDM"},
      {"empty", "<id></id>", "SWDM"},
      {"blank", "<id> \n </id>", "SWDM"},
      {"a parent-folder step", "<id>..</id>", "SWDM"},
      {"no <id>", "<application><name>x</name></application>", "SWDM"},
      {"no </id> to the end", "<id>com.x\n", "com.x"},
      {"no </id> with a later tag", "<id>com.x\n<name>y</name>", "SWDM"},
      {"a second <id>", "<id>first<id>second</id>", "first"},
      {"not UTF-8", "<id>com\xff</id>", "SWDM"},
      {"2 MiB", "<id>com.x</id>" + std::string(2 << 20, ' '), "SWDM"},
      {"no file", std::nullopt, "SWDM"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    GameWithDescriptor game(r.descriptor);
    EXPECT_EQ(application_id(), r.id);
  }
  {
    SCOPED_TRACE("a FIFO, answered at once");
    GameWithDescriptor game(std::nullopt);
    fs::create_directories(game.descriptor().parent_path());
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here,
    // so a plain open would hang the test.
    ASSERT_EQ(::mkfifo(game.descriptor().c_str(), 0600), 0);
    EXPECT_EQ(application_id(), "SWDM");
  }
  {
    SCOPED_TRACE("no game folder");
    startup::set_game_folder("");
    reset_application_id();
    EXPECT_EQ(application_id(), "SWDM");
  }
}

TEST(ApplicationId, WorkedOutOnce) {
  GameWithDescriptor game("<id>com.example.first</id>");
  EXPECT_EQ(application_id(), "com.example.first");
  // The file changes without a reset, so the first id must stay.
  game.game.write("META-INF/AIR/application.xml", "<id>com.example.second</id>");
  EXPECT_EQ(application_id(), "com.example.first");

  // The constructor has reset the id, so the threads below compete to work it out for the first
  // time.
  GameWithDescriptor raced("<id>com.example.raced</id>");
  std::vector<const std::string*> seen(16);
  std::vector<std::thread> threads;
  // Each thread writes only its own element of a vector that no longer grows, so no lock is
  // needed; the joins come before the reading.
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &application_id(); });
  for (std::thread& t : threads) t.join();
  for (const std::string* id : seen) {
    // Compares addresses, not texts: all the threads must have been given the same string.
    EXPECT_EQ(id, seen[0]);
    EXPECT_EQ(*id, "com.example.raced");
  }
}

}  // namespace
}  // namespace orv::files
