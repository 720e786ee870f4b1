#include "runtime/startup/program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/startup/swf_location.h"
#include "support/paths.h"
#include "support/stub_translator.h"
#include "swf/tag_records.h"

namespace orv::startup {
namespace {

namespace fs = std::filesystem;

TEST(RunProgram, KeepsTheLaunchedGameForTheRestOfTheProcess) {
  // The launch stores its module beside the program (this test binary); what it adds goes again.
  const std::optional<fs::path> exe_dir = exe_folder();
  ASSERT_TRUE(exe_dir);
  const fs::path cache = *exe_dir / "swdm-cache";
  const bool had_cache = fs::exists(cache);

  const fs::path swf = test::fixture_dir() / "as3" / "hello" / "Main.swf";
  const std::vector<std::string> args = {swf.string(), "--disasm", "no such method"};
  ::testing::internal::CaptureStderr();
  const int code = run_program(args, test::stub_translate);
  const std::string err = ::testing::internal::GetCapturedStderr();
  if (!had_cache) fs::remove_all(cache);
  EXPECT_EQ(code, 0) << err;

  // The run is over; the parsed SWF that the asset library would point into is still there.
  const PreparedGame* game = launched_game();
  ASSERT_NE(game, nullptr);
  EXPECT_EQ(game->document_class, "Main");
  std::size_t blocks = 0;
  for (const swf::Tag& tag : game->swf.tags) {
    if (tag.code != swf::tag_code::do_abc) continue;
    auto block = swf::parse_do_abc(tag.code, game->swf.tag_data(tag));
    ASSERT_TRUE(block);
    EXPECT_TRUE(std::ranges::equal(block->abc, game->abc));
    ++blocks;
  }
  EXPECT_EQ(blocks, 1u);
}

}  // namespace
}  // namespace orv::startup
