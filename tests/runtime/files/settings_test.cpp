/*
 * Checks which lines and values of the settings file orvantis are taken, refused or warned about,
 * what a save writes back, and how a second file, window, keeps the window size. The fixture
 * points SWDM_SAVE_DIR at a folder inside a temporary one, and both files are expected beside that
 * folder. Loads start from fixed values, and the resulting values and captured stderr text are
 * compared whole. The Settings outlive a test, so the fixture puts the start values back
 * afterwards.
 */
#include "runtime/files/settings.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "runtime/files/start_settings.h"
#include "runtime/files/window_size.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace orv::files {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

// Binary mode keeps line ends as written. A file that cannot be opened reads as an empty string,
// so a comparison with expected text still fails.
std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Clears what an earlier row loaded. The literals have to agree with a default SettingsValues,
// which the rows for a missing and an empty file compare against.
void reset_to_start_values() {
  Settings& s = settings();
  s.vsync = true;
  s.max_fps = 0;
  s.lanczos = true;
  s.sharp_trees = false;
}

// The braces fill SettingsValues by position, so this order has to follow its fields.
SettingsValues current() {
  const Settings& s = settings();
  return {s.vsync, s.max_fps, s.lanczos, s.sharp_trees};
}

// A save folder of its own, "Local Store" in a temporary folder, with no overrides set.
struct SettingsFolder : ::testing::Test {
  // Declared first because save and file are initialised from its path, and members are
  // initialised in this order.
  test::TempDir dir;
  ScopedEnv save{"SWDM_SAVE_DIR", (dir.path() / "Local Store").string()};
  ScopedEnv lanczos{"SWDM_LANCZOS", std::nullopt};
  ScopedEnv sharp{"SWDM_SHARP_TREES", std::nullopt};
  fs::path file = dir.path() / "orvantis";

  // The values a test loads stay out of the tests after it.
  void TearDown() override { testing::restore_start_settings(); }

  // What load_settings prints.
  std::string load() {
    reset_to_start_values();
    ::testing::internal::CaptureStderr();
    load_settings();
    return ::testing::internal::GetCapturedStderr();
  }
  std::string warning(const std::string& reason) const {
    return "[settings] ignoring what cannot be read in " + file.string() + ": " + reason + "\n";
  }
};

std::string saved_lines(const SettingsValues& v) {
  return "vsync=" + std::to_string(v.vsync) + "\nmax_fps=" + std::to_string(v.max_fps) +
         "\nlanczos=" + std::to_string(v.lanczos) + "\nsharp_trees=" + std::to_string(v.sharp_trees) + "\n";
}

TEST_F(SettingsFolder, LoadedValuesWarningsAndTheLinesSavedBack) {
  enum class Kind { Missing, Text, Fifo, Folder };
  const std::string not_listed = " is not one of 0, 30, 45, 60, 90, 120, 144, 165, 240";
  struct Row {
    const char* what;
    Kind kind;
    std::string text;
    SettingsValues values;
    std::string reason;  // of the warning, none when empty
  };
  const SettingsValues start;
  const Row rows[] = {
      {"missing", Kind::Missing, "", start, ""},
      {"empty", Kind::Text, "", start, ""},
      {"CR LF", Kind::Text, "vsync=0\r\nmax_fps=60\r\nlanczos=0\r\nsharp_trees=1\r\n", {false, 60, false, true}, ""},
      {"no last line feed", Kind::Text, "\n\nsharp_trees=1", {true, 0, true, true}, ""},
      {"vsync=false", Kind::Text, "vsync=false\n", start, "line 1: vsync=false is neither 0 nor 1"},
      {"spaced 0", Kind::Text, " vsync = 0 \n", {false, 0, true, false}, ""},
      {"00", Kind::Text, "lanczos=00\n", start, "line 1: lanczos=00 is neither 0 nor 1"},
      {"max_fps 144", Kind::Text, "max_fps=144\n", {true, 144, true, false}, ""},
      {"max_fps 75", Kind::Text, "max_fps=75\n", start, "line 1: max_fps=75" + not_listed},
      {"max_fps -30", Kind::Text, "max_fps=-30\n", start, "line 1: max_fps=-30" + not_listed},
      {"max_fps empty", Kind::Text, "max_fps=\n", start, "line 1: max_fps=" + not_listed},
      {"max_fps +60", Kind::Text, "max_fps=+60\n", {true, 60, true, false}, ""},
      {"max_fps 2^32", Kind::Text, "max_fps=4294967296\n", start, "line 1: max_fps=4294967296" + not_listed},
      {"a duplicate key", Kind::Text, "max_fps=30\nmax_fps=45\n", {true, 45, true, false}, ""},
      {"an unknown key", Kind::Text, "volume=3\nvsync=0\n", {false, 0, true, false}, ""},
      {"garbage on line 2", Kind::Text, "vsync=0\ngarbage\nlanczos=0\n", {false, 0, false, false}, "line 2 has no ="},
      {"the first fault", Kind::Text, "vsync=2\nmax_fps=7\n", start, "line 1: vsync=2 is neither 0 nor 1"},
      {"not UTF-8", Kind::Text, "vsync=0\n\xff\n", start, "not UTF-8 text"},
      {"too large", Kind::Text, "vsync=0\n" + std::string(65536, '\n'), start, "larger than 65536 bytes"},
      {"a FIFO", Kind::Fifo, "", start, "not a regular file"},
      {"a folder", Kind::Folder, "", start, "not a regular file"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::error_code ec;
    fs::remove_all(file, ec);
    if (r.kind == Kind::Text) dir.write("orvantis", r.text);
    if (r.kind == Kind::Fifo) {
      // Nothing writes to this FIFO, so a load that opened it for ordinary reading would block the
      // test.
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    }
    if (r.kind == Kind::Folder) fs::create_directory(file);
    EXPECT_EQ(load(), r.reason.empty() ? "" : warning(r.reason));
    EXPECT_EQ(current(), r.values);
    // The saved text has all four keys in a fixed order whatever the file held, so the unknown
    // volume line is gone.
    if (r.kind == Kind::Text || r.kind == Kind::Missing) {
      ASSERT_TRUE(save_settings());
      EXPECT_EQ(file_text(file), saved_lines(r.values));
    }
  }
}

TEST_F(SettingsFolder, SwitchesOverrideTheFileAndAreSaved) {
  // The file and the start values say the opposite of both switches, so the values below have to
  // come from the environment; the save then writes them over the file's own.
  dir.write("orvantis", "lanczos=1\nsharp_trees=0\n");
  ScopedEnv trees("SWDM_SHARP_TREES", "1");
  ScopedEnv lanczos_off("SWDM_LANCZOS", "0");
  EXPECT_EQ(load(), "");
  EXPECT_EQ(current(), (SettingsValues{true, 0, false, true}));
  ASSERT_TRUE(save_settings());
  EXPECT_EQ(file_text(file), "vsync=1\nmax_fps=0\nlanczos=0\nsharp_trees=1\n");
}

TEST_F(SettingsFolder, SavingCreatesTheFolderAndReportsAFailure) {
  {
    ScopedEnv deeper("SWDM_SAVE_DIR", (dir.path() / "new/deeper/Local Store").string());
    reset_to_start_values();
    ASSERT_TRUE(save_settings());
    EXPECT_EQ(file_text(dir.path() / "new/deeper/orvantis"), "vsync=1\nmax_fps=0\nlanczos=1\nsharp_trees=0\n");
    // The mask drops set-id and sticky bits, leaving mode 0700: only the owner may enter the new
    // folder.
    EXPECT_EQ(fs::status(dir.path() / "new").permissions() & fs::perms::all, fs::perms::owner_all);
  }
  // A plain file where a folder is needed makes the save fail, and the 90 set in memory must
  // outlast that failure.
  dir.write("file", "x");
  ScopedEnv blocked("SWDM_SAVE_DIR", (dir.path() / "file/Local Store").string());
  Settings& s = settings();
  s.max_fps = 90;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(save_settings());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "could not save " + (dir.path() / "file/orvantis").string() + ": Not a directory (os error 20)\n");
  EXPECT_EQ(s.max_fps, 90u);
  EXPECT_EQ(file_text(dir.path() / "file"), "x");
}

TEST_F(SettingsFolder, NeverReplacesTheProgramItself) {
  // As when an empty save folder is used from the program's own folder.
  fs::create_symlink(fs::read_symlink("/proc/self/exe"), file);
  ::testing::internal::CaptureStderr();
  // Linux refuses to open a running program for writing, hence the busy error. The link must also
  // still be a link, which a rename over the path would have ended.
  EXPECT_FALSE(save_settings());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "could not save " + file.string() + ": Text file busy (os error 26)\n");
  EXPECT_TRUE(fs::is_symlink(file));
}

TEST_F(SettingsFolder, WindowSizeFile) {
  struct Row {
    std::optional<std::string> text;  // none: no file
    std::optional<WindowSize> size;
  };
  // Blanks around the text and a plus sign are accepted; blanks inside it and a minus sign are
  // not. 64x64 passes, and 50x900 shows that one bad side is enough to refuse a size.
  const Row rows[] = {
      {"2560x1440", WindowSize{2560, 1440}}, {"50x900", std::nullopt},        {"20000x900", std::nullopt},
      {"1280", std::nullopt},                {"x720", std::nullopt},          {" 1280x720 \n", WindowSize{1280, 720}},
      {"+1280x720", WindowSize{1280, 720}},  {"64x64", WindowSize{64, 64}},   {"16384x16385", std::nullopt},
      {"1280x-720", std::nullopt},           {"1280 x 720", std::nullopt},    {std::nullopt, std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text.value_or("<no file>"));
    std::error_code ec;
    fs::remove(dir.path() / "window", ec);
    if (r.text) dir.write("window", *r.text);
    EXPECT_EQ(read_window_size(std::nullopt), r.size);
  }
  dir.write("window", "2560x1440\n");
  // A size passed in wins over the file and is not held to the file's limits: 100x50 comes back
  // although the rows above refuse a side of 50.
  EXPECT_EQ(read_window_size(WindowSize{100, 50}), (WindowSize{100, 50}));

  fs::remove(dir.path() / "window");
  write_window_size(63, 900);
  EXPECT_FALSE(fs::exists(dir.path() / "window"));
  write_window_size(1632, 918);
  EXPECT_EQ(file_text(dir.path() / "window"), "1632x918\n");
  EXPECT_EQ(read_window_size(std::nullopt), (WindowSize{1632, 918}));
}

}  // namespace
}  // namespace orv::files
