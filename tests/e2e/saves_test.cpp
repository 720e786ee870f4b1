// The saves fixture through headless runs of the built program: the File and FileStream cases,
// and what a save leaves on disk when the program is killed, a flush fails or the disk is full.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/game_output.h"
#include "support/program_install.h"
#include "support/temp_dir.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// A process ended by a signal is reported the way a shell does it, as 128 plus the signal number,
// so SIGKILL (9) gives 137.
constexpr int kKilled = 128 + SIGKILL;

// A file that can't be opened yields an empty string, the same as an empty file, so a comparison
// with "" does not prove that the file exists.
std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What writeUTF writes: a 16-bit big-endian length, then the bytes.
std::string utf(const std::string& s) {
  // The high byte goes first: "first save" has 10 characters, so its prefix is 00 0a. The two
  // bytes can only express lengths up to 65535.
  return std::string{static_cast<char>(s.size() >> 8), static_cast<char>(s.size() & 0xff)} + s;
}

const std::string kFirstSave = utf("first save");
// The fixture doubles "x" until it is at least 300000 characters long.
const std::string kSecondSave = utf("second save") + std::string(std::size_t{1} << 19, 'x');

std::string spy_preload() {
  // LD_PRELOAD takes a colon-separated list and loads it in order, so a library that has to come
  // first is put ahead of the spy.
  const std::string first = ORV_PRELOAD_FIRST;
  return first.empty() ? std::string(ORV_FS_SPY) : first + ":" + ORV_FS_SPY;
}

std::vector<std::string> lines_with(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Matches keep their output order and lose the prefix, so callers can compare the whole list
    // at once.
    if (line.starts_with(prefix)) out.push_back(line.substr(prefix.size()));
  }
  return out;
}

// GoogleTest builds a new fixture for each test, so each starts with its own install and save
// folder. Runs within one test share them, which is how a second run finds the first one's save.
// The member order matters: slot and env are initialised from saves, and saves from home.
struct SavesRun : ::testing::Test {
  Install in{orvantis_binary()};
  TempDir home;
  fs::path saves = home.path() / "Local Store";
  fs::path slot = saves / "slot.dat";
  std::map<std::string, std::optional<std::string>> env{{"SWDM_SAVE_DIR", saves.string()}};

  std::vector<std::string> args() const { return {fixture_swf("saves").string(), "--headless", "--frames", "3"}; }
  RunResult run(std::map<std::string, std::optional<std::string>> extra = {}) {
    // insert skips keys that are already present, so a value passed in extra wins over the one in
    // env.
    extra.insert(env.begin(), env.end());
    return in.run(args(), extra);
  }
  std::vector<std::string> slot_lines(const RunResult& r) {
    std::vector<std::string> out;
    // Keeps just the lines about the save slot. The other cases also run on every launch, but over
    // files left by the previous run, so the tests that launch twice don't compare them.
    for (const std::string& line : lines_with(game_err(r), "[trace] ")) {
      if (line.starts_with("SLOT") || line.ends_with("[slot_open]") || line.ends_with("[slot_close]") ||
          line.ends_with("[slot_retry]")) {
        out.push_back(line);
      }
    }
    return out;
  }
};

TEST_F(SavesRun, FixtureCases) {
  const RunResult r = run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> expected = {
      "CASE ok utf_int: hello -42 0",
      "CASE 3003 Error #3003: File or directory does not exist. [read_missing]",
      "CASE ok after_missing: 11",
      "CASE ok write_empty: 0",
      "CASE ok update_missing: 1",
      "CASE ok append: abcd",
      "CASE 2008 Error #2008: Parameter fileMode must be one of the accepted values. [upper_case_mode]",
      "CASE ok truncate: 11 2",
      "CASE ok open_async: false",
      "CASE 3002 Error #3002: File or directory exists. [copy_onto]",
      "CASE ok copy_new: undefined",
      "CASE ok copy_over: undefined",
      "CASE 3002 Error #3002: File or directory exists. [move_onto]",
      "CASE ok move_over: false",
      "CASE ok listing: B,a",
      "CASE 3003 Error #3003: File or directory does not exist. [listing_missing]",
      "CASE ok listing_empty: 0",
      "CASE 3013 Error #3013: Is a directory (os error 21) [close_onto_folder]",
      "CASE ok temporary_left: true",
      "CASE ok close_again: 4",
      "CASE 3001 Error #3001: Not a directory (os error 20) [folder_under_file]",
      "SLOT read nothing",
      "SLOT saved",
  };
  EXPECT_EQ(lines_with(game_err(r), "[trace] "), expected);
  EXPECT_EQ(lines_with(r.err, "[runtime] not implemented: "), std::vector<std::string>{"FileStream.openAsync"});

  // The -42 in rw.dat is a 32-bit big-endian two's complement number: 256 - 42 = 214 = 0xd6, after
  // three ff bytes.
  const std::map<std::string, std::string> files = {
      {"rw.dat", utf("hello") + std::string("\xff\xff\xff\xd6", 4)},
      {"full.dat", ""},
      {"upd.dat", "u"},
      {"app.dat", "abcd"},
      {"a.txt", "A"},
      {"b.txt", "M"},
      {"c.txt", "A"},
      {"list/a", ""},
      {"list/B", ""},
      {"blocked.dat", "data"},
      {"slot.dat", kFirstSave},
  };
  std::size_t entries = 0;
  // The count catches both leftover temporaries and missing files; the content check below can't
  // see a missing file whose expected content is empty.
  for (const auto& e : fs::recursive_directory_iterator(saves)) entries += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, files.size());
  for (const auto& [name, bytes] : files) EXPECT_EQ(file_text(saves / name), bytes) << name;
}

TEST_F(SavesRun, AKillAtTheRenameLeavesTheOldSaveWhole) {
  ASSERT_EQ(run().exit_code, 0);
  ASSERT_EQ(file_text(slot), kFirstSave);
  // The kill comes at the rename from the temporary name, when the new data is fully written but
  // slot.dat still holds the old save.
  const RunResult killed = run({{"LD_PRELOAD", spy_preload()}, {"ORV_FS_SPY_KILL", "renameat */slot.swdm-tmp *"}});
  EXPECT_EQ(killed.exit_code, kKilled) << killed.err;
  EXPECT_EQ(file_text(slot), kFirstSave);
  // Comparing inside EXPECT_TRUE keeps a failure from printing half a megabyte of text.
  EXPECT_TRUE(file_text(saves / "slot.swdm-tmp") == kSecondSave);

  // The temporary left by the killed run must neither be read as the save nor block the next one.
  const RunResult again = run();
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(slot_lines(again), (std::vector<std::string>{"SLOT read first save", "SLOT saved"}));
  EXPECT_TRUE(file_text(slot) == kSecondSave);
}

TEST_F(SavesRun, AFailedFlushKeepsTheSaveAndTheRetrySucceeds) {
  ASSERT_EQ(run().exit_code, 0);
  // The spy makes fsync on the temporary fail with errno 5 (EIO), which is the number the close
  // error carries.
  const RunResult r = run({{"LD_PRELOAD", spy_preload()}, {"ORV_FS_SPY_FAIL", "fsync */slot.swdm-tmp=5"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(slot_lines(r), (std::vector<std::string>{
                               "SLOT read first save",
                               "CASE 3013 Error #3013: Input/output error (os error 5) [slot_close]",
                               "SLOT retry saved",
                           }));
  EXPECT_TRUE(file_text(slot) == kSecondSave);
}

TEST_F(SavesRun, AFileSizeLimitKeepsTheSave) {
  ASSERT_EQ(run().exit_code, 0);  // also fills the code cache, which the limited run must not write
  RunOptions o;
  o.cwd = in.cwd.path();
  o.env = env;
  o.env.emplace("LOCALAPPDATA", in.user_cache.path().string());
  // The limit counts 512-byte blocks, so 256 of them are 131072 bytes: enough for the 12-byte
  // first save, too little for the second with its 524288 x's. Ignoring XFSZ survives exec and
  // turns the fatal signal into a failed write with errno 27 (EFBIG). The program path becomes $0
  // and its arguments $@.
  std::vector<std::string> wrapped = {"-c", "ulimit -f 256 && trap '' XFSZ && exec \"$0\" \"$@\"", in.exe.string()};
  for (const std::string& a : args()) wrapped.push_back(a);
  const RunResult r = run_process("/bin/sh", wrapped, o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The limit holds for the life of the process, so the retry fails too, unlike after the single
  // failed flush.
  EXPECT_EQ(slot_lines(r), (std::vector<std::string>{
                               "SLOT read first save",
                               "CASE 3013 Error #3013: File too large (os error 27) [slot_close]",
                               "CASE 3013 Error #3013: File too large (os error 27) [slot_retry]",
                           }));
  EXPECT_EQ(file_text(slot), kFirstSave);
}

TEST_F(SavesRun, UpdateOfAFifoFailsAtOnce) {
  ASSERT_EQ(run().exit_code, 0);
  // mkfifo fails if the path exists, so the save from the first run has to go first.
  fs::remove(slot);
  ASSERT_EQ(::mkfifo(slot.c_str(), 0600), 0);
  // A plain blocking open of a FIFO for reading waits for a writer, and none ever comes here, so
  // the run can only finish if the program avoids that wait.
  const RunResult r = run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(slot_lines(r),
            std::vector<std::string>{"CASE 3003 Error #3003: File or directory does not exist. [slot_open]"});
  EXPECT_TRUE(fs::is_fifo(slot));
}

}  // namespace
}  // namespace orv::test
