/*
 * Boots the player from prepared games and checks the display tree, the class table, the stderr
 * text and the errors. A game is made by prepare, which parses the SWF and translates the ABC
 * block; fixture takes both from a compiled Main.swf, while other tests pass an ABC built by hand
 * with an empty SWF. boot then runs boot_player with stderr captured. The player, the runtime and
 * the pending exception are process-wide, so booting has to start from a reset and TearDown clears
 * what the last boot left.
 */
#include "runtime/startup/boot.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "abi/translate_progress.h"
#include "platform/process.h"
#include "runtime/builtins/harness.h"
#include "runtime/flash/asset_library.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/player.h"
#include "runtime/memory/gc_sweep.h"
#include "runtime/object/abc_runtime.h"
#include "runtime/object/classes.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/heap.h"
#include "runtime/object/site_cache.h"
#include "runtime/object/strings.h"
#include "runtime/startup/translator.h"
#include "support/abc_builder.h"
#include "support/paths.h"
#include "support/swf_writer.h"
#include "swf/swf_file.h"
#include "swf/tag_records.h"

namespace orv::startup {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::AbcBuilder;
using test::CodeWriter;
namespace op = test::op;

// Games stay alive for the whole test program: the asset library refers into their SWFs.
PreparedGame& keep(PreparedGame game) {
  // The deque is never destroyed, so no game is torn down at exit. A deque also keeps references
  // to its elements valid when more are appended, and tests hold several such references at once.
  static auto* games = new std::deque<PreparedGame>();
  games->push_back(std::move(game));
  return games->back();
}

PreparedGame& prepare(Bytes abc, std::string document_class, const Bytes& swf) {
  PreparedGame game;
  auto file = swf::read_swf(swf);
  EXPECT_TRUE(file) << file.error().message;
  if (file) game.swf = std::move(*file);
  abi::TranslateProgress progress;
  // Translation must come before the block is moved into the game below. Failures here are
  // recorded without stopping, so the game is returned even when its SWF or module is missing.
  auto module = default_translator()(abc, 1, progress);
  EXPECT_TRUE(module) << module.error();
  if (module) game.module = std::move(*module);
  game.abc = std::move(abc);
  game.document_class = std::move(document_class);
  return keep(std::move(game));
}

Bytes empty_swf() {
  test::SwfWriter w;
  w.tag(swf::tag_code::end, {});
  return w.bytes(test::SwfContainer::fws);
}

Bytes read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // A file that cannot be opened yields no bytes. For a fixture this then shows up as the empty
  // ABC check failing.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A compiled fixture with another document class name if given.
PreparedGame& fixture(std::string_view name, std::string document_class = "Main") {
  const Bytes swf = read_file(test::fixture_dir() / "as3" / name / "Main.swf");
  Bytes abc;
  if (auto file = swf::read_swf(swf)) {
    // Each readable ABC tag replaces the previous one, so the last one in the file is used. The
    // bytes are copied because the parsed file is gone after this block.
    for (const swf::Tag& tag : file->tags) {
      if (tag.code != swf::tag_code::do_abc && tag.code != swf::tag_code::do_abc_plain) continue;
      if (auto block = swf::parse_do_abc(tag.code, file->tag_data(tag))) abc.assign(block->abc.begin(), block->abc.end());
    }
  }
  EXPECT_FALSE(abc.empty()) << name;
  return prepare(std::move(abc), std::move(document_class), swf);
}

// What an earlier boot leaves is dropped by the next one's reset; keeping it reachable keeps the
// leak checker quiet about records the program would never drop.
void keep_earlier_records() { builtins::testing::keep_dropped_records(); }

// On success result is the document object, otherwise the error text. err is what was written to
// stderr during the boot, filled in either case.
struct Booted {
  std::expected<abi::Value, std::string> result;
  std::string err;
};

Booted boot(const PreparedGame& game) {
  keep_earlier_records();
  ::testing::internal::CaptureStderr();
  // The captured text can be fetched only after boot_player has returned, so err starts empty.
  Booted b{boot_player(game), ""};
  b.err = ::testing::internal::GetCapturedStderr();
  return b;
}

class Boot : public ::testing::Test {
 protected:
  void TearDown() override {
    // The records must be made reachable before the two calls below drop them.
    keep_earlier_records();
    flash::reset_player();
    object::drop_abc_runtime();
    (void)object::take_exception();
  }
};

// A value that is not a string gives a marker text, so a comparison fails instead of as_string
// being called on the wrong kind of value.
std::string text_of(abi::Value v) { return abi::is_string(v) ? object::to_utf8(object::as_string(v)) : "(not text)"; }

TEST_F(Boot, HelloBecomesRootOneUnderTheStage) {
  const PreparedGame& game = fixture("hello");
  const Booted b = boot(game);
  ASSERT_TRUE(b.result) << b.result.error() << "\n" << b.err;
  EXPECT_NE(b.err.find("hello from Main\n"), std::string::npos) << b.err;

  const flash::Player& p = flash::player();
  ASSERT_TRUE(abi::is_object(*b.result));
  object::AsObject* root = object::as_object(*b.result);
  EXPECT_EQ(p.root, root);
  ASSERT_NE(p.stage, nullptr);
  const flash::DisplayNode& node = flash::display_node_of(root);
  // Id 0 is a real id here, distinct from an optional without a value.
  EXPECT_EQ(node.character_id, std::optional<std::uint16_t>(0));
  EXPECT_EQ(text_of(node.name), "root1");
  EXPECT_EQ(node.parent, p.stage);
  const flash::ChildList& top = flash::display_node_of(p.stage).children;
  // Comparing the whole list also proves that the stage has no other child.
  EXPECT_EQ((std::vector<object::AsObject*>(top.begin(), top.end())), std::vector<object::AsObject*>{root});
  EXPECT_EQ(root->cls->qualified_name, "Main");

  const flash::AssetLibrary& lib = flash::asset_library();
  EXPECT_EQ(p.stage_width, lib.stage_width);
  EXPECT_EQ(p.stage_height, lib.stage_height);
  EXPECT_EQ(p.frame_rate, lib.frame_rate);
  EXPECT_EQ(text_of(p.scale_mode), "showAll");
  EXPECT_EQ(text_of(p.align), "");
  EXPECT_EQ(text_of(p.quality), "HIGH");
  EXPECT_EQ(text_of(p.display_state), "normal");
  // Read as a double, these bits are minus infinity: sign set, exponent all ones, fraction zero.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(p.last_click_time), 0xFFF0000000000000ull);

  // The records after the game's classes: Math, Number and the global object.
  const auto& table = object::site_tables().class_table;
  const std::size_t c = game.module.class_layout_hashes.size();
  // This has to be fatal, because the lines below index up to c + 2. With one game class, Math
  // would be record 1, Number record 2 and the global object record 3.
  ASSERT_EQ(table.size(), c + 3);
  EXPECT_EQ(table[c].class_object, object::object_value(object::find_class("Math")->class_object));
  EXPECT_EQ(table[c + 1].class_object, object::object_value(object::find_class("Number")->class_object));
  EXPECT_EQ(table[c + 2].class_object, object::object_value(object::builtin_classes().global_object));
}

TEST_F(Boot, DocumentClassNamesAndInheritedConstructors) {
  struct Case {
    const char* document_class;
    const char* qualified_name;
    const char* trace;
  };
  // The package is everything before the last dot; the nearest constructor of the chain runs.
  const Case cases[] = {
      {"Main", "Main", "Main constructed"},
      {"a.b.Deep", "a.b::Deep", "Deep constructed"},
      {"Inherits", "Inherits", "Base constructed"},
      {"flash.display.Sprite", "flash.display::Sprite", ""},
  };
  for (const Case& c : cases) {
    // TearDown does not run between rows, so each boot after the first has to replace the player
    // state left by the one before.
    const Booted b = boot(fixture("boot_naming", c.document_class));
    ASSERT_TRUE(b.result) << c.document_class << ": " << b.result.error() << "\n" << b.err;
    object::AsObject* root = object::as_object(*b.result);
    EXPECT_EQ(root->cls->qualified_name, c.qualified_name);
    EXPECT_EQ(text_of(flash::display_node_of(root).name), "root1");
    EXPECT_NE(b.err.find(c.trace), std::string::npos) << c.document_class << ": " << b.err;
  }
}

TEST_F(Boot, PerfMapSwitchWritesTheProfilerMap) {
  const std::string map = "/tmp/perf-" + std::to_string(platform::process_id()) + ".map";
  // Process ids are reused, so a map left by an earlier process could otherwise satisfy the size
  // check.
  std::filesystem::remove(map);
  ::setenv("SWDM_PERF_MAP", "", 1);
  const Booted b = boot(fixture("hello"));
  ::unsetenv("SWDM_PERF_MAP");
  // A failed ASSERT leaves the test at once, so it comes after the variable is unset and cannot
  // leave the switch on for later tests.
  ASSERT_TRUE(b.result) << b.result.error();
  EXPECT_NE(read_file(map).size(), 0u);
  std::filesystem::remove(map);
  for (const auto& e : std::filesystem::directory_iterator("/tmp")) {
    // The process id in the prefix keeps files of other running processes from being deleted.
    if (e.path().filename().string().starts_with("perf-" + std::to_string(platform::process_id()) + ".code-")) {
      std::filesystem::remove(e.path());
    }
  }
}

// Script 0 defines `Thrower` and throws 7 when it runs; script 1, the entry script, does nothing
// or throws 5.
Bytes two_script_abc(bool entry_throws) {
  AbcBuilder b;
  const std::uint32_t thrower = b.public_name("Thrower");
  const std::uint32_t first = b.method_with_body(CodeWriter().op(op::pushbyte, {7}).op(op::throw_).bytes());
  // The slot trait makes script 0 the owner of the name, so looking up Thrower is what runs the
  // script and raises 7. If the entry script throws 5 first, the boot ends before that lookup.
  test::TraitSpec slot;
  slot.name = thrower;
  slot.id = 1;
  b.script(first, {slot});
  const std::uint32_t entry =
      entry_throws ? b.method_with_body(CodeWriter().op(op::pushbyte, {5}).op(op::throw_).bytes())
                   : b.method_with_body(CodeWriter().op(op::returnvoid).bytes());
  b.script(entry);
  return b.bytes();
}

TEST_F(Boot, FailuresGiveTheirTextsAndReports) {
  struct Case {
    const char* what;
    PreparedGame* game;
    std::string error;   // a prefix when it ends in ": "
    std::string report;  // the whole stderr when set
  };
  // Each call to fixture makes a separate game, so the damage done here does not reach the other
  // rows that use hello.
  PreparedGame& bad_reloc = fixture("hello");
  bad_reloc.module.relocations.push_back({0, static_cast<abi::RelocKind>(7), 0});
  PreparedGame& bad_abc = prepare(AbcBuilder().bytes(), "Main", empty_swf());
  // The block is replaced after translation, so the parse error comes from the boot and not from
  // prepare.
  bad_abc.abc = {1, 2, 3};
  // The rows reach different stages of the boot: parsing, relocation, the entry script, the class
  // lookup, and the checks on what was found. In \"a.Deep\" the class name exists but under
  // package a.b, so a match on the name alone would be wrong.
  const Case cases[] = {
      {"unparsable ABC", &bad_abc, "ABC parse error: ", ""},
      {"bad relocation", &bad_reloc, "unknown relocation kind 7", ""},
      {"no scripts", &prepare(AbcBuilder().bytes(), "Main", empty_swf()), "the game has no scripts", ""},
      {"entry script throws", &prepare(two_script_abc(true), "Thrower", empty_swf()), "the game's entry script failed",
       "uncaught exception during startup: 5\n"},
      {"lookup throws", &prepare(two_script_abc(false), "Thrower", empty_swf()), "could not load the document class",
       "uncaught exception during loading the document class: 7\n"},
      {"not found", &fixture("hello", "Nope"), "document class Nope not found", ""},
      {"not in that package", &fixture("boot_naming", "a.Deep"), "document class a.Deep not found", ""},
      {"not a class", &fixture("hello", "trace"), "trace is not a class", ""},
      {"not a display object", &fixture("boot_naming", "NoDisplay"), "NoDisplay is not a display object", ""},
      {"a builtin that is no display object", &fixture("hello", "Object"), "Object is not a display object", ""},
  };
  for (const Case& c : cases) {
    const Booted b = boot(*c.game);
    ASSERT_FALSE(b.result) << c.what;
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(b.result.error().starts_with(c.error)) << c.what << ": " << b.result.error();
    } else {
      EXPECT_EQ(b.result.error(), c.error) << c.what;
    }
    if (!c.report.empty()) {
      EXPECT_EQ(b.err, c.report) << c.what;
    }
    // Once reported, an exception must no longer be pending, or it would carry over into the next
    // row.
    EXPECT_FALSE(object::exception_pending()) << c.what;
  }
}

TEST_F(Boot, ThrowingConstructorIsReported) {
  const Booted b = boot(fixture("boot_naming", "Throws"));
  ASSERT_FALSE(b.result);
  // The returned error is a fixed text; the message of the thrown Error goes to stderr only.
  EXPECT_EQ(b.result.error(), "the document class constructor failed");
  // The constructor's trace, then the report.
  const std::string report = "constructing\nuncaught exception during constructing the document class: Error: no stage for you\n";
  EXPECT_TRUE(b.err.ends_with(report)) << b.err;
}

}  // namespace
}  // namespace orv::startup
