#include "runtime/startup/swf_location.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace orv::startup {
namespace {

constexpr const char* kNotFound =
    "sw-dm-steam.swf not found: put this program in the game's folder, or pass the path to the "
    "SWF";

TEST(FindSwf, GivenPathBesideTheProgramOrNotFound) {
  test::TempDir with_swf, with_folder, empty;
  const auto beside = with_swf.write("sw-dm-steam.swf", "FWS");
  std::filesystem::create_directory(with_folder.path() / "sw-dm-steam.swf");

  // A given path is used unchanged, even when it does not exist.
  EXPECT_EQ(find_swf(std::filesystem::path("no/such.swf"), empty.path()),
            std::filesystem::path("no/such.swf"));
  EXPECT_EQ(find_swf(std::nullopt, with_swf.path()), beside);
  // A folder of that name is no candidate; nor is anything when the folder is unknown
  // (the test runs where no such file lies in the current folder).
  for (const std::optional<std::filesystem::path>& dir :
       {std::optional(with_folder.path()), std::optional(empty.path()),
        std::optional<std::filesystem::path>()}) {
    auto got = find_swf(std::nullopt, dir);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), kNotFound);
  }
}

TEST(PathErrorText, PathThenSystemText) {
  EXPECT_EQ(path_error_text("a/b.swf", std::make_error_code(std::errc::no_such_file_or_directory)),
            "a/b.swf: No such file or directory");
}

}  // namespace
}  // namespace orv::startup
