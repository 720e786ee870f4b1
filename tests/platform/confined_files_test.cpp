/*
 * Builds a small tree with links that lead inside, above and outside a root folder, then opens,
 * inspects, deletes and creates names beneath that root. A test makes its own Tree, opens the root
 * with open_folder and hands on only the descriptor, so what is checked is how a relative name
 * resolves from there. Failures carry errno values, and the tables write success as 0.
 */
#include "platform/confined_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace orv::platform {
namespace {

namespace fs = std::filesystem;

// root/
//   file, dir/inner, up -> .. , abs -> /<outside>, rel -> dir, out -> ../<outside name>
struct Tree {
  test::TempDir outside;
  test::TempDir top;
  // Built from top, so top has to stay declared above it.
  fs::path root = top.path() / "root";
  Tree() {
    fs::create_directories(root / "dir");
    std::ofstream(root / "file") << "f";
    std::ofstream(root / "dir/inner") << "i";
    std::ofstream(outside.path() / "secret") << "s";
    // Leads to top, so up/root/file names a file that does lie in the root but is reached by
    // leaving it.
    fs::create_directory_symlink("..", root / "up");
    fs::create_directory_symlink(outside.path(), root / "abs");
    fs::create_directory_symlink("dir", root / "rel");
  }
};

TEST(ConfinedFiles, OpensBeneathTheRootOnly) {
  Tree t;
  std::expected<OwnedFd, int> root = open_folder(t.root);
  ASSERT_TRUE(root);
  struct Row {
    const char* rel;
    int by_kernel;  // 0: opens
    int by_walk;
  };
  const Row rows[] = {
      {"", 0, 0},
      {"file", 0, 0},
      {"dir/inner", 0, 0},
      {"rel/inner", 0, EACCES},  // a link that stays inside: only the walk refuses it
      {"up/root/file", EACCES, EACCES},
      {"abs/secret", EACCES, EACCES},
      {"../root/file", EACCES, EACCES},
      {"missing", ENOENT, ENOENT},
      {"file/x", ENOTDIR, ENOTDIR},
  };
  for (const Row& r : rows) {
    for (const bool walk : {false, true}) {
      const auto opened = walk ? open_beneath_by_walk(root->get(), r.rel, BeneathOpen::kRead)
                               : open_beneath(root->get(), r.rel, BeneathOpen::kRead);
      const int expected = walk ? r.by_walk : r.by_kernel;
      EXPECT_EQ(opened ? 0 : opened.error(), expected) << r.rel << (walk ? " by walk" : "");
    }
  }
  // The explicit length keeps the zero byte in the view; without it the name would end at "fi".
  EXPECT_EQ(open_beneath(root->get(), std::string_view("fi\0le", 5), BeneathOpen::kRead).error(), EACCES);
}

TEST(ConfinedFiles, FactsBeneathFollowTheRulesOfOpening) {
  Tree t;
  std::expected<OwnedFd, int> root = open_folder(t.root);
  ASSERT_TRUE(root);
  struct Row {
    const char* rel;
    int error;  // 0: answered
    bool is_folder;
    // Compared for files only; the 0 given for folders is a filler.
    std::uint64_t size;
  };
  const Row rows[] = {
      {"", 0, true, 0},       {"file", 0, false, 1},         {"dir", 0, true, 0},
      {"dir/inner", 0, false, 1}, {"rel", 0, true, 0},       {"abs", EACCES, false, 0},
      {"up", EACCES, false, 0},   {"abs/secret", EACCES, false, 0}, {"..", EACCES, false, 0},
      {"missing", ENOENT, false, 0}, {"file/x", ENOTDIR, false, 0},
  };
  for (const Row& r : rows) {
    const std::expected<FileFacts, int> facts = facts_beneath(root->get(), r.rel);
    EXPECT_EQ(facts ? 0 : facts.error(), r.error) << r.rel;
    if (facts && r.error == 0) {
      EXPECT_EQ(facts->is_folder, r.is_folder) << r.rel;
      if (!r.is_folder) {
        EXPECT_EQ(facts->size, r.size) << r.rel;
      }
    }
  }
  EXPECT_EQ(facts_beneath(root->get(), std::string_view("fi\0le", 5)).error(), EACCES);
}

TEST(ConfinedFiles, RemoveTreeRemovesLinksNeverWhatTheyName) {
  Tree t;
  fs::create_directories(t.root / "dir/a/b");
  // Planted deep in the folder to be removed, so that the recursion meets a link to a folder on
  // its way.
  fs::create_directory_symlink(t.outside.path(), t.root / "dir/a/b/away");
  std::ofstream(t.root / "dir/a/b/c") << "c";
  std::expected<OwnedFd, int> root = open_folder(t.root);
  ASSERT_TRUE(root);
  // Here the link itself is the name given: it points at a folder, yet it is refused and still
  // exists at the end.
  EXPECT_EQ(remove_tree(root->get(), "abs").error(), ENOTDIR);
  ASSERT_TRUE(remove_tree(root->get(), "dir"));
  EXPECT_FALSE(fs::exists(t.root / "dir"));
  EXPECT_TRUE(fs::exists(t.outside.path() / "secret"));
  EXPECT_TRUE(fs::is_symlink(t.root / "abs"));
}

TEST(ConfinedFiles, CreateFoldersBeneathStopsAtFilesAndLinksOut) {
  Tree t;
  std::expected<OwnedFd, int> root = open_folder(t.root);
  ASSERT_TRUE(root);
  ASSERT_TRUE(create_folders_beneath(root->get(), "new/deeper"));
  EXPECT_TRUE(fs::is_directory(t.root / "new/deeper"));
  EXPECT_EQ(create_folders_beneath(root->get(), "file/x").error(), ENOTDIR);
  EXPECT_EQ(create_folders_beneath(root->get(), "abs/x").error(), EACCES);
  // Had the link been followed, x would have been made in the outside folder.
  EXPECT_FALSE(fs::exists(t.outside.path() / "x"));
}

}  // namespace
}  // namespace orv::platform
