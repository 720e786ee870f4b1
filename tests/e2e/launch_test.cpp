// The launch and the code cache through the program built with the stand-in translator.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "runtime/startup/sha256.h"
#include "support/paths.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string sha256_hex(const fs::path& p) { return startup::hex_string(startup::hash_swf_bytes(read_bytes(p))); }

// The stub program copied into a folder of its own, run from another folder, with the user's
// cache folder in a third.
struct Install {
  TempDir exe_dir, cwd, user_cache;
  fs::path exe = exe_dir.path() / "orvantis";

  explicit Install(const fs::path& program = ORV_STUB_BINARY_PATH) {
    fs::copy_file(program, exe);
    fs::permissions(exe, fs::perms::owner_all);
  }
  RunResult run(const std::vector<std::string>& args, std::map<std::string, std::optional<std::string>> env = {}) {
    RunOptions o;
    o.cwd = cwd.path();
    o.env = std::move(env);
    o.env.emplace("LOCALAPPDATA", user_cache.path().string());
    o.env.emplace("SWDM_MEM_STATS", std::nullopt);
    return run_process(exe, args, o);
  }
  std::vector<fs::path> cache_files() const {
    std::vector<fs::path> files;
    for (const fs::path& dir : {exe_dir.path() / "swdm-cache", user_cache.path() / "Orvantis"}) {
      if (!fs::is_directory(dir)) continue;
      for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
    }
    return files;
  }
};

const fs::path kHello = fixture_dir() / "as3" / "hello" / "Main.swf";

bool translated(const RunResult& r) { return r.err.find("\ntranslated ") != std::string::npos; }

TEST(LaunchSearch, ProgramFolderBeatsTheWorkingFolder) {
  Install in;
  // A broken SWF in the working folder and a good one beside the program: the good one runs.
  in.cwd.write("sw-dm-steam.swf", "FWS");
  fs::copy_file(kHello, in.exe_dir.path() / "sw-dm-steam.swf");
  RunResult r = in.run({"--compile-only"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("swf    sha256 " + sha256_hex(kHello) + "\n")) << r.out;

  // Only the working folder has one.
  fs::remove(in.exe_dir.path() / "sw-dm-steam.swf");
  r = in.run({"--compile-only"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "error: not a readable SWF: Invalid SWF\n");

  // Neither.
  fs::remove(in.cwd.path() / "sw-dm-steam.swf");
  r = in.run({"--compile-only"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "error: sw-dm-steam.swf not found: put this program in the game's folder, or pass the path to the "
            "SWF\n");
}

TEST(LaunchCache, TranslateStoreHitAndRecompile) {
  Install in;
  const std::string swf = kHello.string();
  // --disasm with a pattern that matches nothing: a full launch, then nothing to list.
  RunResult first = in.run({swf, "--disasm", "zzz"});
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_TRUE(translated(first)) << first.err;
  EXPECT_TRUE(first.err.ends_with(" KiB native code)\n")) << first.err;
  const auto files = in.cache_files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].parent_path(), in.exe_dir.path() / "swdm-cache");
  const Bytes stored = read_bytes(files[0]);

  RunResult hit = in.run({swf, "--disasm", "zzz", "--module-out", "out.bin"});
  EXPECT_EQ(hit.exit_code, 0);
  EXPECT_EQ(hit.err, "");
  EXPECT_FALSE(fs::exists(in.cwd.path() / "out.bin"));

  fs::resize_file(files[0], 12);
  RunResult again = in.run({swf, "--disasm", "zzz", "--recompile"});
  EXPECT_TRUE(translated(again));
  EXPECT_EQ(read_bytes(files[0]), stored);

  // --compile-only wins over --disasm, translates even on a hit, and its module hash is the
  // hash of both files it writes.
  RunResult only = in.run({swf, "--compile-only", "--disasm", "", "--module-out", "out.bin"});
  EXPECT_EQ(only.exit_code, 0);
  EXPECT_TRUE(translated(only));
  EXPECT_EQ(only.out, "swf    sha256 " + sha256_hex(kHello) + "\nmodule sha256 " +
                          sha256_hex(in.cwd.path() / "out.bin") + "\n");
  EXPECT_EQ(sha256_hex(files[0]), sha256_hex(in.cwd.path() / "out.bin"));
  EXPECT_EQ(in.cache_files().size(), 1u);
}

TEST(LaunchCache, SecondFolderWhenTheFirstCannotBeWritten) {
  Install in;
  in.exe_dir.write("swdm-cache", "a file, not a folder");
  RunResult r = in.run({kHello.string(), "--compile-only"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(in.cache_files().size(), 1u);
  EXPECT_EQ(in.cache_files()[0].parent_path(), in.user_cache.path() / "Orvantis");
  EXPECT_EQ(in.run({kHello.string(), "--disasm", "zzz"}).err, "");

  // Neither folder: a note, and the run goes on.
  fs::remove_all(in.user_cache.path() / "Orvantis");
  in.user_cache.write("Orvantis", "");
  r = in.run({kHello.string(), "--compile-only"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(
      r.err.ends_with("note: could not write the code cache; the game will be translated again next launch\n"))
      << r.err;
}

TEST(LaunchPhases, MemoryMarksInOrderWhenAsked) {
  Install in;
  RunResult r = in.run({kHello.string(), "--compile-only"}, {{"SWDM_MEM_STATS", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  std::size_t at = 0;
  for (const char* mark : {"main", "swf parsed", "abc extracted", "module read", "module ready", "prepared"}) {
    const std::size_t found = r.err.find(std::string("[mem] ") + mark + ": rss ", at);
    ASSERT_NE(found, std::string::npos) << mark << "\n" << r.err;
    EXPECT_NE(r.err.find(" MiB\n", found), std::string::npos);
    at = found + 1;
  }
  EXPECT_EQ(in.run({kHello.string(), "--compile-only"}, {{"SWDM_MEM_STATS", "0"}}).err.find("[mem]"),
            std::string::npos);
}

TEST(Disasm, ListsTheGamesMethods) {
  Install in;
  RunResult r = in.run({kHello.string(), "--disasm", "Main::half"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("\n== Main::half (method ")) << r.out;
  EXPECT_NE(r.out.find("  ReturnValue\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("== Main::Main"), std::string::npos);
}

// The real translator behind the same launch: the module it makes is stored and read back.
TEST(LaunchCache, RealTranslatorModuleIsStoredAndReadBack) {
  Install in(orvantis_binary());
  RunResult r = in.run({kHello.string(), "--compile-only"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(in.cache_files().size(), 1u);
  EXPECT_EQ(r.out, "swf    sha256 " + sha256_hex(kHello) + "\nmodule sha256 " + sha256_hex(in.cache_files()[0]) + "\n");
  r = in.run({kHello.string(), "--disasm", "zzz"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace orv::test
