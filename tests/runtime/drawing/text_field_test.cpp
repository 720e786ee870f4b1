// TextField, TextFormat and Font as the game's code sees them. Without embedded fonts every code
// unit advances half the font size and lines measure 0.9 and 0.2 times it, so the expected
// numbers below are worked by hand from those rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "runtime/drawing/html_text.h"
#include "runtime/drawing/install.h"
#include "runtime/drawing/text_field_data.h"
#include "runtime/drawing/text_format.h"
#include "runtime/drawing/text_layout.h"
#include "runtime/drawing/textfield.h"
#include "runtime/drawing/textfield_natives.h"
#include "runtime/drawing/throwing_object.h"
#include "runtime/flash/display_content.h"
#include "runtime/flash/display_object_natives.h"
#include "runtime/flash/dump.h"
#include "runtime/flash/geometry_node.h"
#include "runtime/flash/player_fixture.h"
#include "runtime/flash/swf_tags.h"
#include "runtime/object/props.h"

namespace orv::drawing {
namespace {

using abi::NativeResult;
using abi::Value;
using builtins::testing::class_object;
using builtins::testing::construct;
using builtins::testing::gives_text;
using builtins::testing::int_value;
using builtins::testing::num;
using builtins::testing::str;
using builtins::testing::text;
using builtins::testing::throws_error;
using object::ErrorKind;

// Expected from getLineText for an index below 0 and for one equal to the number of lines.
constexpr const char* kOutOfBounds = "Error #2006: The supplied index is out of bounds.";

// The helpers work at two levels. put, read and call go through property lookup and the natives,
// as script code does, while data, run_ends and direct field reads look at the stored
// TextFieldData. Many tests set through one level and check through the other, so a setter that
// stores the wrong thing cannot hide behind a getter that undoes it.
class TextFieldTest : public flash::testing::PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    // The fallback metrics are the fields' own only while no library is loaded; an earlier test
    // in the same process may have left its library installed.
    flash::reset_asset_library();
    flash::install_display_object_hooks();
    install_drawing_hooks();
  }
  // Puts back the state that outlives a test: the content probes, the dump function and the font
  // source. Clearing the font source is what ends the use of FakeFonts, so a test that installs it
  // needs no cleanup of its own.
  void TearDown() override {
    flash::display_content_probes() = {};
    flash::dump_field_text() = saved_dump_;
    set_text_font_source({});
    PlayerTest::TearDown();
  }

  // EXPECT rather than ASSERT, because the gtest ASSERT macros return without a value and so do
  // not compile in a function that returns one. After a failure the caller goes on with whatever
  // value the result holds.
  static Value field() {
    const NativeResult r = construct("flash.text::TextField");
    EXPECT_EQ(r.threw, 0u);
    return r.value;
  }
  static Value field_with(std::string_view utf8) {
    const Value f = field();
    put(f, "text", str(utf8));
    return f;
  }
  // Both lookups are dereferenced unchecked, so pass only values known to be TextFields. The
  // reference gives direct access to the stored state: writes through it skip the setters, and
  // with them the version and layout bookkeeping.
  static TextFieldData& data(Value f) { return *text_field_data_of(*flash::display_node_of_value(f)); }
  // On failure the thrown exception stays pending. The caller must either check it with
  // throws_error or drop it with take_exception before the test goes on.
  static object::Result<void> try_put(Value o, std::string_view name, Value v) {
    return object::set_property(o, object::intern_str(name), object::NamespaceSelector::of(object::NS_PUBLIC), v,
                                nullptr, false);
  }
  // For assignments that are expected to work. A failure marks the test as failed but lets it go
  // on, and the pending exception is dropped so that it is not mistaken for one raised by a later
  // call.
  static void put(Value o, std::string_view name, Value v) {
    const bool ok = try_put(o, name, v).has_value();
    EXPECT_TRUE(ok) << name;
    if (!ok) (void)object::take_exception();
  }
  // Compares by string conversion, so null reads as "null", a boolean as "true" or "false" and the
  // colour 0xFFFFFF as "16777215". A getter that throws gives "<threw>", which matches no expected
  // text, and its exception is dropped.
  static std::string read(Value o, std::string_view name) {
    const NativeResult r = builtins::testing::get(o, name);
    if (r.threw != 0) {
      (void)object::take_exception();
      return "<threw>";
    }
    return text(r.value);
  }
  static NativeResult call(Value o, std::string_view member, const std::vector<Value>& args = {}) {
    return builtins::testing::call(o, member, args);
  }
  // A TextFormat with the given slots set.
  static Value format(std::initializer_list<std::pair<const char*, Value>> slots) {
    // Slots that are not named stay as the constructor left them. That is how a test changes one
    // property of a range, such as {{"size", num(20)}}, without touching the others.
    const Value f = construct("flash.text::TextFormat").value;
    for (const auto& [name, v] : slots) put(f, name, v);
    return f;
  }
  // The font size of each code unit, as getTextFormat reports it.
  static std::string sizes(Value f) {
    std::string out;
    for (std::size_t i = 0; i < data(f).text.size(); ++i) {
      if (!out.empty()) out += ",";
      out += read(call(f, "getTextFormat", {int_value(static_cast<std::int32_t>(i))}).value, "size");
    }
    return out;
  }
  // Ends are exclusive and each run starts where the previous one ended: {2, 4, 6} means the runs
  // 0-2, 2-4 and 4-6.
  static std::vector<std::uint32_t> run_ends(Value f) {
    std::vector<std::uint32_t> ends;
    for (const FormatRun& r : data(f).runs) ends.push_back(r.end);
    return ends;
  }

  // Read while the fixture object is constructed, which gtest does before SetUp. It therefore
  // holds the function from before install_drawing_hooks ran, and TearDown can restore it.
  flash::FieldTextFn saved_dump_ = flash::dump_field_text();
};

TEST_F(TextFieldTest, NewFieldIsAWholeDisplayObject) {
  struct Row {
    const char* member;
    Value value;
    const char* reads;
  };
  const Row rows[] = {
      {"x", num(5), "5"},           {"y", num(-7.5), "-7.5"},      {"scaleX", num(2), "2"},
      {"name", str("f"), "f"},      {"visible", abi::kFalse, "false"}, {"alpha", num(0.5), "0.5"},
      {"width", num(120), "120"},   {"height", num(30), "30"},
  };
  for (const Row& r : rows) {
    // A new field for each row keeps one row's setting, such as the scale, out of the value the
    // next row reads.
    const Value f = field();
    put(f, r.member, r.value);
    EXPECT_EQ(read(f, r.member), r.reads) << r.member;
  }
  const Value f = field();
  EXPECT_TRUE(object::class_extends(object::as_object(f)->cls, flash::flash_classes().display_object));
  EXPECT_EQ(read(f, "parent"), "null");
  const Value holder = value(sprite());
  put(holder, "name", str("holder"));
  ASSERT_EQ(call(holder, "addChild", {f}).threw, 0u);
  EXPECT_EQ(builtins::testing::get(f, "parent").value, holder);
  put(f, "name", str("label"));
  put(f, "x", num(5));
  put(f, "text", str("hello"));
  std::string out;
  flash::dump_display_tree(object::as_object(holder), 0, out);
  // The dump shows both sides at once: name and position come from the display object, the quoted
  // text from the field.
  EXPECT_EQ(out, "holder [flash.display::Sprite] at (0, 0)\n  label [flash.text::TextField] text \"hello\" at (5, 0)\n");
  // The field's rectangle is what it draws.
  const flash::Bounds b = flash::own_bounds(object::as_object(f));
  // The field was moved to x = 5, yet its own bounds start at 0: they are in the field's local
  // space. The 100s are the default width and height, not the extent of "hello".
  EXPECT_EQ(b.min_x, 0);
  EXPECT_EQ(b.max_x, 100);
  EXPECT_EQ(b.max_y, 100);
}

// The natives are called directly to give them a receiver that property lookup would not. The two
// messages tell the cases apart: a sprite is a display object of the wrong kind, a string is no
// display object at all.
TEST_F(TextFieldTest, ReceiversThatAreNoTextField) {
  EXPECT_TRUE(throws_error(text_field_text_get(value(sprite()), nullptr, 0), ErrorKind::kType,
                           "Error #1034: Type Coercion failed: not a TextField."));
  EXPECT_TRUE(throws_error(text_field_text_get(str("x"), nullptr, 0), ErrorKind::kType,
                           "Error #1034: Type Coercion failed: not a DisplayObject."));
}

TEST_F(TextFieldTest, DefaultsOfANewField) {
  const Value f = field();
  // An empty field still has one line, so numLines, scrollV, maxScrollV and bottomScrollV start at
  // 1 and not at 0, while textWidth is 0.
  const std::pair<const char*, const char*> rows[] = {
      {"text", ""},          {"length", "0"},           {"numLines", "1"},       {"width", "100"},
      {"height", "100"},     {"scrollV", "1"},          {"selectable", "true"},  {"mouseWheelEnabled", "true"},
      {"backgroundColor", "16777215"}, {"borderColor", "0"}, {"autoSize", "none"}, {"type", "dynamic"},
      {"antiAliasType", "normal"},     {"gridFitType", "pixel"}, {"wordWrap", "false"}, {"multiline", "false"},
      {"border", "false"},   {"maxChars", "0"},         {"textWidth", "0"},      {"maxScrollV", "1"},
      {"bottomScrollV", "1"}, {"restrict", "null"},     {"scrollH", "0"},        {"styleSheet", "null"},
  };
  for (const auto& [member, reads] : rows) EXPECT_EQ(read(f, member), reads) << member;
  const Value def = builtins::testing::get(f, "defaultTextFormat").value;
  EXPECT_EQ(read(def, "font"), "Times New Roman");
  EXPECT_EQ(read(def, "size"), "12");
  EXPECT_EQ(read(def, "align"), "left");
  EXPECT_EQ(read(def, "url"), "");
  EXPECT_EQ(read(def, "blockIndent"), "0");
  EXPECT_EQ(read(def, "tabStops"), "null");
  EXPECT_NE(data(f).version, 0u);
}

TEST_F(TextFieldTest, SettersStoreAsConverted) {
  struct Row {
    const char* member;
    Value value;
    const char* reads;
  };
  // scrollV is raised to at least 1 but not limited by the number of lines, so 1000 stays. Colours
  // keep their low 24 bits: 0x12345678 becomes 0x345678 = 3430008, -1 becomes 0xFFFFFF and NaN
  // becomes 0. type matches by exact case and falls back to "dynamic", whereas antiAliasType keeps
  // any string and turns only null into its default.
  const Row rows[] = {
      {"scrollV", int_value(0), "1"},         {"scrollV", int_value(-5), "1"},
      {"scrollV", int_value(1000), "1000"},   {"textColor", num(0x12345678), "3430008"},
      {"borderColor", num(-1), "16777215"},   {"backgroundColor", num(NAN), "0"},
      {"type", str("input"), "input"},        {"type", str("INPUT"), "dynamic"},
      {"antiAliasType", str("weird"), "weird"}, {"antiAliasType", abi::kNull, "normal"},
      {"maxChars", num(7.9), "7"},            {"sharpness", str("3.5"), "3.5"},
      {"autoSize", str("center"), "center"},  {"border", int_value(1), "true"},
  };
  for (const Row& r : rows) {
    const Value f = field();
    put(f, r.member, r.value);
    EXPECT_EQ(read(f, r.member), r.reads) << r.member;
  }
  // textColor reaches the default format and every run, and renews the field.
  const Value f = field_with("ab");
  const std::uint64_t before = data(f).version;
  put(f, "textColor", num(0x12345678));
  EXPECT_EQ(data(f).default_format.color, 0x345678u);
  for (const FormatRun& r : data(f).runs) EXPECT_EQ(r.format.color, 0x345678u);
  EXPECT_NE(data(f).version, before);
  // A plain flag changes nothing else.
  const std::uint64_t v = data(f).version;
  put(f, "border", abi::kTrue);
  EXPECT_EQ(data(f).version, v);
  // restrict keeps the value itself.
  const Value arr = builtins::testing::construct("Array").value;
  put(f, "restrict", arr);
  EXPECT_EQ(builtins::testing::get(f, "restrict").value, arr);
  // Missing arguments.
  EXPECT_EQ(text_field_scroll_v_set(f, nullptr, 0).threw, 0u);
  // A setter called with no argument does not throw: scrollV reads 1, its lowest value, and
  // sharpness reads 0.
  EXPECT_EQ(read(f, "scrollV"), "1");
  EXPECT_EQ(text_field_sharpness_set(f, nullptr, 0).threw, 0u);
  EXPECT_EQ(read(f, "sharpness"), "0");
}

// Unlike type, which falls back to a default, autoSize throws on a name it does not know, and the
// comparison is by exact case. The refused value must leave both the mode and the box as they
// were.
TEST_F(TextFieldTest, AutoSizeTakesOnlyTheFourNames) {
  const Value f = field_with("abc");
  // The exception is left pending on purpose. The next check passes a hand-made result with threw
  // set to 1, so that throws_error examines that pending exception.
  EXPECT_FALSE(try_put(f, "autoSize", str("CENTER")));
  EXPECT_TRUE(throws_error({1, abi::kUndefined}, ErrorKind::kArgument,
                           "Error #2008: Parameter autoSize must be one of the accepted values."));
  EXPECT_EQ(read(f, "autoSize"), "none");
  EXPECT_EQ(read(f, "width"), "100");
}

TEST_F(TextFieldTest, TextIsStoredWithCrLineBreaks) {
  const Value f = field_with("a\r\nb\nc");
  // CR LF counts as one break and becomes a single CR, so the six code units given are stored as
  // five. Indexes used by script and by the format runs refer to this stored text.
  EXPECT_EQ(data(f).text, u"a\rb\rc");
  EXPECT_EQ(read(f, "length"), "5");
  put(f, "text", abi::kNull);
  // Null and a missing argument are converted to strings like any other value, so the field shows
  // the words "null" and "undefined" and is not emptied.
  EXPECT_EQ(read(f, "text"), "null");
  EXPECT_EQ(text_field_text_set(f, nullptr, 0).threw, 0u);
  EXPECT_EQ(read(f, "text"), "undefined");
  // Each setting gives one run in the default format, also for empty text.
  put(f, "text", str(""));
  ASSERT_EQ(data(f).runs.size(), 1u);
  // The run covers nothing, but its presence means runs[0] can be read for empty text too.
  EXPECT_EQ(data(f).runs[0].end, 0u);

  // The markup is reduced to plain text: <br> becomes CR, the bold tag leaves no trace in the
  // runs, and htmlText reads back the stripped text, not the markup that was set.
  put(f, "htmlText", str("<b>bold</b><br>next"));
  EXPECT_EQ(read(f, "text"), "bold\rnext");
  EXPECT_EQ(read(f, "htmlText"), "bold\rnext");
  EXPECT_TRUE(data(f).html);
  ASSERT_EQ(data(f).runs.size(), 1u);
  EXPECT_FALSE(data(f).runs[0].format.bold);
}

TEST_F(TextFieldTest, ReplaceAndAppendText) {
  const Value f = field_with("hello");
  // An end before the begin removes nothing and inserts at the begin: "he" + "X" + "llo".
  ASSERT_EQ(call(f, "replaceText", {int_value(2), int_value(1), str("X")}).threw, 0u);
  EXPECT_EQ(read(f, "text"), "heXllo");
  put(f, "text", str("hello"));
  // The range 1-3 removes "el", and the missing third argument is inserted as the word
  // "undefined".
  ASSERT_EQ(call(f, "replaceText", {int_value(1), int_value(3)}).threw, 0u);
  EXPECT_EQ(read(f, "text"), "hundefinedlo");

  // After a whole-text bold format the field still has one run: the appended text resets it.
  const Value g = field_with("abc");
  ASSERT_EQ(call(g, "setTextFormat", {format({{"bold", abi::kTrue}})}).threw, 0u);
  EXPECT_TRUE(data(g).runs[0].format.bold);
  ASSERT_EQ(call(g, "appendText", {str("de")}).threw, 0u);
  EXPECT_EQ(read(g, "text"), "abcde");
  ASSERT_EQ(data(g).runs.size(), 1u);
  EXPECT_FALSE(data(g).runs[0].format.bold);

  // With two runs the appended text takes the last run's format.
  const Value h = field_with("abcd");
  ASSERT_EQ(call(h, "setTextFormat", {format({{"size", num(20)}}), int_value(2), int_value(4)}).threw, 0u);
  ASSERT_EQ(call(h, "appendText", {str("ef")}).threw, 0u);
  // The last run, 2-4 at size 20, grows to 2-6. No third run appears for the appended text.
  EXPECT_EQ(sizes(h), "12,12,20,20,20,20");
  EXPECT_EQ(run_ends(h), (std::vector<std::uint32_t>{2, 6}));
}

TEST_F(TextFieldTest, SetTextFormatRanges) {
  const Value bold = format({{"bold", abi::kTrue}});
  // Draws the stored bold flags as one character per code unit, so that a wrong range shows its
  // exact position in the failure message.
  const auto bolds = [](Value f) {
    std::string out;
    for (std::size_t i = 0; i < data(f).text.size(); ++i) out += format_at(data(f), i).bold ? 'B' : '.';
    return out;
  };
  struct Row {
    std::vector<Value> range;
    const char* bolds;
  };
  // No range, or -1 for both ends, means the whole text; a single index means that one code unit.
  // A reversed range changes nothing, an end of 100 is cut to the 11 code units of "hello world",
  // and a NaN begin counts as 0, giving 0-3.
  const Row rows[] = {
      {{}, "BBBBBBBBBBB"},
      {{int_value(3)}, "...B......."},
      {{int_value(-1), int_value(-1)}, "BBBBBBBBBBB"},
      {{int_value(5), int_value(2)}, "..........."},
      {{int_value(4), int_value(100)}, "....BBBBBBB"},
      {{num(NAN), num(3)}, "BBB........"},
  };
  for (const Row& r : rows) {
    const Value f = field_with("hello world");
    const std::uint64_t before = data(f).version;
    std::vector<Value> args{bold};
    args.insert(args.end(), r.range.begin(), r.range.end());
    ASSERT_EQ(call(f, "setTextFormat", args).threw, 0u);
    EXPECT_EQ(bolds(f), r.bolds) << r.bolds;
    // The version must change exactly when some code unit was formatted. Only the reversed range
    // leaves it alone, so an empty range does not make the field count as changed.
    EXPECT_EQ(data(f).version != before, std::string(r.bolds) != "...........") << r.bolds;
    EXPECT_FALSE(data(f).default_format.bold);
  }

  // Three runs, then merged back by a format equal to the neighbours'.
  const Value f = field_with("abcdef");
  ASSERT_EQ(call(f, "setTextFormat", {format({{"size", num(20)}}), int_value(2), int_value(4)}).threw, 0u);
  // The single run 0-6 is split at both ends of the range 2-4. Setting size 12 again below makes
  // the middle equal to its neighbours, and the three become one run ending at 6.
  EXPECT_EQ(run_ends(f), (std::vector<std::uint32_t>{2, 4, 6}));
  EXPECT_EQ(sizes(f), "12,12,20,20,12,12");
  ASSERT_EQ(call(f, "setTextFormat", {format({{"size", num(12)}}), int_value(2), int_value(4)}).threw, 0u);
  EXPECT_EQ(run_ends(f), (std::vector<std::uint32_t>{6}));
  // A NaN is never equal: every code unit it covers is a run of its own.
  ASSERT_EQ(call(f, "setTextFormat", {format({{"size", num(NAN)}}), int_value(1), int_value(3)}).threw, 0u);
  EXPECT_EQ(run_ends(f), (std::vector<std::uint32_t>{1, 2, 3, 6}));

  // getTextFormat beyond the text reads the default format.
  const Value g = builtins::testing::call(f, "getTextFormat", {int_value(100)}).value;
  EXPECT_EQ(read(g, "size"), "12");
  EXPECT_EQ(read(g, "font"), "Times New Roman");

  // A throwing conversion leaves the runs and the version as they were.
  const Value h = field_with("abcdef");
  ASSERT_EQ(call(h, "setTextFormat", {format({{"size", num(20)}}), int_value(2), int_value(4)}).threw, 0u);
  const std::uint64_t before = data(h).version;
  // No range is given, so the call covers all three runs. Had it applied anything before the size
  // conversion threw, the run ends or the version would differ, so the format must be converted in
  // full before the runs are touched.
  const NativeResult r = call(h, "setTextFormat", {format({{"size", testing::throwing_object()}})});
  EXPECT_TRUE(throws_error(r, ErrorKind::kType, "no conversion"));
  EXPECT_EQ(run_ends(h), (std::vector<std::uint32_t>{2, 4, 6}));
  EXPECT_EQ(data(h).version, before);
}

TEST_F(TextFieldTest, DefaultTextFormatAppliesOnSuccessOnly) {
  const Value f = field_with("ab");
  const std::uint64_t before = data(f).version;
  put(f, "defaultTextFormat", format({{"font", str("Arial")}, {"size", num(10)}, {"align", str("center")}}));
  EXPECT_EQ(data(f).default_format.font, "Arial");
  EXPECT_EQ(data(f).default_format.align, kAlignCenter);
  // The default format applies to text set later. The text already there keeps its runs, so
  // nothing drawn has changed and the version stays.
  EXPECT_EQ(data(f).version, before);
  EXPECT_EQ(data(f).runs[0].format.font, "Times New Roman");  // the text keeps its format
  // bold converts without trouble and size throws. That bold is still false afterwards shows that
  // the format is applied as a whole or not at all.
  EXPECT_FALSE(try_put(f, "defaultTextFormat", format({{"bold", abi::kTrue}, {"size", testing::throwing_object()}})));
  (void)object::take_exception();
  EXPECT_FALSE(data(f).default_format.bold);
  EXPECT_EQ(data(f).default_format.size, 10);
  // Anything that is not a TextFormat applies nothing.
  put(f, "defaultTextFormat", str("no format"));
  put(f, "defaultTextFormat", value(sprite()));
  EXPECT_EQ(data(f).default_format.font, "Arial");
}

TEST_F(TextFieldTest, TextFormatConstructorAndConstants) {
  std::vector<Value> args;
  // Each argument is its own position, so the number a property reads back tells which parameter
  // filled it. Position 4 is undefined and must read as null, as must the two properties that 13
  // arguments do not reach. That bold reads "3" shows the constructor stores values unconverted.
  for (int k = 0; k < 13; ++k) args.push_back(k == 4 ? abi::kUndefined : int_value(k));
  const Value f = construct("flash.text::TextFormat", args).value;
  const char* names[] = {"font", "size", "color", "bold", "italic", "underline", "url", "target", "align",
                         "leftMargin", "rightMargin", "indent", "leading", "letterSpacing", "display"};
  for (int k = 0; k < 15; ++k) {
    const std::string want = k == 4 || k >= 13 ? "null" : std::to_string(k);
    EXPECT_EQ(read(f, names[k]), want) << names[k];
  }
  // Called directly with a null receiver, which must raise an error before the constructor stores
  // anything.
  EXPECT_TRUE(throws_error(text_format_constructor(abi::kNull, nullptr, 0), ErrorKind::kType,
                           "Error #1009: Cannot access a property or method of a null object reference."));
  const std::tuple<const char*, const char*, const char*> constants[] = {
      {"TextFieldAutoSize", "CENTER", "center"}, {"TextFieldAutoSize", "NONE", "none"},
      {"TextFormatAlign", "JUSTIFY", "justify"}, {"TextFormatAlign", "END", "end"},
      {"AntiAliasType", "ADVANCED", "advanced"}, {"TextFieldType", "INPUT", "input"},
      {"GridFitType", "SUBPIXEL", "subpixel"},
  };
  for (const auto& [cls, name, want] : constants) {
    EXPECT_EQ(read(class_object(std::string("flash.text::") + cls), name), want) << cls << "." << name;
  }
}

TEST_F(TextFieldTest, LayoutWithFallbackMetrics) {
  // An empty field: one line of width 0 with the default format's metrics.
  const Value empty = field();
  layout_text(data(empty));
  ASSERT_EQ(data(empty).lines.size(), 1u);
  // The default size is 12, so the line is 0.9 × 12 = 10.8 above and 0.2 × 12 = 2.4 below the
  // baseline even though it holds no text.
  EXPECT_EQ(data(empty).lines[0].width, 0);
  EXPECT_DOUBLE_EQ(data(empty).lines[0].ascent, 10.8);
  EXPECT_DOUBLE_EQ(data(empty).lines[0].descent, 2.4);

  // A trailing CR adds an empty line; the height adds its metrics and the previous leading.
  const Value cr = field();
  put(cr, "defaultTextFormat", format({{"leading", num(3)}}));
  put(cr, "text", str("ab\r"));
  EXPECT_EQ(read(cr, "numLines"), "2");
  // Two lines of 13.2 and one leading of 3 between them: 29.4. The last line's own leading is not
  // counted.
  EXPECT_DOUBLE_EQ(abi::number_of(builtins::testing::get(cr, "textHeight").value), 10.8 + 2.4 + 3 + 10.8 + 2.4);
  EXPECT_EQ(read(cr, "textWidth"), "12");

  struct Row {
    const char* text;
    double width;
    bool wrap;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> lines;  // start, end
    std::vector<double> widths;
  };
  // At size 10 each code unit is 5 wide, and the lines get the field's width less 4. For "aaa bbb"
  // at 34 the limit is 30: the seventh unit would make 35, so the line goes back to the space and
  // ends at 4. Its width of 15 leaves the trailing space out, whereas a leading space is counted,
  // as in " aaaaaaa". A CR belongs to no line, which is why "a\r\rb" has lines at 0-1, 2-2 and
  // 3-4.
  const Row rows[] = {
      // 19 × 5 = 95 fits within 96, the 20th letter makes 100.
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 100, true, {{0, 19}, {19, 30}}, {95, 55}},
      // Wrap at 30: the first line keeps the space, which is not measured.
      {"aaa bbb", 34, true, {{0, 4}, {4, 7}}, {15, 15}},
      {"   ", 100, false, {{0, 3}}, {0}},
      {"aaa bbb", 34, false, {{0, 7}}, {35}},
      {"a\r\rb", 100, false, {{0, 1}, {2, 2}, {3, 4}}, {5, 0, 5}},
      // A space at the line's start is no break point.
      {" aaaaaaa", 20, true, {{0, 3}, {3, 6}, {6, 8}}, {15, 15, 10}},
  };
  for (const Row& r : rows) {
    const Value f = field();
    // The default format must be set before the text, because the text takes the default format of
    // the moment it is assigned. In the other order the lines would be measured at size 12.
    put(f, "defaultTextFormat", format({{"size", num(10)}}));
    put(f, "width", num(r.width));
    put(f, "wordWrap", abi::box_boolean(r.wrap));
    put(f, "text", str(r.text));
    layout_text(data(f));
    const std::vector<TextLine>& lines = data(f).lines;
    // A fatal check, because the loop below indexes the expected lines and widths by the actual
    // line count.
    ASSERT_EQ(lines.size(), r.lines.size()) << r.text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].start, r.lines[i].first) << r.text << " line " << i;
      EXPECT_EQ(lines[i].end, r.lines[i].second) << r.text << " line " << i;
      EXPECT_EQ(lines[i].width, r.widths[i]) << r.text << " line " << i;
    }
  }
  const Value wrapped = field();
  put(wrapped, "defaultTextFormat", format({{"size", num(10)}}));
  put(wrapped, "width", num(34));
  put(wrapped, "wordWrap", abi::kTrue);
  put(wrapped, "text", str("aaa bbb"));
  // No layout_text call comes first: the method answers for the current text by itself. The
  // returned line includes the trailing space that its measured width leaves out.
  EXPECT_TRUE(gives_text(call(wrapped, "getLineText", {int_value(0)}), "aaa "));
  EXPECT_TRUE(gives_text(call(wrapped, "getLineText", {int_value(1)}), "bbb"));
  EXPECT_TRUE(throws_error(call(wrapped, "getLineText", {int_value(-1)}), ErrorKind::kRange, kOutOfBounds));
  EXPECT_TRUE(throws_error(call(wrapped, "getLineText", {int_value(2)}), ErrorKind::kRange, kOutOfBounds));

  // Letter spacing adds to every advance.
  const Value spaced = field();
  put(spaced, "defaultTextFormat", format({{"size", num(10)}, {"letterSpacing", num(2)}}));
  put(spaced, "text", str("abc"));
  // (5 + 2) × 3 = 21: the spacing is added after the last letter too.
  EXPECT_EQ(read(spaced, "textWidth"), "21");
}

TEST_F(TextFieldTest, LayoutIsLazy) {
  const Value f = field_with("abc");
  layout_text(data(f));
  // A copy, not a reference, since a later layout may rewrite the lines in place and the
  // comparison would then compare them with themselves.
  const std::vector<TextLine> before = data(f).lines;
  data(f).text = u"abcdef";  // not through the setter: nothing asks for a new layout
  layout_text(data(f));
  // The line still ends at 3 although the text now has six code units. layout_text keeps the lines
  // it has unless the layout is marked dirty, so code that changes the data without a setter has
  // to mark it.
  EXPECT_EQ(data(f).lines[0].end, before[0].end);
  // The width setter renews it.
  put(f, "width", num(50));
  // The setter stores the new width at once but only marks the layout. The lines are not current
  // until the next layout.
  EXPECT_TRUE(data(f).layout_dirty);
  EXPECT_EQ(data(f).width, 50);
}

TEST_F(TextFieldTest, AutoSizeFitsTheBox) {
  struct Row {
    const char* mode;
    bool wrap;
    double x, width, height;
  };
  // "aaaaaaaaaa" at size 10 measures 50; one line is 9 + 2 high.
  const Row rows[] = {
      {"left", false, 0, 54, 15},
      {"right", false, 46, 54, 15},
      {"center", false, 23, 54, 15},
      {"left", true, 0, 100, 15},
      {"right", true, 0, 100, 15},
      {"none", false, 0, 100, 100},
  };
  // The fitted box is the text plus 4 in each direction: 50 + 4 = 54 wide and 11 + 4 = 15 high.
  // "right" keeps the right edge, so x = 100 - 54 = 46; "center" splits the difference, (100 - 54)
  // / 2 = 23. With wordWrap the width is what the lines are broken to, so it stays at 100 and only
  // the height is fitted.
  for (const Row& r : rows) {
    const Value f = field();
    put(f, "defaultTextFormat", format({{"size", num(10)}}));
    put(f, "wordWrap", abi::box_boolean(r.wrap));
    put(f, "text", str("aaaaaaaaaa"));
    const std::uint64_t before = data(f).version;
    put(f, "autoSize", str(r.mode));
    EXPECT_EQ(data(f).x, r.x) << r.mode << r.wrap;
    EXPECT_EQ(data(f).width, r.width) << r.mode << r.wrap;
    EXPECT_DOUBLE_EQ(data(f).height, r.height) << r.mode << r.wrap;
    // Fitting moves and resizes the box but does not renew the version, so the version alone does
    // not tell that the box changed.
    EXPECT_EQ(data(f).version, before);
  }
  // Later text resizes the field again.
  const Value f = field();
  put(f, "defaultTextFormat", format({{"size", num(10)}}));
  put(f, "autoSize", str("left"));
  put(f, "text", str("aa"));
  // Two letters of 5 plus 4. The mode was set while the field was empty, so this width comes from
  // the text setter fitting the box again.
  EXPECT_EQ(data(f).width, 14);
}

// em 1024, ascent 800, descent 200; the plain face has 'a' 512 and 'b' 1024 wide, the bold one
// 'a' 256 wide.
struct FakeFonts {
  // Static because the installed source hands out a span over the entries and pointers to the
  // records. They have to stay alive until TearDown removes the source.
  static inline std::vector<flash::FontListing> entries;
  static inline flash::FontRecord plain, bold;
  static void install() {
    plain = flash::FontRecord{};
    plain.id = 1;
    plain.em_square = 1024;
    plain.ascent = 800;
    plain.descent = 200;
    plain.advances = {512, 1024};
    plain.glyph_of_code = {{u'a', 0}, {u'b', 1}};
    // A copy, so the two faces share em square, ascent, descent and glyph numbers, and only the
    // width of 'a' tells which one was used.
    bold = plain;
    bold.id = 2;
    bold.advances = {256, 1024};
    entries = {{"Fake", false, false, 1}, {"Fake", true, false, 2}};
    set_text_font_source({[] { return std::span<const flash::FontListing>(entries); },
                          [](std::uint16_t id) -> const flash::FontRecord* {
                            // An id that is not in the list gives null, which the measuring code
                            // treats as no font.
                            return id == 1 ? &plain : id == 2 ? &bold : nullptr;
                          }});
  }
};

TEST_F(TextFieldTest, EmbeddedFontMetrics) {
  FakeFonts::install();
  struct Row {
    const char* font;
    bool bold;
    const char* text;
    double width;
  };
  const Row rows[] = {
      {"Fake", false, "ab", 30},      // 512 × 20 / 1024 + 1024 × 20 / 1024
      {"Missing", false, "ab", 30},   // the first font of the list
      {"Fake", true, "ab", 25},       // the bold face before the plain one
      {"Missing", true, "ab", 30},    // no such name: the first font whatever its style
      {"Fake", false, "az", 20},      // 'z' has no glyph: half the size
  };
  for (const Row& r : rows) {
    const Value f = field();
    put(f, "defaultTextFormat", format({{"font", str(r.font)}, {"size", num(20)}, {"bold", abi::box_boolean(r.bold)}}));
    put(f, "text", str(r.text));
    layout_text(data(f));
    ASSERT_EQ(data(f).lines.size(), 1u);
    EXPECT_EQ(data(f).lines[0].width, r.width) << r.font << " " << r.bold << " " << r.text;
    // 800 × 20 / 1024 and 200 × 20 / 1024. The em square is a power of two, so the results are
    // exact and can be compared with plain equality, unlike the 10.8 and 2.4 of the fallback
    // metrics.
    EXPECT_EQ(data(f).lines[0].ascent, 15.625);
    EXPECT_EQ(data(f).lines[0].descent, 3.90625);
  }
  // What the renderers measure glyphs with, letter spacing left to them.
  CharFormat f20;
  f20.size = 20;
  f20.letter_spacing = 3;
  // 1024 × 20 / 1024 = 20, without the letter spacing of 3 set above. A missing glyph and a
  // missing font both give half the size, 10.
  EXPECT_EQ(glyph_advance(f20, &FakeFonts::plain, u'b'), 20);
  EXPECT_EQ(glyph_advance(f20, &FakeFonts::plain, u'z'), 10);
  EXPECT_EQ(glyph_advance(f20, nullptr, u'a'), 10);
  const NativeResult fonts = builtins::testing::call_static("flash.text::Font", "enumerateFonts", {abi::kFalse});
  ASSERT_EQ(fonts.threw, 0u);
  // Both faces are listed, in the order of the entries, although they share one name.
  EXPECT_EQ(read(fonts.value, "length"), "2");
  const Value first = builtins::testing::get(fonts.value, "0").value;
  const Value second = builtins::testing::get(fonts.value, "1").value;
  EXPECT_EQ(flash::class_name_of(object::as_object(first)), "flash.text::Font");
  EXPECT_EQ(read(first, "fontName"), "Fake");
  EXPECT_EQ(read(first, "fontStyle"), "regular");
  EXPECT_EQ(read(second, "fontStyle"), "bold");
  EXPECT_EQ(read(second, "fontType"), "embedded");
}

// Without a stand-in the layout reads the installed library's fonts.
TEST_F(TextFieldTest, LibraryFontsReachTheLayout) {
  const Value before = builtins::testing::call_static("flash.text::Font", "enumerateFonts").value;
  // SetUp dropped any library and no font source is set, so the list starts empty. The one font
  // found later must therefore come from the library loaded here.
  EXPECT_EQ(read(before, "length"), "0");
  test::SwfWriter w;
  w.tag(swf::tag_code::define_font2,
        flash::testing::font_tag(1, 2, "Lib", {'a', 'b'}, std::vector<std::int16_t>{512, 1024}, 800, 200));
  flash::testing::load_library(w);
  const Value f = field();
  put(f, "defaultTextFormat", format({{"size", num(20)}}));
  put(f, "text", str("ab"));
  layout_text(data(f));
  // The format still names the default "Times New Roman", which the library does not have, so its
  // first font is used: 10 + 20 = 30. The fallback metrics would give 20.
  EXPECT_EQ(data(f).lines[0].width, 30);
  EXPECT_EQ(data(f).lines[0].ascent, 15.625);
  const Value fonts = builtins::testing::call_static("flash.text::Font", "enumerateFonts").value;
  EXPECT_EQ(read(fonts, "length"), "1");
  EXPECT_EQ(read(builtins::testing::get(fonts, "0").value, "fontName"), "Lib");
  // Leaves no library behind for tests outside this fixture, which do not run its SetUp.
  flash::reset_asset_library();
}

// Needs no player, as html_to_text is a plain function from string to string.
TEST(HtmlToText, EntitiesTagsAndUnclosedRest) {
  // Tag names match in any case and with spaces around them, but entity names by exact case: &AMP;
  // and &unknown; leave nothing behind. A tag that is not closed drops the rest of the input, as
  // in "a<b", and so does a bare & at the end. &nbsp; becomes U+00A0, two bytes in UTF-8. A line
  // feed passes through unchanged, and two <br> at the end leave one CR.
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"a<br>b&amp;c&#39;d</p>", "a\rb&cd"},
      {"<B>x</B>", "x"},
      {"x&", "x"},
      {"a<b", "a"},
      {"&nbsp;", "\xC2\xA0"},
      {"&lt;&gt;&quot;&apos;&AMP;&unknown;", "<>\"'"},
      {"a< BR />b<br/>c<li>d</li>", "a\rb\rcd"},
      {"x&amp", "x&"},  // an entity name may end with the input
      {"one\ntwo<br><br>", "one\ntwo\r"},
      {"\xC3\xA9<p>\xE2\x82\xAC</P>", "\xC3\xA9\xE2\x82\xAC"},
      {"", ""},
  };
  for (const auto& [html, want] : rows) EXPECT_EQ(html_to_text(html), want) << html;
}

TEST_F(TextFieldTest, ProbesAnswerForFields) {
  const Value f = field_with("ab");
  flash::DisplayNode& node = *flash::display_node_of_value(f);
  // The probes are how code that knows only display nodes reaches a field's contents. They are
  // filled in by the hooks SetUp installs and emptied again by TearDown.
  const flash::DisplayContentProbes& p = flash::display_content_probes();
  put(f, "type", str("input"));
  put(f, "multiline", abi::kTrue);
  put(f, "maxChars", int_value(4));
  const std::optional<flash::TextFieldInput> in = p.text_field_input(node);
  ASSERT_TRUE(in);
  EXPECT_TRUE(in->input);
  EXPECT_TRUE(in->multiline);
  EXPECT_EQ(in->max_chars, 4);
  EXPECT_EQ(in->text, u"ab");
  const std::uint64_t before = data(f).version;
  p.set_text_field_text(node, u"x\ny");
  // Text set through the probe gets the same line break conversion as the text property, and it
  // renews the version as well.
  EXPECT_EQ(data(f).text, u"x\ry");
  EXPECT_NE(data(f).version, before);
  p.resize_text_field(node, flash::TextFieldAxis::height, 40);
  EXPECT_EQ(p.text_field_box(node)->height, 40);
  // Lays out the new text before the print is taken, so that its line count of 2 belongs to "x\ry"
  // and not to the earlier "ab".
  layout_text(data(f));
  const std::optional<flash::TextFieldPrint> print = p.text_field_print(node);
  ASSERT_TRUE(print);
  // The stamp is the field's version, so comparing two prints shows a change of text but not, for
  // example, a border being switched on.
  EXPECT_EQ(print->change_stamp, data(f).version);
  EXPECT_EQ(print->line_count, 2u);
  EXPECT_EQ(print->background_color, 0xFFFFFFu);
  // Another node kind is no field.
  EXPECT_FALSE(p.text_field_input(flash::display_node_of(sprite())));
}

}  // namespace
}  // namespace orv::drawing
