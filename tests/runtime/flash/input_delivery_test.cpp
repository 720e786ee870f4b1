/*
 * Feeds pointer, button, wheel, modifier and key records to the input delivery and compares the
 * events that listeners receive, in order and with their data. The fixture registers one logging
 * listener on the watched objects; send delivers records and returns the lines logged since the
 * last call. Pointer state, hover, focus and modifiers live in the player and carry over from one
 * send to the next, so the steps inside a test depend on their order. The clock is set by hand,
 * and text fields are faked by a map from node to input state, which delivery reads and writes
 * through probes.
 */
#include "runtime/flash/input_delivery.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "display_tree_fixture.h"
#include "runtime/builtins/frame_clock.h"
#include "runtime/builtins/installer.h"
#include "runtime/flash/display_list.h"
#include "runtime/flash/frame_step.h"
#include "runtime/flash/player.h"
#include "runtime/object/calls.h"
#include "runtime/object/classes.h"
#include "runtime/object/exceptions.h"
#include "runtime/window/clock.h"

namespace orv::flash {
namespace {

// watch listens for exactly these types, so an event of another type would not show up in a log.
constexpr const char* kTypes[] = {"mouseMove",      "mouseDown",     "mouseUp",        "click",
                                  "doubleClick",    "releaseOutside", "rightMouseDown", "rightMouseUp",
                                  "rightClick",     "middleMouseDown", "middleMouseUp", "middleClick",
                                  "mouseWheel",     "mouseOver",     "mouseOut",       "rollOver",
                                  "rollOut",        "mouseLeave",    "keyDown",        "keyUp",
                                  "change"};

// %g drops trailing zeros, so 10.0 is logged as "10", and it keeps six significant digits, which
// hides tiny rounding errors in local points.
std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// A fake text field owner: each kind-5 node's input state, and the texts it was given.
std::map<const DisplayNode*, TextFieldInput>& fields() {
  // The map outlives a single test and is keyed by node address, so it has to be cleared before a
  // new tree can reuse an address.
  static std::map<const DisplayNode*, TextFieldInput> m;
  return m;
}
// A node that was never registered has no input state, which is different from a registered field
// that takes no input.
std::optional<TextFieldInput> fake_field_input(const DisplayNode& node) {
  const auto it = fields().find(&node);
  if (it == fields().end()) return std::nullopt;
  return it->second;
}
// Stores the edited text in the same entry that fake_field_input reads, so successive edits build
// on each other and text_of sees the result.
void fake_set_field_text(DisplayNode& node, std::u16string_view text) { fields()[&node].text = text; }
std::optional<TextFieldBox> fake_field_box(const DisplayNode&) { return TextFieldBox{0, 0, 100, 20}; }

// Every listed object logs each event it receives as the target, one line:
// type target related localX,localY buttonDown ctrl alt shift delta.
class InputDeliveryTest : public testing::DisplayTreeTest {
 protected:
  // Clock and field map are shared state outside the fixture object, so each test starts them
  // afresh: time 0 and no fields.
  void SetUp() override {
    DisplayTreeTest::SetUp();
    builtins::set_frame_clock(0);
    fields().clear();
    DisplayContentProbes& probes = display_content_probes();
    probes.text_field_input = &fake_field_input;
    probes.set_text_field_text = &fake_set_field_text;
    probes.text_field_box = &fake_field_box;
  }
  // Undoes the global settings, including the trace switch that one test turns on, so that later
  // tests do not inherit them.
  void TearDown() override {
    builtins::clear_frame_clock();
    input_trace_enabled() = false;
    DisplayTreeTest::TearDown();
  }
  // The listener captures this fixture and writes to log_. A failed ASSERT_TRUE leaves only this
  // function, not the calling test.
  void watch(std::initializer_list<AsObject*> objects) {
    const Value fn = listener(0, [this](Value e) {
      const EventData& d = *event_data_of(e);
      // Capture and bubble calls are dropped. Otherwise a click on A would be logged once more for
      // the watched stage above it.
      if (d.event_phase != kPhaseAtTarget) return NativeResult{0, abi::kUndefined};
      // A null related object is passed on as nullptr, which shows as "-" in the expected lines.
      std::string line = object::to_utf8(d.type) + " " + name_of(object::as_object(d.target)) + " " +
                         name_of(abi::is_null(d.related_object) ? nullptr : object::as_object(d.related_object)) +
                         " " + number(d.local_x) + "," + number(d.local_y) + " " + (d.button_down ? "1" : "0") +
                         " " + (d.ctrl_key ? "1" : "0") + (d.alt_key ? "1" : "0") + (d.shift_key ? "1" : "0") +
                         " " + std::to_string(d.delta);
      log_.push_back(line);
      return NativeResult{0, abi::kUndefined};
    });
    for (AsObject* o : objects) {
      for (const char* t : kTypes) ASSERT_TRUE(add_event_listener(o, atom(t), fn, false, 0));
    }
  }
  // Delivers the records and gives the log since the last call.
  std::vector<std::string> send(std::initializer_list<InputEvent> records) {
    // Records go in one at a time. With an empty list nothing is delivered, and the call just
    // collects what direct dispatches have logged.
    for (const InputEvent& e : records) deliver_input_event(e);
    std::vector<std::string> out;
    // The swap empties log_, so each call returns only new lines.
    out.swap(log_);
    return out;
  }
  static InputEvent move(double x, double y) { return pointer_event(kInputPointerMove, 0, x, y); }
  static InputEvent down(double x, double y, std::uint8_t button = kLeftButton) {
    return pointer_event(kInputButtonDown, button, x, y);
  }
  static InputEvent up(double x, double y, std::uint8_t button = kLeftButton) {
    return pointer_event(kInputButtonUp, button, x, y);
  }
  // Sprites A at (0, 0) and B at (100, 0), each over a 50 × 50 square.
  void two_buttons() {
    // The squares are shapes, so the pointer's target is the sprite around them; this is why A and
    // B appear in the logs and the squares do not.
    a_ = box(stage(), "A");
    square(a_, "", 0, 0, 50);
    b_ = box(stage(), "B", 100, 0);
    square(b_, "", 0, 0, 50);
    watch({stage(), a_, b_});
  }
  // A text field at (x, y), 100 × 20.
  static AsObject* field(AsObject* parent, std::string_view name, double x, double y, TextFieldInput state) {
    // Starts as a plain shape and becomes a text field by its kind. The state is stored under the
    // node's address, where the fake probes look it up.
    AsObject* o = named(shape(), name);
    DisplayNode& n = display_node_of(o);
    n.kind = kKindTextField;
    fields()[&n] = std::move(state);
    return place(parent, o, x, y);
  }
  // Meant for objects made by field: for another node, operator[] would add an empty entry and so
  // register it as a field.
  static std::u16string text_of(const AsObject* o) { return fields()[&display_node_of(o)].text; }
  using Log = std::vector<std::string>;
  Log log_;
  AsObject* a_ = nullptr;
  AsObject* b_ = nullptr;
};

// Events of one move come in a fixed order: mouseOut and rollOut for what was left, rollOver and
// mouseOver for what was entered, and mouseMove last.
TEST_F(InputDeliveryTest, MovesAndHover) {
  two_buttons();
  EXPECT_EQ(send({move(10, 10)}), (Log{"rollOver stage - 10,10 0 000 0", "rollOver A - 10,10 0 000 0",
                                       "mouseOver A - 10,10 0 000 0", "mouseMove A - 10,10 0 000 0"}));
  // A second move to the same position with the same target sends nothing at all.
  EXPECT_EQ(send({move(10, 10)}), Log{});
  EXPECT_EQ(send({move(10, 20)}), Log{"mouseMove A - 10,20 0 000 0"});
  // The stage contains both A and B, so it gets neither rollOut nor rollOver. Local points belong
  // to each target: stage x 110 is 110 in A but 110 - 100 = 10 in B.
  EXPECT_EQ(send({move(110, 20)}), (Log{"mouseOut A B 110,20 0 000 0", "rollOut A B 110,20 0 000 0",
                                        "rollOver B A 10,20 0 000 0", "mouseOver B A 10,20 0 000 0",
                                        "mouseMove B - 10,20 0 000 0"}));
  // The same place after the object under the pointer moved away: hover follows, no mouseMove.
  display_node_of(b_).matrix.tx = 300;
  // The matrix was written directly, past the natives, so the change has to be reported by hand
  // before the next hit test.
  note_display_change();
  EXPECT_EQ(send({move(110, 20)}), (Log{"mouseOut B stage -190,20 0 000 0", "rollOut B stage -190,20 0 000 0",
                                        "mouseOver stage B 110,20 0 000 0"}));
  // With B gone from under the pointer, the stage itself is hovered, not nothing.
  EXPECT_EQ(player().hover, stage());
  // Modifiers and the wheel.
  InputEvent mods;
  // A modifier record sends no event of its own; its state shows in the events after it. The flag
  // appears as the ctrl digit and shift as the third, which gives "101".
  mods.kind = kInputModifiers;
  mods.flag = 1;
  mods.shift = 1;
  EXPECT_EQ(send({mods, pointer_event(kInputWheel, 0, 10, 5, -3)}),
            (Log{"mouseOut stage A 10,5 0 101 0", "rollOver A stage 10,5 0 101 0", "mouseOver A stage 10,5 0 101 0",
                 "mouseWheel A - 10,5 0 101 -3"}));
}

// A NaN position misses everything and never equals the last one, so every such move is sent.
TEST_F(InputDeliveryTest, NaNPositionsGoToTheStageAsMoves) {
  // A is hovered first, so the first NaN move also has to leave A. Only the last line is compared,
  // as the hover lines before it come in the first round alone.
  two_buttons();
  send({move(10, 10)});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int i = 0; i < 2; ++i) {
    const Log log = send({move(nan, 5)});
    ASSERT_FALSE(log.empty());
    // 15 characters are exactly "mouseMove stage"; the local point behind them is left out of the
    // comparison.
    EXPECT_EQ(log.back().substr(0, 15), "mouseMove stage");
  }
  EXPECT_EQ(player().hover, stage());
}

TEST_F(InputDeliveryTest, PressesAndReleases) {
  two_buttons();
  send({move(10, 10)});
  // The button flag is already 1 in mouseDown and already 0 in mouseUp, and click follows mouseUp.
  EXPECT_EQ(send({down(10, 10), up(10, 10)}), (Log{"mouseDown A - 10,10 1 000 0", "mouseUp A - 10,10 0 000 0",
                                                   "click A - 10,10 0 000 0"}));
  // The release happens over B, so the hover moves first, still with the button flag 1. Then B
  // gets mouseUp, and A, where the press began, gets releaseOutside instead of a click.
  EXPECT_EQ(send({down(10, 10), up(110, 10)}),
            (Log{"mouseDown A - 10,10 1 000 0", "mouseOut A B 110,10 1 000 0", "rollOut A B 110,10 1 000 0",
                 "rollOver B A 10,10 1 000 0", "mouseOver B A 10,10 1 000 0", "mouseUp B - 10,10 0 000 0",
                 "releaseOutside A - 110,10 0 000 0"}));
  // A taken off the stage between press and release gets nothing.
  send({move(10, 10)});
  send({down(10, 10)});
  detach(a_);
  // A is still named as the related object but gets no mouseOut, rollOut or releaseOutside. The
  // stage gets a rollOver because A, once detached, no longer shares it as an ancestor.
  EXPECT_EQ(send({up(110, 10)}), (Log{"rollOver stage A 110,10 1 000 0", "rollOver B A 10,10 1 000 0",
                                      "mouseOver B A 10,10 1 000 0", "mouseUp B - 10,10 0 000 0"}));
}

// These buttons leave the buttonDown flag at 0. Button 7 shows that a number above 2 is handled
// like the middle button.
TEST_F(InputDeliveryTest, RightAndMiddleButtons) {
  two_buttons();
  send({move(10, 10)});
  for (const std::uint8_t button : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{7}}) {
    const std::string prefix = button == 1 ? "right" : "middle";
    SCOPED_TRACE(button);
    EXPECT_EQ(send({down(10, 10, button), up(10, 10, button)}),
              (Log{prefix + "MouseDown A - 10,10 0 000 0", prefix + "MouseUp A - 10,10 0 000 0",
                   prefix + "Click A - 10,10 0 000 0"}));
    send({down(10, 10, button)});
    const Log log = send({up(110, 10, button), move(10, 10)});
    ASSERT_GE(log.size(), 5u);
    // Four hover lines come before it: mouseOut A, rollOut A, rollOver B and mouseOver B. The
    // extra move back to A leaves the pointer in place for the next button.
    EXPECT_EQ(log[4], prefix + "MouseUp B - 10,10 0 000 0");
    for (const std::string& line : log) EXPECT_EQ(line.find("releaseOutside"), std::string::npos);
    for (const std::string& line : log) EXPECT_EQ(line.find("Click"), std::string::npos);
  }
}

// The longest gap for a double click is 500 ms, inclusive: 1000 to 1500 counts and 1000 to 1501
// does not. A double click uses up its pair, so a third quick click is a plain click again.
TEST_F(InputDeliveryTest, DoubleClicksByTheClock) {
  struct Case {
    std::vector<double> release_times;
    bool enabled;
    Log expected;
  };
  const Case cases[] = {
      {{1000, 1500}, true, {"click", "doubleClick"}},
      {{1000, 1501}, true, {"click", "click"}},
      {{1000, 1010, 1020}, true, {"click", "doubleClick", "click"}},
      {{1000, 1010}, false, {"click", "click"}},
  };
  two_buttons();
  for (const Case& c : cases) {
    display_node_of(a_).double_click_enabled = c.enabled;
    // Forgets the last click of the previous case; otherwise it could pair with the first click
    // here, as every case starts again at 1000.
    player().last_click_target = nullptr;
    Log clicks;
    for (const double t : c.release_times) {
      builtins::set_frame_clock(t);
      for (const std::string& line : send({down(10, 10), up(10, 10)})) {
        // Keeps only the click types; the press, release and hover lines of the same send are of
        // no interest here.
        const std::string type = line.substr(0, line.find(' '));
        if (type == "click" || type == "doubleClick") clicks.push_back(type);
      }
    }
    EXPECT_EQ(clicks, c.expected);
  }
}

// P holds both chains, P > Q1 > R1 and P > Q2 > R2, so a move between the leaves crosses only the
// parts below P.
TEST_F(InputDeliveryTest, RollsBetweenNestedChainsAndLeaving) {
  AsObject* p = box(stage(), "P");
  AsObject* q1 = box(p, "Q1");
  AsObject* r1 = box(q1, "R1");
  square(r1, "", 0, 0, 50);
  AsObject* q2 = box(p, "Q2", 100, 0);
  AsObject* r2 = box(q2, "R2");
  square(r2, "", 0, 0, 50);
  watch({stage(), p, q1, r1, q2, r2});
  send({move(10, 10)});
  // rollOut runs from the inside out, R1 then Q1, and rollOver from the outside in, Q2 then R2.
  // The common ancestors P and the stage get neither.
  EXPECT_EQ(send({move(110, 10)}),
            (Log{"mouseOut R1 R2 110,10 0 000 0", "rollOut R1 R2 110,10 0 000 0", "rollOut Q1 R2 110,10 0 000 0",
                 "rollOver Q2 R1 10,10 0 000 0", "rollOver R2 R1 10,10 0 000 0", "mouseOver R2 R1 10,10 0 000 0",
                 "mouseMove R2 - 10,10 0 000 0"}));
  // Leaving the window rolls out of the whole chain up to the stage before mouseLeave. Coming back
  // at the same position brings the hover events back but no mouseMove, because the last position
  // is still (110, 10).
  EXPECT_EQ(send({InputEvent{kInputPointerLeave}, move(110, 10)}),
            (Log{"mouseOut R2 - 10,10 0 000 0", "rollOut R2 - 10,10 0 000 0", "rollOut Q2 - 10,10 0 000 0",
                 "rollOut P - 110,10 0 000 0", "rollOut stage - 110,10 0 000 0", "mouseLeave stage - 0,0 0 000 0",
                 "rollOver stage - 110,10 0 000 0", "rollOver P - 110,10 0 000 0", "rollOver Q2 - 10,10 0 000 0",
                 "rollOver R2 - 10,10 0 000 0", "mouseOver R2 - 10,10 0 000 0"}));
  // A hovered object taken off the stage gets no mouseOut.
  detach(q2);
  // R2 is still the related object, but its chain no longer reaches the stage. So the stage and P
  // count as newly entered and get rollOver again.
  EXPECT_EQ(send({move(10, 10)}), (Log{"rollOver stage R2 10,10 0 000 0", "rollOver P R2 10,10 0 000 0",
                                       "rollOver Q1 R2 10,10 0 000 0", "rollOver R1 R2 10,10 0 000 0",
                                       "mouseOver R1 R2 10,10 0 000 0", "mouseMove R1 - 10,10 0 000 0"}));
}

TEST_F(InputDeliveryTest, AThrowingListenerIsReportedAndDeliveryGoesOn) {
  two_buttons();
  // The listener both sets the pending exception and returns threw = 1, the two signs of a
  // throwing native.
  ASSERT_TRUE(add_event_listener(a_, atom("click"), listener(1, [](Value) {
                                   object::throw_error(object::ErrorKind::kError, "boom");
                                   return NativeResult{1, abi::kUndefined};
                                 }),
                                 false, 0));
  send({move(10, 10)});
  ::testing::internal::CaptureStderr();
  // The third record follows the throwing click, so B being hovered afterwards proves that the
  // rest of the list was still delivered.
  const std::vector<InputEvent> records = {down(10, 10), up(10, 10), move(110, 10)};
  deliver_input(records);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[game] uncaught error in click: Error: boom\n");
  EXPECT_EQ(player().hover, b_);
  // The reported exception must be taken off, or it would surface in whatever code runs next.
  EXPECT_FALSE(object::exception_pending());
}

TEST_F(InputDeliveryTest, LocalPointsInTransformedTargets) {
  AsObject* c = box(stage(), "C");
  watch({c});
  // The pointer is set directly and the events are dispatched without a hit test, so C needs no
  // content to be the target.
  player().pointer_x = 196;
  player().pointer_y = 6;
  // A quarter turn scaled by 2 at (200, 0): own (3, 2) is stage (196, 6).
  display_node_of(c).matrix = {0, 2, -2, 0, 200, 0};
  (void)dispatch_mouse_event("click", c, true, nullptr, 0);
  // Singular: the translation alone is taken off.
  display_node_of(c).matrix = {0, 0, 0, 0, 200, 50};
  (void)dispatch_mouse_event("click", c, true, nullptr, 0);
  // The second line is the plain difference to the translation: 196 - 200 = -4 and 6 - 50 = -44.
  // The empty send only fetches the log.
  EXPECT_EQ(send({}), (Log{"click C - 3,2 0 000 0", "click C - -4,-44 0 000 0"}));
}

// Each traced event prints one line with the path from the stage down to its target, as
// name[class] parts. The mouseMove is dispatched too, but it must leave no line.
TEST_F(InputDeliveryTest, InputTraceLines) {
  AsObject* outer = box(stage(), "");
  display_node_of(outer).name = abi::kNull;
  AsObject* inner = box(outer, "knob");
  // A name whose conversion to text throws prints as nothing, and leaves nothing pending.
  AsObject* odd = box(inner, "");
  AsClass* bad = builtins::define_class("test", "BadName", object::builtin_classes().object);
  // The unary plus turns the lambda, which captures nothing, into a plain function pointer.
  builtins::define_method(bad->instance_traits, "toString", +[](Value, const Value*, std::uint64_t) -> NativeResult {
    object::throw_error(object::ErrorKind::kError, "no text");
    return object::native_threw();
  });
  // The name is an object instead of a string, so printing it has to call the throwing toString.
  display_node_of(odd).name = object::construct_class(bad, nullptr, 0).value;
  input_trace_enabled() = true;
  ::testing::internal::CaptureStderr();
  (void)dispatch_mouse_event("mouseMove", inner, true, nullptr, 0);
  (void)dispatch_mouse_event("click", inner, true, nullptr, 0);
  (void)dispatch_mouse_event("mouseDown", odd, true, nullptr, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[input] click -> null[flash.display::Stage] / null[flash.display::Sprite] / "
            "knob[flash.display::Sprite]\n"
            "[input] mouseDown -> null[flash.display::Stage] / null[flash.display::Sprite] / "
            "knob[flash.display::Sprite] / [flash.display::Sprite]\n");
  EXPECT_FALSE(object::exception_pending());
}

// The four values of a field state are: takes input, multiline, maxChars and text. F takes input
// and G does not, and this decides whether a click elsewhere removes the focus.
TEST_F(InputDeliveryTest, ClicksMoveTheFocusOnAndOffInputFields) {
  two_buttons();
  AsObject* f = field(stage(), "F", 0, 200, {true, false, 0, u""});
  AsObject* plain = field(stage(), "G", 200, 200, {false, false, 0, u""});
  send({down(10, 210), up(10, 210)});
  // The press at (10, 210) lies in F's box, which covers 0 to 100 by 200 to 220.
  EXPECT_EQ(player().focus, f);
  send({down(10, 10), up(10, 10)});
  EXPECT_EQ(player().focus, nullptr);
  // A focus that is no input field stays.
  player().focus = plain;
  // Same click on A as before, but now the focus is on G, which takes no input, so it is kept.
  send({down(10, 10), up(10, 10)});
  EXPECT_EQ(player().focus, plain);
}

TEST_F(InputDeliveryTest, TypingIntoAFocusedInputField) {
  // state is the field before the key and expected its text afterwards; changes is 0 or 1, the
  // number of change events.
  struct Case {
    const char* what;
    TextFieldInput state;
    bool down;
    std::uint32_t key_code;
    std::uint32_t character;
    std::u16string expected;
    int changes;
  };
  // The limit counts the text already there: with maxChars 3 "ab" takes one more character, and
  // then the next is refused. A character above 0xFFFF is stored as a surrogate pair, while a lone
  // surrogate or a code above 0x10FFFF becomes "?".
  const Case cases[] = {
      {"appended below maxChars", {true, false, 3, u"ab"}, true, 69, 233, u"ab\u00e9", 1},
      {"ignored at maxChars", {true, false, 3, u"ab\u00e9"}, true, 88, 'x', u"ab\u00e9", 0},
      {"maxChars 0 means no limit", {true, false, 0, u"abcdef"}, true, 71, 'g', u"abcdefg", 1},
      {"backspace drops a code unit", {true, false, 0, u"ab"}, true, 8, 8, u"a", 1},
      {"backspace on an empty text still changes", {true, false, 0, u""}, true, 8, 8, u"", 1},
      {"enter in a multiline field", {true, true, 0, u"a"}, true, 13, 13, u"a\r", 1},
      {"enter in a single-line field", {true, false, 0, u"a"}, true, 13, 13, u"a", 0},
      {"a control character", {true, false, 0, u"a"}, true, 65, 1, u"a", 0},
      {"delete", {true, false, 0, u"a"}, true, 46, 127, u"a", 0},
      {"a code beyond the first plane", {true, false, 0, u""}, true, 0, 0x1F600, u"\U0001F600", 1},
      {"a surrogate code", {true, false, 0, u""}, true, 0, 0xD800, u"?", 1},
      {"a code beyond the last plane", {true, false, 0, u""}, true, 0, 0x110000, u"?", 1},
      {"key up edits nothing", {true, false, 0, u"a"}, false, 88, 'x', u"a", 0},
      {"a dynamic field takes no typing", {false, false, 0, u"a"}, true, 88, 'x', u"a", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    display_node_of(stage()).children.clear();
    // New nodes may get the addresses of earlier ones, so old states must not be left in the map.
    fields().clear();
    AsObject* f = field(stage(), "F", 0, 0, c.state);
    watch({f});
    player().focus = f;
    const Log log = send({key_event(c.down, c.key_code, c.character)});
    EXPECT_EQ(text_of(f), c.expected);
    // The key event itself is logged even when the text stays the same; a change event, if there
    // is one, comes after it.
    ASSERT_EQ(log.size(), 1u + static_cast<std::size_t>(c.changes));
    EXPECT_EQ(log[0].substr(0, log[0].find(' ')), c.down ? "keyDown" : "keyUp");
    if (c.changes == 1) {
      EXPECT_EQ(log[1], "change F - 0,0 0 000 0");
    }
  }
}

// The parent is detached, not the field, so the field still has a parent but no path to the stage.
// The key then goes to the stage, and the text stays "a" although the field takes input.
TEST_F(InputDeliveryTest, KeysGoToTheStageWhenTheFocusLeftIt) {
  AsObject* holder = box(stage(), "H");
  AsObject* f = field(holder, "F", 0, 0, {true, false, 0, u"a"});
  watch({stage(), f});
  player().focus = f;
  detach(holder);
  EXPECT_EQ(send({key_event(true, 81, 'q')}), Log{"keyDown stage - 0,0 0 000 0"});
  EXPECT_EQ(text_of(f), u"a");
}

// A sprite given the focus takes the keys while clicks land elsewhere; removed from its parent,
// it loses the focus and keys go to the stage.
TEST_F(InputDeliveryTest, KeysFollowAFocusedSprite) {
  two_buttons();
  // S has no content and so cannot be hit by the pointer; it receives keys through the focus
  // alone.
  AsObject* s = box(a_, "S");
  watch({s});
  player().focus = s;
  // The click on B leaves the focus on S, because S is no input field, so the keyUp after it still
  // goes to S.
  EXPECT_EQ(send({key_event(true, 65, 'a'), down(110, 10), up(110, 10), key_event(false, 65, 'a')}),
            (Log{"keyDown S - 0,0 0 000 0", "rollOver stage - 110,10 0 000 0", "rollOver B - 10,10 0 000 0",
                 "mouseOver B - 10,10 0 000 0", "mouseDown B - 10,10 1 000 0", "mouseUp B - 10,10 0 000 0",
                 "click B - 10,10 0 000 0", "keyUp S - 0,0 0 000 0"}));
  EXPECT_EQ(player().focus, s);
  // Removal through remove_child_core clears the focus at once, before any further input is
  // delivered.
  ASSERT_TRUE(remove_child_core(a_, s));
  EXPECT_EQ(player().focus, nullptr);
  EXPECT_EQ(send({key_event(true, 66, 'b')}), Log{"keyDown stage - 0,0 0 000 0"});
}

// Each run_frame must move the generation by exactly one, neither skipping nor doubling it.
TEST_F(InputDeliveryTest, EachFrameAdvancesTheClockGeneration) {
  const std::uint32_t before = window::clock_generation();
  for (int i = 0; i < 3; ++i) run_frame();
  EXPECT_EQ(window::clock_generation(), before + 3);
}

}  // namespace
}  // namespace orv::flash
