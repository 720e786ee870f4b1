/*
 * Tables for splitting and joining slash-separated paths, and for the settings path, which is
 * derived from the save folder's parent.
 */
#include "runtime/files/path_parts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/files/settings.h"
#include "support/scoped_env.h"

namespace orv::files {
namespace {

using Text = std::optional<std::string>;
// Differs from an empty text: "name." has an extension that is empty, while ".hidden" has none;
// "a" has an empty parent, while "/" has none.
const Text none = std::nullopt;

TEST(PathParts, NameParentAndExtension) {
  struct Row {
    const char* path;
    Text name, parent, extension;
  };
  // Repeated slashes, "." steps and a trailing slash drop out, so "a//b/./c" splits into "a/b" and
  // "c". A final ".." gives no name, yet the part before it is still the parent.
  const Row rows[] = {
      {"/a/b/", "b", "/a", none},
      {"/", none, none, none},
      {"//", none, none, none},
      {"", none, none, none},
      {"..", none, "", none},
      {"/a/..", none, "/a", none},
      {"a", "a", "", none},
      {"/a", "a", "/", none},
      {".hidden", ".hidden", "", none},
      {"name.", "name.", "", ""},
      {"archive.tar.gz", "archive.tar.gz", "", "gz"},
      {"a//b/./c", "c", "a/b", none},
      {"/x/saves/one.dat", "one.dat", "/x/saves", "dat"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(path_name(r.path), r.name);
    EXPECT_EQ(path_parent(r.path), r.parent);
    EXPECT_EQ(path_extension(r.path), r.extension);
  }
}

TEST(PathParts, JoinReplacesOnAnAbsoluteComponent) {
  EXPECT_EQ(join_path("/x", "y"), "/x/y");
  EXPECT_EQ(join_path("/x/", "y"), "/x/y");
  EXPECT_EQ(join_path("", "y"), "y");
  EXPECT_EQ(join_path("/x", "/y"), "/y");
  EXPECT_EQ(join_path("/", "y"), "/y");
}

TEST(SettingsPath, LiesInTheParentOfTheSaveFolder) {
  struct Row {
    const char* save_dir;
    const char* path;
  };
  // A trailing slash changes nothing. Neither "" nor "/" has a parent, but the root still keeps
  // the file at the root, while an empty folder leaves a relative name.
  const Row rows[] = {
      {"/x/F", "/x/orvantis"}, {"/x/F/", "/x/orvantis"}, {"F", "orvantis"}, {"", "orvantis"}, {"/", "/orvantis"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.save_dir);
    test::ScopedEnv save("SWDM_SAVE_DIR", r.save_dir);
    EXPECT_EQ(settings_path("orvantis"), r.path);
  }
}

}  // namespace
}  // namespace orv::files
