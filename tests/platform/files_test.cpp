/*
 * Checks the reading of regular files within a size limit, the replacing of a file by way of a
 * temporary one, the making of missing folders, and the text of system errors. The replacement
 * runs in this process where the folder can be set up to make it fail, and in a child process
 * where it has to be killed, limited or watched by a preloaded spy. Afterwards the tests look at
 * the bytes of F and mostly at the names left beside it, since an interrupted replacement may
 * leave F.tmp behind but must not damage F.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/replace_pattern.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace orv::platform {
namespace {

namespace fs = std::filesystem;
using test::replace_pattern;
using test::TempDir;

// A file that cannot be opened gives an empty string, not an error, so a comparison with content
// that is not empty also fails when the file is missing.
std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lists the folder's own names without going deeper; as a set, the result does not depend on the
// order in which the system lists them.
std::set<std::string> entries(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// The old and new content of the replaced file, and their sizes.
const std::string kOld = replace_pattern(64 * 1024, 1);
// run_child passes this size and the same 2 to the child, which makes the new content for itself;
// change them together, or the comparisons with kNew fail.
const std::string kNew = replace_pattern(256 * 1024, 2);

// Each row is read with a limit of 100 bytes, once by its path and, where it lies directly in the
// folder, once more by name from a folder descriptor. Both ways must agree on the content or the
// error.
TEST(ReadRegularFile, ReadsRegularFilesOnlyAndNeverBlocks) {
  TempDir dir;
  dir.write("small", "hello");
  dir.write("empty", "");
  // Exactly at the limit and therefore read; the next file is one byte longer and answers EFBIG.
  dir.write("exact", std::string(100, 'x'));
  dir.write("over", std::string(101, 'x'));
  fs::create_directory(dir.path() / "folder");
  // Nothing opens the other end, so a blocking open for reading would wait here for ever.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir.path() / "small", dir.path() / "link");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = (dir.path() / "sock").string();
  // The path has to be shorter than the array, which keeps the closing zero from addr{} in place;
  // a longer one would make the copy run past the end.
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::copy(sock_path.begin(), sock_path.end(), addr.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  struct Row {
    fs::path path;
    std::string bytes;  // when read
    int error;          // else
  };
  const Row rows[] = {
      {dir.path() / "small", "hello", 0},
      {dir.path() / "empty", "", 0},
      {dir.path() / "exact", std::string(100, 'x'), 0},
      {dir.path() / "over", "", EFBIG},
      {dir.path() / "link", "hello", 0},
      {dir.path() / "folder", "", EISDIR},
      {dir.path() / "fifo", "", EINVAL},
      {dir.path() / "sock", "", ENXIO},
      {"/dev/null", "", EINVAL},
      {dir.path() / "missing", "", ENOENT},
      {dir.path() / "small" / "below", "", ENOTDIR},
  };
  const int folder_fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder_fd, 0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path.string());
    auto by_path = read_regular_file(r.path, 100);
    // /dev/null and small/below do not lie directly in the folder, so for them the result by path
    // is simply checked twice.
    auto by_name = r.path.parent_path() == dir.path() ? read_regular_file(folder_fd, r.path.filename(), 100)
                                                      : by_path;
    for (const auto& got : {by_path, by_name}) {
      if (r.error == 0) {
        ASSERT_TRUE(got.has_value()) << os_error_text(got.error());
        EXPECT_EQ(*got, r.bytes);
      } else {
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), r.error) << os_error_text(got.error());
      }
    }
  }
  ::close(folder_fd);
  ::close(sock);
  // Files the system reports as empty (procfs) are read to their end all the same, within the limit.
  auto status = read_regular_file("/proc/self/status", 1 << 20);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->starts_with("Name:")) << *status;
  // The reported size of 0 is within the limit, so this refusal has to come from counting the
  // bytes as they are read.
  EXPECT_EQ(read_regular_file("/proc/self/status", 10).error(), EFBIG);
}

// The wording is that of the C library's English messages and the numbers are those of Linux.
TEST(OsErrorText, SystemTextAndNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(ENOTDIR), "Not a directory (os error 20)");
  EXPECT_EQ(os_error_text(EISDIR), "Is a directory (os error 21)");
}

TEST(ReplaceFileDurably, FailuresLeaveTheTargetAsItWas) {
  enum class Setup { TempIsFolder, TempLinksOutside, TempIsFifo, TargetIsFolder, NoFolder };
  struct Row {
    const char* what;
    Setup setup;
    // The stage named in the error; it tells whether the failure came before or after the new
    // bytes were written.
    ReplaceStep step;
    int error;
    bool temp_left;  // a temporary file holding the new bytes stays
  };
  const Row rows[] = {
      {"the temporary name is a folder", Setup::TempIsFolder, ReplaceStep::OpenTemp, EISDIR, false},
      {"the temporary name links outside", Setup::TempLinksOutside, ReplaceStep::OpenTemp, ELOOP, false},
      {"the temporary name is a FIFO", Setup::TempIsFifo, ReplaceStep::OpenTemp, ENXIO, false},
      {"the target is a folder", Setup::TargetIsFolder, ReplaceStep::Rename, EISDIR, true},
      {"the folder is missing", Setup::NoFolder, ReplaceStep::OpenFolder, ENOENT, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TempDir dir, outside;
    // For NoFolder only the call gets the missing folder: target and temp still lie in dir, so the
    // checks below have a file to look at.
    const fs::path folder = r.setup == Setup::NoFolder ? dir.path() / "missing" : dir.path();
    const fs::path target = dir.path() / "F", temp = dir.path() / "F.tmp";
    const fs::path outside_file = outside.write("file", "outside");
    if (r.setup == Setup::TargetIsFolder) {
      fs::create_directory(target);
    } else {
      dir.write("F", kOld);
    }
    if (r.setup == Setup::TempIsFolder) fs::create_directory(temp);
    // ELOOP is what an open that refuses links gives. Had the link been followed, the new bytes
    // would have ended up in outside_file.
    if (r.setup == Setup::TempLinksOutside) fs::create_symlink(outside_file, temp);
    if (r.setup == Setup::TempIsFifo) {
      // A FIFO without a reader fails a non-blocking open for writing with ENXIO, where a blocking
      // open would hang.
      ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0);
    }

    auto replaced = replace_file_durably(folder, "F", "F.tmp", kNew);
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error().step, r.step) << replace_step_name(replaced.error().step);
    EXPECT_EQ(replaced.error().error, r.error) << os_error_text(replaced.error().error);
    if (r.setup == Setup::TargetIsFolder) {
      EXPECT_TRUE(fs::is_directory(target));
    } else {
      // Compared inside EXPECT_TRUE, so a mismatch does not print the whole content of both.
      EXPECT_TRUE(file_bytes(target) == kOld);
    }
    EXPECT_EQ(file_bytes(outside_file), "outside");
    // When a folder stands in the way of the rename, the earlier steps have already succeeded, so
    // the temporary file is complete.
    if (r.temp_left) {
      EXPECT_TRUE(file_bytes(temp) == kNew);
    }
    if (r.setup == Setup::TempIsFolder) {
      EXPECT_TRUE(fs::is_directory(temp));
    }
  }
}

TEST(ReplaceFileDurably, ReplacesLinksAndCreatesWithTheUmask) {
  TempDir dir, outside;
  const fs::path outside_file = outside.write("file", "outside");
  fs::create_symlink(outside_file, dir.path() / "F");
  std::vector<ReplacePoint> heard;
  // The mask belongs to the whole process, so it is put back right after the call, before a failed
  // assertion can leave the test.
  const mode_t old_mask = ::umask(027);
  auto replaced = replace_file_durably(dir.path(), "F", "F.tmp", kNew, [&](ReplacePoint p) { heard.push_back(p); });
  ::umask(old_mask);
  ASSERT_TRUE(replaced.has_value());
  // A rename replaces the name F and not what it links to, which is why the outside file keeps its
  // bytes.
  EXPECT_FALSE(fs::is_symlink(dir.path() / "F"));
  EXPECT_TRUE(file_bytes(dir.path() / "F") == kNew);
  EXPECT_EQ(file_bytes(outside_file), "outside");
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"F"});
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "F").c_str(), &st), 0);
  // A file asked for with 0666 under the mask 027 gets 0640: the group loses writing and others
  // lose everything.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(heard, (std::vector<ReplacePoint>{ReplacePoint::TempOpened, ReplacePoint::HalfWritten,
                                               ReplacePoint::Written, ReplacePoint::Synced, ReplacePoint::Renamed,
                                               ReplacePoint::FolderSynced}));
}

// Runs the replacing child over FOLDER with extra arguments and environment.
test::RunResult run_child(const fs::path& folder, std::vector<std::string> extra,
                          std::map<std::string, std::optional<std::string>> env = {}) {
  std::vector<std::string> args = {folder.string(), "F", "F.tmp", std::to_string(kNew.size()), "2"};
  args.insert(args.end(), extra.begin(), extra.end());
  test::RunOptions options;
  options.env = std::move(env);
  options.timeout_seconds = 30;
  return test::run_process(ORV_REPLACE_CHILD, args, options);
}

// A child ended by a signal is reported the way a shell does it, as 128 plus the signal number, so
// 137 here.
constexpr int kKilled = 128 + SIGKILL;

TEST(ReplaceFileDurably, AKillAtAnyStepLeavesTheOldOrTheWholeNewFile) {
  struct Row {
    ReplacePoint point;
    bool renamed;  // from the rename on the file holds the new bytes
  };
  const Row rows[] = {
      {ReplacePoint::TempOpened, false}, {ReplacePoint::HalfWritten, false}, {ReplacePoint::Written, false},
      {ReplacePoint::Synced, false},     {ReplacePoint::Renamed, true},      {ReplacePoint::FolderSynced, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.point));
    TempDir dir;
    dir.write("F", kOld);
    const test::RunResult run = run_child(dir.path(), {"kill", std::to_string(static_cast<int>(r.point))});
    EXPECT_EQ(run.exit_code, kKilled) << run.out << run.err;
    // F is not touched before the rename, so a kill in the middle of writing harms only F.tmp.
    EXPECT_TRUE(file_bytes(dir.path() / "F") == (r.renamed ? kNew : kOld));
    // Nothing can clean up after SIGKILL: F.tmp stays until the rename has turned it into F.
    const std::set<std::string> left = r.renamed ? std::set<std::string>{"F"} : std::set<std::string>{"F", "F.tmp"};
    EXPECT_EQ(entries(dir.path()), left);
  }
}

TEST(ReplaceFileDurably, AFullDiskFailsTheWriteAndKeepsTheOldFile) {
  TempDir dir;
  dir.write("F", kOld);
  // The limit of 16384 bytes is far below the 256 KiB of new content, so the write breaks off
  // partway. It is a file size limit, hence EFBIG and not the ENOSPC of a disk that is really
  // full.
  const test::RunResult run = run_child(dir.path(), {"fsize", "16384"});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_EQ(run.out, "failed write " + std::to_string(EFBIG) + "\n");
  EXPECT_TRUE(file_bytes(dir.path() / "F") == kOld);
  // Unlike after a kill, the child lives on past the failed write, and F.tmp is gone again.
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"F"});
}

// The preload list for the spy: a sanitizer runtime has to come first.
std::string spy_preload() {
  // Empty when nothing has to come before the spy; otherwise the two are joined by a colon, as
  // LD_PRELOAD expects.
  const std::string first = ORV_PRELOAD_FIRST;
  return first.empty() ? std::string(ORV_FS_SPY) : first + ":" + ORV_FS_SPY;
}

// The logged calls that touch FOLDER, with runs of identical lines (a write in pieces) as one.
std::vector<std::string> calls_in(const fs::path& log, const fs::path& folder) {
  std::vector<std::string> out;
  std::istringstream lines(file_bytes(log));
  for (std::string line; std::getline(lines, line);) {
    if (line.find(folder.string()) == std::string::npos) continue;
    // Only neighbours are merged, so a write that came after the fsync would still show as a line
    // of its own.
    if (out.empty() || out.back() != line) out.push_back(line);
  }
  return out;
}

TEST(ReplaceFileDurably, SystemCallsSeenFromOutsideFlushBeforeAndAfterTheRename) {
  TempDir dir, logs;
  // The log is searched for this path as text, so links in it are resolved first; otherwise the
  // two spellings could differ and no line would match.
  const fs::path folder = fs::canonical(dir.path());
  const fs::path log = logs.path() / "calls";
  dir.write("F", kOld);
  const test::RunResult run = run_child(folder, {}, {{"LD_PRELOAD", spy_preload()}, {"ORV_FS_SPY_LOG", log.string()}});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string d = folder.string();
  // The order is the point. Flushing F.tmp first puts the content on disk before F names it, and
  // flushing the folder afterwards makes the rename itself last; without the first, a power loss
  // could leave F with incomplete content.
  EXPECT_EQ(calls_in(log, folder), (std::vector<std::string>{"open " + d, "openat " + d + "/F.tmp",
                                                             "write " + d + "/F.tmp", "fsync " + d + "/F.tmp",
                                                             "renameat " + d + "/F.tmp " + d + "/F", "fsync " + d}));
  EXPECT_TRUE(file_bytes(folder / "F") == kNew);
}

TEST(ReplaceFileDurably, SpyFailsOrKillsAtAChosenCall) {
  struct Row {
    const char* what;
    const char* variable;
    std::string value;
    int exit_code;
    std::string out;
    // A failed flush takes F.tmp away again, while a failed rename leaves it.
    std::set<std::string> left;
  };
  const Row rows[] = {
      {"a failed flush", "ORV_FS_SPY_FAIL", "fsync */F.tmp=5", 1, "failed sync 5\n", {"F"}},
      {"a failed rename", "ORV_FS_SPY_FAIL", "renameat *=28", 1, "failed rename 28\n", {"F", "F.tmp"}},
      {"a kill at the rename", "ORV_FS_SPY_KILL", "renameat *", kKilled, "", {"F", "F.tmp"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TempDir dir;
    dir.write("F", kOld);
    const test::RunResult run = run_child(dir.path(), {}, {{"LD_PRELOAD", spy_preload()}, {r.variable, r.value}});
    EXPECT_EQ(run.exit_code, r.exit_code) << run.err;
    EXPECT_EQ(run.out, r.out);
    // This holds for the kill too, which strikes before the rename has taken effect.
    EXPECT_TRUE(file_bytes(dir.path() / "F") == kOld);
    EXPECT_EQ(entries(dir.path()), r.left);
  }
}

TEST(CreateFolders, MakesTheMissingFoldersPrivate) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  // Set to 0755 on the next line, so that a call which also changed existing folders to 0700 would
  // show at the end.
  fs::create_directory(dir.path() / "old");
  ::chmod((dir.path() / "old").c_str(), 0755);
  fs::create_directory_symlink(dir.path() / "old", dir.path() / "link");
  dir.write("file", "x");
  struct Row {
    std::string path;  // below the temporary folder
    int error;
  };
  const Row rows[] = {
      {"old/a/b/c", 0}, {"old//d/./e/", 0}, {"old", 0}, {"link/f", 0}, {"file/g", ENOTDIR}, {"file", ENOTDIR},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    auto made = create_folders(dir.path().string() + "/" + r.path);
    // A regular file is refused both in the middle of the path and as its last part, with the same
    // ENOTDIR.
    if (r.error != 0) {
      ASSERT_FALSE(made.has_value());
      EXPECT_EQ(made.error(), r.error);
    } else {
      ASSERT_TRUE(made.has_value()) << os_error_text(made.error());
      EXPECT_TRUE(fs::is_directory(dir.path() / r.path));
    }
  }
  // An empty path leaves nothing to make and counts as success.
  EXPECT_TRUE(create_folders("").has_value());
  const auto mode = [&](const char* p) {
    struct stat st {};
    ::stat((dir.path() / p).c_str(), &st);
    return st.st_mode & 0777;
  };
  // The folder asked for as link/f was made through the link and is found as old/f; old//d/./e/
  // comes out as old/d/e.
  for (const char* made : {"old/a", "old/a/b", "old/a/b/c", "old/d/e", "old/f"}) EXPECT_EQ(mode(made), 0700u) << made;
  EXPECT_EQ(mode("old"), 0755u);
}

}  // namespace
}  // namespace orv::platform
