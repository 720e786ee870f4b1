// The launch and the code cache through the program built with the stand-in translator.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "abi/module_format.h"
#include "runtime/startup/module_file.h"
#include "runtime/startup/sha256.h"
#include "support/paths.h"
#include "support/program_install.h"
#include "support/subprocess.h"
#include "support/swf_writer.h"
#include "support/temp_dir.h"
#include "swf/swf_file.h"
#include "swf/tag.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Binary mode and stream buffer iterators keep each byte as it is, whitespace and line ends
// included. A file that cannot be opened gives an empty vector, not an error.
Bytes read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string sha256_hex(const fs::path& p) { return startup::hex_string(startup::hash_swf_bytes(read_bytes(p))); }

// The stub program by default: launch behaviour without the real translator's cost.
struct Install : test::Install {
  // Within this namespace the name hides test::Install, so a plain "Install in;" gets the stub. A
  // test that needs real native code has to pass orvantis_binary().
  explicit Install(const fs::path& program = ORV_STUB_BINARY_PATH) : test::Install(program) {}
};

const fs::path kHello = fixture_dir() / "as3" / "hello" / "Main.swf";

// The newline ties the word to the start of a line. Without it, the cache note's "will be
// translated again" would count as a translation. It also means that a report on the very first
// line of stderr is not found.
bool translated(const RunResult& r) { return r.err.find("\ntranslated ") != std::string::npos; }

TEST(LaunchSearch, ProgramFolderBeatsTheWorkingFolder) {
  Install in;
  // A broken SWF in the working folder and a good one beside the program: the good one runs.
  in.cwd.write("sw-dm-steam.swf", "FWS");
  fs::copy_file(kHello, in.exe_dir.path() / "sw-dm-steam.swf");
  // No path is passed, so the program has to search for the SWF. The printed hash tells which file
  // it took, as the one in the working folder is just the three bytes "FWS".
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
  // Kept for the comparison after --recompile, which holds only if translating the same SWF twice
  // gives the same bytes.
  const Bytes stored = read_bytes(files[0]);

  // A hit is silent, so an empty stderr proves that nothing was translated. No module is written
  // to --module-out either, which is why out.bin must be missing here and can be used again below.
  RunResult hit = in.run({swf, "--disasm", "zzz", "--module-out", "out.bin"});
  EXPECT_EQ(hit.exit_code, 0);
  EXPECT_EQ(hit.err, "");
  EXPECT_FALSE(fs::exists(in.cwd.path() / "out.bin"));

  // Cutting the stored file to 12 bytes makes the next check meaningful: the old contents can be
  // back only if --recompile wrote the file again.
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
  // Still one file after three translations, so a new translation of the same SWF replaces its
  // cache entry instead of adding another.
  EXPECT_EQ(in.cache_files().size(), 1u);
}

TEST(LaunchCache, SecondFolderWhenTheFirstCannotBeWritten) {
  Install in;
  // A plain file with the cache folder's name stops the folder from being created, which forces
  // the fallback without changing permissions.
  in.exe_dir.write("swdm-cache", "a file, not a folder");
  RunResult r = in.run({kHello.string(), "--compile-only"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(in.cache_files().size(), 1u);
  EXPECT_EQ(in.cache_files()[0].parent_path(), in.user_cache.path() / "Orvantis");
  // Empty stderr means a hit, so the second folder is also read on launch, not just written.
  EXPECT_EQ(in.run({kHello.string(), "--disasm", "zzz"}).err, "");

  // Neither folder: a note, and the run goes on.
  fs::remove_all(in.user_cache.path() / "Orvantis");
  // The same trick for the second folder. The old folder has to be removed first, or the write
  // would meet a directory of that name.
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
  // Each search starts just past the mark found before, so marks in the wrong order fail. The
  // ASSERT in the loop must stop the test on a miss: npos + 1 wraps to 0, and the next search
  // would start from the beginning again.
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
  // The constructor is missing from the listing, so the pattern really selects methods and does
  // not just put the match first.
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

// A cached module that cannot be this ABC's translation, though it carries its hash: deleted and
// translated again, and the game runs.
TEST(LaunchCache, ModuleThatDoesNotFitTheAbcIsTranslatedAgain) {
  Install in(orvantis_binary());
  ASSERT_EQ(in.run({kHello.string(), "--compile-only"}).exit_code, 0);
  ASSERT_EQ(in.cache_files().size(), 1u);
  const fs::path file = in.cache_files()[0];
  auto stored = startup::module_from_bytes(read_bytes(file));
  ASSERT_TRUE(stored) << stored.error();
  // Writes a module over the cache entry through the normal serializer, so the file is well formed
  // and its contents, not broken bytes, are what must be refused. The temporary stream closes at
  // the end of the statement, before the program reads the file.
  const auto put = [&](const abi::NativeModule& m) {
    const Bytes bytes = startup::module_to_bytes(m);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  // Two misfits that share the right ABC hash. The first has no method table at all. The second
  // has tables as long as the real module's, with every method marked as having no code, and both
  // counts set to kMaxModuleSites.
  abi::NativeModule no_methods;
  no_methods.abc_hash = stored->abc_hash;
  abi::NativeModule huge_counts = no_methods;
  huge_counts.method_offsets.assign(stored->method_offsets.size(), abi::kNoMethodCode);
  huge_counts.class_layout_hashes = stored->class_layout_hashes;
  huge_counts.site_count = huge_counts.find_cache_count = abi::kMaxModuleSites;
  for (const abi::NativeModule& damaged : {no_methods, huge_counts}) {
    put(damaged);
    const RunResult r = in.run({kHello.string(), "--headless", "--frames", "0"},
                               {{"SWDM_SAVE_DIR", std::nullopt}, {"TMPDIR", in.cwd.path().string()}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(translated(r)) << r.err;
    EXPECT_NE(r.err.find("[trace] hello from Main\n"), std::string::npos) << r.err;
    // The good module is back on disk byte for byte, so the next damaged one again replaces a
    // sound entry.
    EXPECT_EQ(read_bytes(file), startup::module_to_bytes(*stored));
  }
}

// The marks of a whole launch and boot, in order; "entry script run" only once the document
// class is found.
TEST(LaunchPhases, BootMarksFollowTheLaunchMarks) {
  Install in(orvantis_binary());
  const auto marks_of = [](const std::string& err) {
    std::vector<std::string> marks;
    for (std::size_t at = err.find("[mem] "); at != std::string::npos; at = err.find("[mem] ", at + 1)) {
      // A mark's name lies between "[mem] ", six characters long, and ": rss ". A line starting
      // "[mem] swf parsed: rss " gives "swf parsed".
      const std::size_t colon = err.find(": rss ", at);
      if (colon == std::string::npos) break;
      marks.push_back(err.substr(at + 6, colon - at - 6));
    }
    return marks;
  };
  const std::map<std::string, std::optional<std::string>> env = {
      {"SWDM_MEM_STATS", "1"}, {"SWDM_SAVE_DIR", std::nullopt}, {"TMPDIR", in.cwd.path().string()}};
  const RunResult r = in.run({kHello.string(), "--headless", "--frames", "0"}, env);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> launch = {"main", "swf parsed", "abc extracted", "module read", "module ready",
                                           "prepared"};
  const std::vector<std::string> boot = {"boot", "builtins", "swf loaded", "code mapped", "abc loaded",
                                         "entry script run", "document constructed"};
  // Marks of other steps may come between the launch's and the boot's.
  const auto in_order = [](const std::vector<std::string>& marks, const std::vector<std::string>& wanted) {
    auto at = marks.begin();
    for (const std::string& w : wanted) {
      at = std::find(at, marks.end(), w);
      if (at == marks.end()) return false;
      ++at;
    }
    return true;
  };
  std::vector<std::string> all = launch;
  all.insert(all.end(), boot.begin(), boot.end());
  const std::vector<std::string> marks = marks_of(r.err);
  EXPECT_TRUE(in_order(marks, all)) << r.err;
  // The boot's own marks follow each other.
  const auto boot_at = std::find(marks.begin(), marks.end(), "boot");
  // Guards the range built on the next line. If "boot" is missing, boot_at is the end and the
  // distance is 0, less than the seven marks needed, so the test stops before reading past the
  // vector.
  ASSERT_GE(marks.end() - boot_at, static_cast<std::ptrdiff_t>(boot.size())) << r.err;
  EXPECT_EQ(std::vector<std::string>(boot_at, boot_at + static_cast<std::ptrdiff_t>(boot.size())), boot) << r.err;

  // The same game naming a document class it does not have.
  std::vector<std::uint8_t> swf = read_bytes(kHello);
  const auto file = swf::read_swf(swf);
  ASSERT_TRUE(file) << file.error().message;
  SwfWriter w;
  w.version = file->header.version;
  w.frame_rate = file->header.frame_rate;
  w.frame_count = file->header.frame_count;
  // Copies the game tag by tag and swaps only the symbol class table, where id 0 names the
  // document class. The end tag is left out here and written once after the loop, since it must
  // close the file.
  for (const swf::Tag& t : file->tags) {
    if (t.code == swf::tag_code::symbol_class) {
      w.tag(t.code, symbol_class_data({{0, "Nope"}}));
    } else if (t.code != swf::tag_code::end) {
      w.tag(t.code, file->tag_data(t));
    }
  }
  w.tag(swf::tag_code::end, {});
  const Bytes nope = w.bytes(SwfContainer::fws);
  const fs::path nope_swf = in.cwd.write("Nope.swf", std::string(nope.begin(), nope.end()));
  const RunResult failed = in.run({nope_swf.string(), "--headless", "--frames", "0"}, env);
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_TRUE(failed.err.ends_with("error: document class Nope not found\n")) << failed.err;
  const std::vector<std::string> failed_marks = marks_of(failed.err);
  // Dropping the last two of the 13 marks leaves "abc loaded" as the final one wanted. "entry
  // script run" and "document constructed" must not appear once the class lookup has failed.
  EXPECT_TRUE(in_order(failed_marks, std::vector<std::string>(all.begin(), all.end() - 2))) << failed.err;
  EXPECT_EQ(failed_marks.back(), "abc loaded") << failed.err;
}

}  // namespace
}  // namespace orv::test
