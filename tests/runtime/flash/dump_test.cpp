/*
 * Checks the text dump of display objects at three levels: number and UTF-8 conversion, one line
 * built from a DumpEntry, and a whole tree walked by dump_display_tree. Expected strings are
 * compared exactly, with two spaces of indentation per depth level. The line and tree functions
 * append to the caller's string, so the tests reset it between checks. The tree tests build their
 * nodes by hand and replace the hook that supplies a text field's content, which the fixture puts
 * back afterwards.
 */
#include "runtime/flash/dump.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <memory>

#include "runtime/builtins/harness.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/player.h"
#include "runtime/object/strings.h"

namespace orv::flash {
namespace {

// The digits are the fewest that read back as the same double, written out in full however large
// or small the value is. 9007199254740993 is 2^53 + 1, which no double holds, so the literal
// itself rounds to ...992 before the call.
TEST(DumpNumberText, ShortestWithoutExponent) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const struct {
    double x;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {12.0, "12"},
      {12.5, "12.5"},
      {-3.0, "-3"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {1e-7, "0.0000001"},
      {1e21, "1000000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {-2.5e-5, "-0.000025"},
      {1234.5678, "1234.5678"},
      {9007199254740993.0, "9007199254740992"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {kInf, "Infinity"},
      {-kInf, "-Infinity"},
  };
  // Comparing text rather than numbers is what tells -0 from 0, and lets NaN be checked at all.
  for (const auto& c : cases) EXPECT_EQ(dump_number_text(c.x), c.text) << c.text;
  // The extremes fit and read back.
  EXPECT_EQ(dump_number_text(std::numeric_limits<double>::max()).size(), 309u);
  // The smallest denormal is about 4.94e-324, but the single digit 5 is enough to read it back, so
  // the text is "0.", 323 zeros and a 5.
  const std::string tiny = dump_number_text(std::numeric_limits<double>::denorm_min());
  EXPECT_TRUE(tiny.starts_with("0.000") && tiny.ends_with("5")) << tiny;
  EXPECT_EQ(std::strtod(tiny.c_str(), nullptr), std::numeric_limits<double>::denorm_min());
}

// The limit counts Unicode scalars, not UTF-16 units or output bytes: with a limit of 1 the emoji
// takes two units in and gives four bytes out, and the x after it is dropped.
TEST(DumpUtf8Prefix, CountsScalarsAndReplacesLoneSurrogates) {
  EXPECT_EQ(utf8_prefix(u"abc", 2), "ab");
  EXPECT_EQ(utf8_prefix(u"", 40), "");
  // A pair is one scalar; lone halves (either order, or at the end) become U+FFFD.
  EXPECT_EQ(utf8_prefix(u"\U0001F600x", 1), "\xF0\x9F\x98\x80");
  const char16_t lone[] = {0xDC00, 0xD800, u'a', 0xD800};
  // DC00 has no high half before it, the first D800 is followed by a letter, and the last one ends
  // the text, so there are three replacements. The literal is split before the a because a is a
  // hex digit and would extend the \xBD escape.
  EXPECT_EQ(utf8_prefix({lone, 4}, 40), "\xEF\xBF\xBD\xEF\xBF\xBD" "a\xEF\xBF\xBD");
  EXPECT_EQ(utf8_prefix(u"\u00e9\u20ac", 40), "\xC3\xA9\xE2\x82\xAC");
}

// The order is name, class in brackets, frame counter or kind word, position, then "hidden". The
// position is printed even at the origin, and a visible object gets no word for it.
TEST(DumpLine, FieldsInOrder) {
  std::string out;
  DumpEntry stage{.name = "null", .class_name = "flash.display::Stage", .kind = 6};
  append_dump_line(stage, 0, out);
  EXPECT_EQ(out, "null [flash.display::Stage] stage at (0, 0)\n");

  out.clear();
  DumpEntry root{.name = "root1", .class_name = "fixtures::Main", .kind = 0, .has_timeline = true,
                 .current_frame = 2, .total_frames = 10, .tx = 12.5, .ty = -3};
  append_dump_line(root, 1, out);
  EXPECT_EQ(out, "  root1 [fixtures::Main] frame 2/10 at (12.5, -3)\n");

  // Kind 5 is left out because a text field also prints its content, which the next test covers.
  // Kind 0 adds no word.
  const struct {
    std::uint8_t kind;
    const char* word;
  } kinds[] = {{0, ""}, {1, " shape"}, {2, " morph"}, {3, " static-text"}, {4, " bitmap"}, {6, " stage"}};
  for (const auto& k : kinds) {
    out.clear();
    append_dump_line({.name = "n", .class_name = "C", .kind = k.kind, .visible = false}, 2, out);
    EXPECT_EQ(out, std::string("    n [C]") + k.word + " at (0, 0) hidden\n");
  }
}

TEST(DumpLine, TextFieldQuotesFortyScalarsRaw) {
  const std::u16string fifty = u"0123456789012345678901234567890123456789ABCDEFGHIJ";
  std::string out;
  append_dump_line({.name = "field", .class_name = "flash.text::TextField", .kind = 5, .text = fifty}, 0, out);
  EXPECT_EQ(out, "field [flash.text::TextField] text \"0123456789012345678901234567890123456789\" at (0, 0)\n");

  out.clear();
  // An empty text still prints its pair of quotes.
  append_dump_line({.name = "e", .class_name = "T", .kind = 5, .text = std::u16string_view()}, 0, out);
  EXPECT_EQ(out, "e [T] text \"\" at (0, 0)\n");

  // Quotes and line breaks are not escaped.
  out.clear();
  // The raw line feed makes one entry span two output lines, so a line of output is not
  // necessarily one object.
  append_dump_line({.name = "q", .class_name = "T", .kind = 5, .text = u"a\"b\nc", .visible = false}, 0, out);
  EXPECT_EQ(out, "q [T] text \"a\"b\nc\" at (0, 0) hidden\n");
}

// Builds small display trees directly from nodes, without going through the display list
// functions.
class DumpTree : public builtins::testing::BuiltinsTest {
 protected:
  void SetUp() override {
    BuiltinsTest::SetUp();
    install_player_hooks();
  }
  void TearDown() override {
    // The hook outlives a single test, so a replacement left in place would feed later dumps.
    dump_field_text() = saved_;
    BuiltinsTest::TearDown();
  }
  // Sets both directions of the link, parent and children. The new object goes to the end of the
  // child list, which makes it the topmost and the last dumped. A null name leaves the node
  // unnamed, and the dump prints that as "null".
  AsObject* make(AsClass* cls, const char* name, AsObject* parent) {
    AsObject* o = new_display_object(cls);
    DisplayNode& n = display_node_of(o);
    if (name != nullptr) n.name = object::string_value(object::new_string(name));
    if (parent != nullptr) {
      n.parent = parent;
      display_node_of(parent).children.push_back(o);
    }
    return o;
  }
  // Read when the fixture is constructed, before a test body can replace the hook.
  FieldTextFn saved_ = dump_field_text();
};

TEST_F(DumpTree, ChildrenBottomFirstOneLevelDeeperEach) {
  const FlashClasses& fc = flash_classes();
  AsObject* stage = make(fc.stage, nullptr, nullptr);
  // The word in the dump follows the node's kind and not its class, so the tests below can use
  // plain sprites as a text field and a shape.
  display_node_of(stage).kind = kKindStage;
  std::string out;
  dump_display_tree(stage, 0, out);
  EXPECT_EQ(out, "null [flash.display::Stage] stage at (0, 0)\n");

  AsObject* root = make(fc.sprite, "root1", stage);
  DisplayNode& r = display_node_of(root);
  r.kind = kKindContainer;
  r.timeline = std::make_unique<TimelineRecord>();
  r.timeline->current_frame = 2;
  r.timeline->total_frames = 10;
  r.matrix.tx = 12.5;
  r.matrix.ty = -3;
  AsObject* box = make(fc.sprite, "box", root);
  display_node_of(box).kind = kKindContainer;
  display_node_of(box).visible = false;
  AsObject* field = make(fc.sprite, "field", box);
  display_node_of(field).kind = kKindTextField;
  AsObject* top = make(fc.sprite, "top", root);
  display_node_of(top).kind = kKindShape;
  // The sign of a negative zero must survive from the matrix into the line, as "(-0, 0)".
  display_node_of(top).matrix.tx = -0.0;
  dump_field_text() = [](const DisplayNode&) { return std::u16string(u"hi\nthere"); };

  out.clear();
  dump_display_tree(stage, 0, out);
  EXPECT_EQ(out,
            "null [flash.display::Stage] stage at (0, 0)\n"
            "  root1 [flash.display::Sprite] frame 2/10 at (12.5, -3)\n"
            "    box [flash.display::Sprite] at (0, 0) hidden\n"
            "      field [flash.display::Sprite] text \"hi\nthere\" at (0, 0)\n"
            "    top [flash.display::Sprite] shape at (-0, 0)\n");
  // A subtree at its own depth.
  out = "x";
  // The starting "x" shows that the dump appends instead of overwriting. Depth 3 indents box by
  // six spaces and its child by eight, wherever box sits in the real tree.
  dump_display_tree(box, 3, out);
  EXPECT_EQ(out, "x      box [flash.display::Sprite] at (0, 0) hidden\n        field [flash.display::Sprite] text \"hi\nthere\" at (0, 0)\n");
}

}  // namespace
}  // namespace orv::flash
