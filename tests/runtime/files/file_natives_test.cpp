/*
 * Drives the script classes File and FileStream through the built-ins harness against real
 * temporary folders, and checks each outcome both by what the script sees and by what lies on
 * disk. The fixture names a fresh "Local Store" as the save folder through SWDM_SAVE_DIR. Written
 * text stays in the stream until close, which puts it in a temporary file beside the target before
 * the target takes it over. Paths leading out of the save folder are refused, while the
 * application folder can be read but not changed.
 */
#include "runtime/files/file_natives.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "runtime/builtins/harness.h"
#include "runtime/builtins/installer.h"
#include "runtime/files/file_roots.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/player.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/strings.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace orv::files {
namespace {

namespace fs = std::filesystem;
using builtins::testing::call;
using builtins::testing::class_named;
using builtins::testing::class_object;
using builtins::testing::construct;
using builtins::testing::get;
using builtins::testing::gives_text;
using builtins::testing::str;
using builtins::testing::text;
using builtins::testing::throws_error;
using object::ErrorKind;

constexpr const char* kFile = "flash.filesystem::File";
constexpr const char* kStream = "flash.filesystem::FileStream";

// Reads the bytes straight from disk, past the code under test. A file that cannot be opened also
// gives empty text, so a match with "" does not by itself show that the file exists.
std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The order of the fields matters, since each is built from the one before: saves from home, and
// the environment variable from saves.
class FileNativesTest : public ::testing::Test {
 protected:
  test::TempDir home;
  fs::path saves = home.path() / "Local Store";
  test::ScopedEnv save_dir{"SWDM_SAVE_DIR", saves.string()};

  // The save folder is made here because tests also put files in it with std::ofstream, which
  // creates no folders.
  void SetUp() override {
    builtins::testing::reset_and_install();
    flash::install_player_hooks();
    install_file_hooks();
    fs::create_directories(saves);
  }
  // A test that stops early can leave a script exception pending, so it is taken first. The hooks
  // are global and would outlast the fixture, so they are emptied for the next test.
  void TearDown() override {
    if (object::exception_pending()) object::take_exception();
    flash::flash_hooks() = {};
    memory::collect_hooks().cut_frame_clips = nullptr;
    builtins::testing::detach_builtin_hooks();
  }

  // No value means a constructor call without arguments, which is a different case from passing
  // empty text.
  Value file(std::optional<std::string_view> path) {
    const NativeResult r = path ? construct(kFile, {str(*path)}) : construct(kFile);
    EXPECT_FALSE(r.threw);
    return r.value;
  }
  // An empty rel names the save folder itself.
  Value stored(std::string_view rel) { return file("app-storage:/" + std::string(rel)); }
  Value stream() {
    const NativeResult r = construct(kStream);
    EXPECT_FALSE(r.threw);
    return r.value;
  }
  std::string native_path(Value f) { return text(get(f, "nativePath").value); }
  // Opens a stream on F in MODE, writes TEXT with writeUTFBytes and closes it.
  NativeResult save(Value f, std::string_view bytes, const char* mode = "write") {
    const Value s = stream();
    // The first failing result is returned as it is, so a caller can hand save() straight to
    // throws_error. The stream is then left unclosed.
    if (NativeResult r = call(s, "open", {f, str(mode)}); r.threw) return r;
    if (NativeResult r = call(s, "writeUTFBytes", {str(bytes)}); r.threw) return r;
    return call(s, "close");
  }
  // The file's bytes through a "read" stream.
  NativeResult load(Value f) {
    const Value s = stream();
    if (NativeResult r = call(s, "open", {f, str("read")}); r.threw) return r;
    // Nothing has been read yet, so the bytes available are the whole file.
    const NativeResult length = get(s, "bytesAvailable");
    return call(s, "readUTFBytes", {length.value});
  }
};

TEST_F(FileNativesTest, ConstructorPaths) {
  const std::string s = saves.string();
  const std::string app = application_dir();
  struct Row {
    std::optional<std::string_view> text;
    std::string path;
  };
  // A scheme is replaced by its folder just when a slash follows it: "app-storage:/saves/one.dat"
  // becomes the save folder plus "/saves/one.dat", and two more slashes change nothing. Without
  // the slash, "app-storage:saves" stays as plain relative text.
  const Row rows[] = {
      {"app-storage:/saves/one.dat", s + "/saves/one.dat"},
      {"app-storage:///saves/one.dat", s + "/saves/one.dat"},
      {"app-storage:saves", "app-storage:saves"},
      {"app:saves", "app:saves"},
      {"app:/data/x", app + "/data/x"},
      {"file:///tmp/a", "/tmp/a"},
      {"", ""},
      {std::nullopt, ""},
  };
  for (const Row& r : rows) EXPECT_EQ(native_path(file(r.text)), r.path) << r.text.value_or("(none)");
  // An explicit null or undefined counts as no path and must not turn into the text "null" or
  // "undefined".
  EXPECT_EQ(native_path(construct(kFile, {abi::kNull}).value), "");
  EXPECT_EQ(native_path(construct(kFile, {abi::kUndefined}).value), "");
}

TEST_F(FileNativesTest, PathPartsAndResolvePath) {
  struct Resolve {
    const char* base;
    const char* arg;
    const char* path;
  };
  // The parts of arg are applied to base in turn: "/x/y" with "../a/./b//c" loses y, then gains a,
  // b and c, while "." and the empty part add nothing. At the root ".." has no effect, a backslash
  // separates like a slash, and a relative path can shrink to nothing.
  const Resolve resolves[] = {
      {"/x/y", "../a/./b//c", "/x/a/b/c"},
      {"/", "..", "/"},
      {"/x", "a\\b", "/x/a/b"},
      {"a", "..", ""},
  };
  for (const Resolve& r : resolves) {
    EXPECT_EQ(native_path(call(file(r.base), "resolvePath", {str(r.arg)}).value), r.path) << r.base << " " << r.arg;
  }
  struct Parts {
    const char* path;
    const char* name;
    const char* extension;  // "null" for none
    const char* parent;     // "null" for none
  };
  // The extension is what follows the last dot, so "name." has an empty one, but a dot that starts
  // the name does not count and ".hidden" has none. A closing slash is ignored. The parent of ".."
  // is an empty path, whereas "/" and "" have no parent at all.
  const Parts parts[] = {
      {"/d/archive.tar.gz", "archive.tar.gz", "gz", "/d"},
      {"/d/.hidden", ".hidden", "null", "/d"},
      {"/d/name.", "name.", "", "/d"},
      {"/a/b/", "b", "null", "/a"},
      {"/", "", "null", "null"},
      {"", "", "null", "null"},
      {"..", "", "null", ""},
  };
  for (const Parts& p : parts) {
    SCOPED_TRACE(p.path);
    const Value f = file(p.path);
    EXPECT_TRUE(gives_text(get(f, "name"), p.name));
    EXPECT_TRUE(gives_text(get(f, "extension"), p.extension));
    const NativeResult parent = get(f, "parent");
    ASSERT_FALSE(parent.threw);
    // A parent that is an object is compared by its path and a null one by its text, which is why
    // "null" in the table can stand for no parent.
    EXPECT_EQ(abi::is_object(parent.value) ? native_path(parent.value) : text(parent.value), p.parent);
  }
  EXPECT_TRUE(gives_text(get(file("/a/b.dat"), "url"), "file:///a/b.dat"));
  EXPECT_TRUE(gives_text(call(file("/a"), "toString"), "[object File]"));
  EXPECT_TRUE(gives_text(get(class_object(kFile), "separator"), "/"));
  // The native is called directly with a stream as its receiver, to show that it checks the
  // receiver itself. Likewise open takes a File and does not convert a string to one.
  EXPECT_TRUE(throws_error(file_url(stream(), nullptr, 0), ErrorKind::kType, "Error #1034: not a File."));
  EXPECT_TRUE(throws_error(call(stream(), "open", {str("x"), str("read")}), ErrorKind::kType,
                           "Error #1034: not a File."));
}

TEST_F(FileNativesTest, TemporaryNames) {
  // What follows the last dot is replaced, so "archive.tar.gz" gives "archive.tar.swdm-tmp". With
  // no dot, or just a leading one, the ending is added. A name that already has the ending gets a
  // second one, so the temporary file cannot be the target itself.
  const std::pair<const char*, const char*> rows[] = {
      {"slot.dat", "slot.swdm-tmp"},     {"archive.tar.gz", "archive.tar.swdm-tmp"},
      {"slot", "slot.swdm-tmp"},         {".hidden", ".hidden.swdm-tmp"},
      {"name.", "name.swdm-tmp"},        {"slot.swdm-tmp", "slot.swdm-tmp.swdm-tmp"},
  };
  for (const auto& [name, temp] : rows) EXPECT_EQ(temporary_name(name), temp) << name;
}

TEST_F(FileNativesTest, StreamModes) {
  const Value slot = stored("slot.dat");
  // "undefined" is what close returns, so this one check covers the opening, the writing and the
  // closing.
  ASSERT_TRUE(gives_text(save(slot, "first"), "undefined"));
  EXPECT_EQ(file_text(saves / "slot.dat"), "first");
  EXPECT_TRUE(gives_text(load(slot), "first"));
  ASSERT_TRUE(gives_text(save(slot, "+more", "append"), "undefined"));
  EXPECT_EQ(file_text(saves / "slot.dat"), "first+more");
  // Update keeps the old content and writes from its start: "F" over "first+more" changes one
  // byte.
  ASSERT_TRUE(gives_text(save(slot, "F", "update"), "undefined"));
  EXPECT_EQ(file_text(saves / "slot.dat"), "First+more");
  // Update also accepts a file that does not exist yet, and the folders deep and er are made on
  // the way.
  ASSERT_TRUE(gives_text(save(stored("deep/er/new.dat"), "n", "update"), "undefined"));
  EXPECT_EQ(file_text(saves / "deep/er/new.dat"), "n");
  ASSERT_TRUE(gives_text(save(slot, ""), "undefined"));
  EXPECT_EQ(file_text(saves / "slot.dat"), "");

  // A stream keeps what it holds when an opening fails.
  const Value s = stream();
  // This file holds the single byte "n". After the two failed openings below, one byte must still
  // be available from it.
  ASSERT_FALSE(call(s, "open", {stored("deep/er/new.dat"), str("read")}).threw);
  EXPECT_TRUE(throws_error(call(s, "open", {stored("missing"), str("read")}), ErrorKind::kIo,
                           "Error #3003: File or directory does not exist."));
  // The file exists, so the error comes from the mode alone: modes are matched with their case.
  EXPECT_TRUE(throws_error(call(s, "open", {slot, str("READ")}), ErrorKind::kArgument,
                           "Error #2008: Parameter fileMode must be one of the accepted values."));
  EXPECT_TRUE(gives_text(get(s, "bytesAvailable"), "1"));
}

TEST_F(FileNativesTest, UnreadableSavesAreNeverReplacedByUpdateOrAppend) {
  // Update and append start from the old content. An entry that exists but cannot be read as a
  // file must fail here and not pass for a missing one, which update would create. A plain
  // blocking open of a fifo for reading would also hang, as nobody writes to it.
  ASSERT_EQ(::mkfifo((saves / "fifo.dat").c_str(), 0600), 0);
  fs::create_directories(saves / "folder.dat");
  for (const char* name : {"fifo.dat", "folder.dat"}) {
    for (const char* mode : {"update", "append"}) {
      const Value s = stream();
      EXPECT_TRUE(throws_error(call(s, "open", {stored(name), str(mode)}), ErrorKind::kIo,
                               "Error #3003: File or directory does not exist."))
          << name << " " << mode;
      // The failed opening left nothing to write, so closing succeeds and the entry stays as it
      // was.
      EXPECT_TRUE(gives_text(call(s, "close"), "undefined"));
    }
  }
  EXPECT_TRUE(fs::is_fifo(saves / "fifo.dat"));
}

TEST_F(FileNativesTest, FailedCloseKeepsBufferAndRecordForAnotherTry) {
  const Value s = stream();
  const Value target = stored("slot.dat");
  // A folder under the target's name makes the last step of close fail: the text reaches the
  // temporary file, but a file cannot replace a folder.
  fs::create_directories(saves / "slot.dat");
  ASSERT_FALSE(call(s, "open", {target, str("write")}).threw);
  ASSERT_FALSE(call(s, "writeUTFBytes", {str("keep")}).threw);
  EXPECT_TRUE(throws_error(call(s, "close"), ErrorKind::kIo, "Error #3013: Is a directory (os error 21)"));
  EXPECT_EQ(file_text(saves / "slot.swdm-tmp"), "keep");
  fs::remove(saves / "slot.dat");
  // Nothing was opened or written again, so "keep" comes from what the stream held on to after the
  // failed close.
  EXPECT_TRUE(gives_text(call(s, "close"), "undefined"));
  EXPECT_EQ(file_text(saves / "slot.dat"), "keep");
  EXPECT_FALSE(fs::exists(saves / "slot.swdm-tmp"));
}

TEST_F(FileNativesTest, Confinement) {
  test::TempDir outside;
  const fs::path secret = outside.write("secret", "outside");
  // This lies beside the save folder inside home, one ".." away from it.
  const fs::path settings = home.path() / "orvantis";
  std::ofstream(settings) << "vsync=0\n";
  const Value storage = get(class_object(kFile), "applicationStorageDirectory").value;
  // Two answers recur below. Saving in "write" mode to a forbidden place is denied, while opening
  // for update, reading, deleting or copying from there reports the entry as absent, even where it
  // exists on disk.
  const std::string refused = "Error #3013: Permission denied (os error 13)";
  const std::string missing = "Error #3003: File or directory does not exist.";

  // Paths that climb out by "..", name an outside file, or hold a zero character.
  EXPECT_TRUE(throws_error(save(call(storage, "resolvePath", {str("../orvantis")}).value, "x"), ErrorKind::kIo, refused));
  EXPECT_EQ(file_text(settings), "vsync=0\n");
  const Value outside_file = file("file://" + secret.string());
  EXPECT_TRUE(throws_error(call(stream(), "open", {outside_file, str("update")}), ErrorKind::kIo, missing));
  EXPECT_TRUE(gives_text(get(outside_file, "exists"), "false"));
  EXPECT_TRUE(gives_text(get(outside_file, "size"), "0"));
  EXPECT_TRUE(throws_error(call(outside_file, "deleteFile"), ErrorKind::kIo, missing));
  EXPECT_TRUE(throws_error(call(outside_file, "copyTo", {stored("copy")}), ErrorKind::kIo, missing));
  EXPECT_TRUE(throws_error(call(stored("x"), "moveTo", {outside_file, abi::kTrue}), ErrorKind::kIo, missing));
  EXPECT_TRUE(throws_error(call(file(outside.path().string() + "/made"), "createDirectory"), ErrorKind::kIo,
                           "Error #3001: Permission denied (os error 13)"));
  EXPECT_FALSE(fs::exists(outside.path() / "made"));
  // The length is given because the literal would otherwise end at the zero character. A system
  // call given this path would stop there too and touch "a", hence the check that no such file
  // appears.
  const Value with_zero = stored(std::string_view("a\0b", 3));
  EXPECT_TRUE(gives_text(get(with_zero, "exists"), "false"));
  EXPECT_TRUE(throws_error(save(with_zero, "z"), ErrorKind::kIo, refused));
  EXPECT_FALSE(fs::exists(saves / "a"));

  // Links: out of the save folder refused, inside followed.
  fs::create_directory_symlink(outside.path(), saves / "out");
  EXPECT_TRUE(throws_error(load(stored("out/secret")), ErrorKind::kIo, missing));
  EXPECT_TRUE(gives_text(get(stored("out/secret"), "exists"), "false"));
  EXPECT_TRUE(throws_error(save(stored("out/new"), "n"), ErrorKind::kIo, refused));
  EXPECT_FALSE(fs::exists(outside.path() / "new"));
  fs::create_directories(saves / "box/inner");
  // Deleting the tree must remove this link itself and not follow it, or the file outside would be
  // lost.
  fs::create_directory_symlink(outside.path(), saves / "box/inner/link");
  EXPECT_TRUE(gives_text(call(stored("box"), "deleteDirectory", {abi::kTrue}), "undefined"));
  EXPECT_FALSE(fs::exists(saves / "box"));
  EXPECT_EQ(file_text(secret), "outside");
  fs::create_directories(saves / "sub");
  // A relative link target is resolved from the folder holding the link, so "in/f" is the file
  // "sub/f".
  fs::create_directory_symlink("sub", saves / "in");
  ASSERT_TRUE(gives_text(save(stored("in/f"), "inside"), "undefined"));
  EXPECT_EQ(file_text(saves / "sub/f"), "inside");
  EXPECT_TRUE(gives_text(load(stored("in/f")), "inside"));

  // The application folder reads, never writes.
  const fs::path beside = fs::path(application_dir()) / ("file-natives-test-" + std::to_string(::getpid()));
  std::ofstream(beside) << "app";
  const Value app_file = file("app:/" + beside.filename().string());
  EXPECT_TRUE(gives_text(get(app_file, "exists"), "true"));
  EXPECT_TRUE(gives_text(load(app_file), "app"));
  EXPECT_TRUE(throws_error(save(app_file, "w"), ErrorKind::kIo, refused));
  EXPECT_TRUE(throws_error(call(app_file, "deleteFile"), ErrorKind::kIo, missing));
  EXPECT_EQ(file_text(beside), "app");
  fs::remove(beside);

  // The save folder itself stays; its contents can go.
  EXPECT_TRUE(throws_error(call(storage, "deleteDirectory", {abi::kTrue}), ErrorKind::kIo, missing));
  EXPECT_TRUE(throws_error(call(storage, "moveTo", {stored("elsewhere")}), ErrorKind::kIo, missing));
  EXPECT_TRUE(fs::is_directory(saves / "sub"));
}

TEST_F(FileNativesTest, TheSaveFolderMayItselfBeALink) {
  const fs::path link = home.path() / "linked saves";
  fs::create_directory_symlink(saves, link);
  // Hides the fixture's setting for this test. Links out of the save folder are refused, but a
  // link at the folder's own path must not count as one.
  const test::ScopedEnv linked("SWDM_SAVE_DIR", link.string());
  ASSERT_TRUE(gives_text(save(stored("slot.dat"), "through"), "undefined"));
  EXPECT_EQ(file_text(saves / "slot.dat"), "through");
  EXPECT_TRUE(gives_text(get(stored("slot.dat"), "exists"), "true"));
}

TEST_F(FileNativesTest, ASaveFolderReplacedDuringTheRunIsTheOneUsed) {
  ASSERT_TRUE(gives_text(save(stored("slot.dat"), "first"), "undefined"));
  // Asked before the move, so that anything remembered about the folder is already in place. A
  // handle kept open would follow the rename, and "second" would then land in the moved folder.
  EXPECT_TRUE(gives_text(get(stored("slot.dat"), "exists"), "true"));
  // Moved away and made anew: the new folder is the save folder.
  const fs::path moved = home.path() / "moved saves";
  fs::rename(saves, moved);
  fs::create_directories(saves);
  EXPECT_TRUE(gives_text(get(stored("slot.dat"), "exists"), "false"));
  ASSERT_TRUE(gives_text(save(stored("slot.dat"), "second"), "undefined"));
  EXPECT_EQ(file_text(saves / "slot.dat"), "second");
  EXPECT_EQ(file_text(moved / "slot.dat"), "first");
  // Deleted: nothing exists, and the next save makes the folder again.
  fs::remove_all(saves);
  EXPECT_TRUE(gives_text(get(stored("slot.dat"), "exists"), "false"));
  ASSERT_TRUE(gives_text(save(stored("slot.dat"), "third"), "undefined"));
  EXPECT_EQ(file_text(saves / "slot.dat"), "third");
  EXPECT_TRUE(gives_text(load(stored("slot.dat")), "third"));
}

TEST_F(FileNativesTest, FolderMembers) {
  std::ofstream(saves / "a") << "1";
  std::ofstream(saves / "B") << "22";
  fs::create_directories(saves / "empty");
  const NativeResult listing = call(stored(""), "getDirectoryListing");
  ASSERT_FALSE(listing.threw);
  std::vector<std::string> names;
  const NativeResult length = get(listing.value, "length");
  for (int i = 0; i < abi::as_int(length.value); ++i) {
    names.push_back(text(get(builtins::testing::get(listing.value, std::to_string(i)).value, "name").value));
  }
  // The order is by character code, with capitals before small letters, and folders are mixed in
  // with files.
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "empty"}));
  EXPECT_TRUE(gives_text(get(call(stored("empty"), "getDirectoryListing").value, "length"), "0"));
  EXPECT_TRUE(throws_error(call(stored("none"), "getDirectoryListing"), ErrorKind::kIo,
                           "Error #3003: File or directory does not exist."));
  EXPECT_TRUE(gives_text(get(stored("B"), "size"), "2"));
  EXPECT_TRUE(gives_text(get(stored("empty"), "isDirectory"), "true"));
  EXPECT_TRUE(gives_text(get(stored("a"), "isDirectory"), "false"));

  // Without the overwrite argument an existing target is an error and keeps its content. With it,
  // the target is replaced.
  EXPECT_TRUE(throws_error(call(stored("a"), "copyTo", {stored("B")}), ErrorKind::kIo,
                           "Error #3002: File or directory exists."));
  EXPECT_EQ(file_text(saves / "B"), "22");
  EXPECT_TRUE(gives_text(call(stored("a"), "copyTo", {stored("B"), abi::kTrue}), "undefined"));
  EXPECT_EQ(file_text(saves / "B"), "1");
  // A folder is not accepted as the source of a copy and is reported as absent, though it exists.
  EXPECT_TRUE(throws_error(call(stored("empty"), "copyTo", {stored("C")}), ErrorKind::kIo,
                           "Error #3003: File or directory does not exist."));
  EXPECT_TRUE(gives_text(call(stored("a"), "moveTo", {stored("B"), abi::kTrue}), "undefined"));
  EXPECT_FALSE(fs::exists(saves / "a"));
  EXPECT_EQ(file_text(saves / "B"), "1");
  // B is a file, so no folder can be made beneath it.
  EXPECT_TRUE(throws_error(call(stored("B/c"), "createDirectory"), ErrorKind::kIo,
                           "Error #3001: Not a directory (os error 20)"));
  EXPECT_TRUE(gives_text(call(stored("x/y/z"), "createDirectory"), "undefined"));
  EXPECT_TRUE(fs::is_directory(saves / "x/y/z"));
  // x still holds y, so it goes just when the contents are asked for too. The error has the same
  // text as for a missing folder.
  EXPECT_TRUE(throws_error(call(stored("x"), "deleteDirectory"), ErrorKind::kIo,
                           "Error #3003: File or directory does not exist."));
  EXPECT_TRUE(gives_text(call(stored("x"), "deleteDirectory", {abi::kTrue}), "undefined"));
  EXPECT_TRUE(gives_text(call(stored("B"), "deleteFile"), "undefined"));
  EXPECT_TRUE(throws_error(call(stored("B"), "deleteFile"), ErrorKind::kIo,
                           "Error #3003: File or directory does not exist."));
}

TEST_F(FileNativesTest, Registration) {
  for (const char* cls : {kFile, kStream, "flash.filesystem::FileMode"}) {
    // An empty list means that none of the class's members is still a placeholder.
    EXPECT_EQ(builtins::still_not_implemented(class_named(cls)), std::vector<std::string>{}) << cls;
  }
  // A stream opened twice forgets the first opening; one dropped unclosed writes nothing.
  std::ofstream(saves / "kept") << "old";
  {
    const Value s = stream();
    ASSERT_FALSE(call(s, "open", {stored("kept"), str("write")}).threw);
    ASSERT_FALSE(call(s, "writeUTFBytes", {str("dropped")}).threw);
    // Opening again to read drops the pending "dropped" without saving it, so the old content is
    // what comes back.
    ASSERT_FALSE(call(s, "open", {stored("kept"), str("read")}).threw);
    EXPECT_TRUE(gives_text(call(s, "readUTFBytes", {get(s, "bytesAvailable").value}), "old"));
    ASSERT_FALSE(call(s, "open", {stored("kept"), str("write")}).threw);
    ASSERT_FALSE(call(s, "writeUTFBytes", {str("never")}).threw);
  }
  // The stream is out of scope by now, and a collection is where an abandoned one might still
  // write out its text.
  ASSERT_TRUE(memory::collect().has_value());
  EXPECT_EQ(file_text(saves / "kept"), "old");
  // A single entry means that no temporary file was left beside "kept".
  EXPECT_EQ(std::distance(fs::directory_iterator(saves), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace orv::files
