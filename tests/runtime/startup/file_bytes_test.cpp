/*
 * Exercises reading and writing whole files against real files, directories and special files.
 * Reads may carry a maximum size, and going over it is an error, not a truncated result. Failures
 * come back as error codes inside the result, so the tests compare codes and expect no exceptions.
 */
#include "runtime/startup/file_bytes.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/temp_dir.h"

namespace orv::startup {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(FileBytes, ReadsWholeFilesWhateverTheirReportedSize) {
  test::TempDir dir;
  const std::string big(200000, 'x');
  EXPECT_EQ(read_file_bytes(dir.write("big", big)).value(), Bytes(big.begin(), big.end()));
  EXPECT_EQ(read_file_bytes(dir.write("empty", "")).value(), Bytes());
  // Files of the proc file system report a size of 0.
  const Bytes status = read_file_bytes("/proc/self/status").value();
  EXPECT_GT(status.size(), 100u);
  EXPECT_EQ(std::string(status.begin(), status.begin() + 5), "Name:");

  EXPECT_EQ(read_file_bytes(dir.path() / "missing").error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(read_file_bytes(dir.path()).error(), std::errc::is_a_directory);
}

TEST(FileBytes, AMaximumRefusesLargerFilesWithoutReadingThem) {
  test::TempDir dir;
  const std::filesystem::path ten = dir.write("ten", "0123456789");
  // Two error codes are equal only if their categories match as well, so the functions must report
  // this one in the generic category.
  const std::error_code too_large(EFBIG, std::generic_category());
  // The maximum is inclusive: ten bytes pass with a limit of 10 and fail with 9.
  EXPECT_EQ(read_file_bytes(ten, 10).value().size(), 10u);
  EXPECT_EQ(read_file_text(ten, 10).value(), "0123456789");
  EXPECT_EQ(read_file_bytes(ten, 9).error(), too_large);
  EXPECT_EQ(read_file_text(ten, 0).error(), too_large);
  // Sizes the file system does not report: endless and zero-sized special files.
  EXPECT_EQ(read_file_bytes("/dev/zero", 1 << 20).error(), too_large);
  EXPECT_EQ(read_file_text("/dev/zero", 100000).error(), too_large);
  EXPECT_GT(read_file_text("/proc/self/status", 1 << 20).value().size(), 100u);
  // A sparse file far beyond the maximum is refused before anything is allocated.
  const std::filesystem::path sparse = dir.path() / "sparse";
  std::filesystem::resize_file(dir.write("sparse", ""), std::uintmax_t{1} << 40);
  EXPECT_EQ(read_file_bytes(sparse, 1 << 20).error(), too_large);
}

TEST(FileBytes, WritesCreateOrReplace) {
  test::TempDir dir;
  const Bytes a(70000, 1), b = {2, 3};
  ASSERT_TRUE(write_file_bytes(dir.path() / "f", a).has_value());
  // The second write is much shorter than the first, so any of the 70000 old bytes left behind
  // would show up in the comparison.
  ASSERT_TRUE(write_file_bytes(dir.path() / "f", b).has_value());
  EXPECT_EQ(read_file_bytes(dir.path() / "f").value(), b);
  EXPECT_EQ(write_file_bytes(dir.path() / "no" / "f", b).error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(write_file_bytes(dir.path(), b).error(), std::errc::is_a_directory);
}

}  // namespace
}  // namespace orv::startup
