/*
 * Pins down how the text of an input script becomes steps and how these steps are run.
 * parse_input_script turns text, or the file named after "@", into a list of steps or one error
 * text; the first tests compare both against a table and real files. The later tests feed parsed
 * scripts to apply_input_steps, which applies the steps of the given frame, and to
 * InputScriptCursor, which remembers what it has passed and expects rising frames. Both reach the
 * outside through InputStepHandlers, which the tests fill with lambdas that write a log.
 */
#include "runtime/startup/input_script.h"
#include "runtime/startup/input_script_cursor.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "support/temp_dir.h"

namespace orv::startup {
namespace {

using flash::InputEvent;

// Builds an expected pointer step. In the table below, kind 0 is a move, 1 a press, 2 a release
// and 3 a wheel turn; flag 1 marks the right button, and code carries the wheel amount.
InputStep event(std::uint32_t frame, std::uint8_t kind, std::uint8_t flag, double x, double y,
                std::int32_t code = 0) {
  return {frame, flash::pointer_event(kind, flag, x, y, code)};
}
// Key steps come in pairs in the expected lists, since one key action in a script gives a press
// and then a release in the same frame.
InputStep key(std::uint32_t frame, bool down, std::uint32_t code, std::uint32_t character) {
  return {frame, flash::key_event(down, code, character)};
}
InputStep call(std::uint32_t frame, std::string path, std::vector<double> numbers = {}) {
  return {frame, CallAction{std::move(path), std::move(numbers)}};
}

struct Case {
  std::string script;
  InputScript steps;  // expected when error is empty
  std::string error;
};

// Numbers for keys and wheels are cut toward zero and clamped to the field: key 1e12 becomes
// 4294967295, key -5 becomes 0, wheel 2.9 becomes 2 and NaN becomes 0. Extra words are ignored
// after move and shot, but a call reads its further words as numbers and fails on a bad one. Error
// texts that quote a step quote it without its outer blanks.
TEST(InputScript, StepsAndErrorTexts) {
  const Case cases[] = {
      {"", {}, ""},
      {" ;; \t ;\n", {}, ""},
      {"10:click 100 200", {event(10, 1, 0, 100, 200), event(10, 2, 0, 100, 200)}, ""},
      {" 5 : move 1.5 2 ; ; 6:up 3 4", {event(5, 0, 0, 1.5, 2), event(6, 2, 0, 3, 4)}, ""},
      {"+7:down 1 2", {event(7, 1, 0, 1, 2)}, ""},
      {"-7:down 1 2", {}, "bad frame in -7:down 1 2"},
      {"4294967295:move 0 0", {event(4294967295u, 0, 0, 0, 0)}, ""},
      {"4294967296:move 0 0", {}, "bad frame in 4294967296:move 0 0"},
      {" :move 0 0", {}, "bad frame in :move 0 0"},
      {"1 2:move 0 0", {}, "bad frame in 1 2:move 0 0"},
      {"2:rclick 5 6", {event(2, 1, 1, 5, 6), event(2, 2, 1, 5, 6)}, ""},
      {"3:key 65", {key(3, true, 65, 0), key(3, false, 65, 0)}, ""},
      {"3:key 65 97", {key(3, true, 65, 97), key(3, false, 65, 97)}, ""},
      {"3:key -5", {key(3, true, 0, 0), key(3, false, 0, 0)}, ""},
      {"3:key 1e12", {key(3, true, 4294967295u, 0), key(3, false, 4294967295u, 0)}, ""},
      {"3:key nan 66.9", {key(3, true, 0, 66), key(3, false, 0, 66)}, ""},
      {"3:key", {}, "bad number in 3:key"},
      {"3:key 65 a", {}, "bad number in 3:key 65 a"},
      {"4:wheel 10 10 -3", {event(4, 3, 0, 10, 10, -3)}, ""},
      {"4:wheel 0 0 -1e10", {event(4, 3, 0, 0, 0, INT32_MIN)}, ""},
      {"4:wheel 0 0 2.9", {event(4, 3, 0, 0, 0, 2)}, ""},
      {"4:wheel 0 0 NaN", {event(4, 3, 0, 0, 0, 0)}, ""},
      {"4:wheel 10 10", {}, "bad number in 4:wheel 10 10"},
      {"2:move 1", {}, "bad number in 2:move 1"},
      {"2:move 1 2 3", {event(2, 0, 0, 1, 2)}, ""},
      {"2:move 1 y", {}, "bad number in 2:move 1 y"},
      {"2:move 0x10 1", {}, "bad number in 2:move 0x10 1"},
      {"9:call", {}, "call needs a path"},
      {"9:call a::B.c", {call(9, "a::B.c")}, ""},
      {"9:call a::B.c 1 -2.5 inf", {call(9, "a::B.c", {1, -2.5, INFINITY})}, ""},
      {"9:call a::B.c 1 x", {}, "bad number in 9:call a::B.c 1 x"},
      {"1:shot", {}, "shot needs a file"},
      {"1:shot out/a b.png extra", {{1, ShotAction{"out/a"}}}, ""},
      {"1:jump 1 2", {}, "unknown input action in 1:jump 1 2"},
      {"1:Move 1 2", {}, "unknown input action in 1:Move 1 2"},
      {"1:", {}, "unknown input action in 1:"},
      {"1:  \t", {}, "unknown input action in 1:"},
      {"click 1 2", {}, "bad input step click 1 2: no FRAME:"},
      // The first error wins; nothing of the script comes back.
      {"1:move 1 2; 2:jump; click", {}, "unknown input action in 2:jump"},
      {"20:move 1 1; 10:move 2 2; 20:up 3 3",
       {event(20, 0, 0, 1, 1), event(10, 0, 0, 2, 2), event(20, 2, 0, 3, 3)},
       ""},
      // Unicode white space (U+00A0, U+3000, U+2003) trims and separates.
      {"\xC2\xA0" "8:move\xE3\x80\x80" "1\xE2\x80\x83" "2\xC2\xA0", {event(8, 0, 0, 1, 2)}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const auto parsed = parse_input_script(c.script);
    if (c.error.empty()) {
      // This must stop the test on failure, because the next line reads a value that a failed
      // parse does not have.
      ASSERT_TRUE(parsed.has_value()) << parsed.error();
      EXPECT_EQ(*parsed, c.steps);
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error(), c.error);
    }
  }
}

// The coordinates pass through as doubles without rounding or clamping, so 1e300 comes back
// unchanged. One move and one key give three steps, as the key counts twice.
TEST(InputScript, EventRecordsCarryTheirValues) {
  const InputScript s = parse_input_script("1:move -0.5 1e300; 2:key 13 10").value();
  ASSERT_EQ(s.size(), 3u);
  const auto& move = std::get<InputEvent>(s[0].action);
  EXPECT_EQ(move.x(), -0.5);
  EXPECT_EQ(move.y(), 1e300);
  const auto& down = std::get<InputEvent>(s[1].action);
  EXPECT_EQ(down.kind, flash::kInputKey);
  EXPECT_EQ(down.flag, 1);
  EXPECT_EQ(down.code, 13);
  EXPECT_EQ(down.a, 10u);  // the character in the low four bytes
  EXPECT_EQ(down.character(), 10u);
  EXPECT_EQ(std::get<InputEvent>(s[2].action).flag, 0);
}

TEST(InputScript, ScriptFromAFile) {
  test::TempDir dir;
  // The line break after the semicolon is white space around a step, so a file may hold one step
  // per line as long as the semicolons stay.
  const auto file = dir.write("script.txt", "1:move 1 2;\n2:shot caf\xC3\xA9.png\n");
  const auto parsed = parse_input_script("@" + file.string());
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(*parsed, (InputScript{event(1, 0, 0, 1, 2), {2, ShotAction{"caf\xC3\xA9.png"}}}));

  EXPECT_EQ(parse_input_script("@" + dir.write("empty", "").string()).value(), InputScript{});
  // Errors inside the file quote the step as for an inline script.
  EXPECT_EQ(parse_input_script("@" + dir.write("bad", " 3:key x ").string()).error(), "bad number in 3:key x");

  // Read failures give the path and then the system's own message, built here through
  // make_error_code so that the test does not depend on the platform's wording.
  const auto missing = dir.path() / "missing.txt";
  EXPECT_EQ(parse_input_script("@" + missing.string()).error(),
            missing.string() + ": " + std::make_error_code(std::errc::no_such_file_or_directory).message());
  EXPECT_EQ(parse_input_script("@" + dir.path().string()).error(),
            dir.path().string() + ": " + std::make_error_code(std::errc::is_a_directory).message());
  // A lone E9 byte is an accented letter in Latin-1 but invalid UTF-8; the whole file is refused
  // instead of the byte being replaced.
  const auto latin1 = dir.write("latin1.txt", "1:shot caf\xE9.png");
  EXPECT_EQ(parse_input_script("@" + latin1.string()).error(),
            latin1.string() + ": " + std::make_error_code(std::errc::illegal_byte_sequence).message());
  // Files beyond 16 MiB are refused, however their size is (not) reported.
  const std::string too_large = ": " + std::make_error_code(std::errc::file_too_large).message();
  // This device has no end and reports no useful size, so the limit must hold while reading and
  // not just in a size check beforehand.
  EXPECT_EQ(parse_input_script("@/dev/zero").error(), "/dev/zero" + too_large);
  const auto sparse = dir.write("sparse.txt", "");
  std::filesystem::resize_file(sparse, (std::uintmax_t{16} << 20) + 1);
  EXPECT_EQ(parse_input_script("@" + sparse.string()).error(), sparse.string() + too_large);
  // The name after "@" is taken unchanged, blanks included.
  EXPECT_FALSE(parse_input_script("@ " + file.string()).has_value());
}

// A click gives two events, so frame 2 logs four entries from three actions. The number logged
// after the call's path is how many arguments it has, here one. Frame 4 has no steps and reaches
// no handler.
TEST(InputScript, StepsApplyAtTheirFrameInScriptOrder) {
  const InputScript s =
      parse_input_script("2:call b::C.d 7; 1:move 1 1; 2:click 5 5; 2:shot x.png; 3:move 0 0").value();
  std::vector<std::string> log;
  InputStepHandlers h;
  h.post_event = [&](const InputEvent& e) { log.push_back("event " + std::to_string(e.kind)); };
  h.take_shot = [&](const std::string& f) -> std::expected<void, std::string> {
    log.push_back("shot " + f);
    return {};
  };
  h.call = [&](const CallAction& c) { log.push_back("call " + c.path + " " + std::to_string(c.numbers.size())); };
  apply_input_steps(s, 2, h);
  EXPECT_EQ(log, (std::vector<std::string>{"call b::C.d 1", "event 1", "event 2", "shot x.png"}));
  log.clear();
  apply_input_steps(s, 4, h);
  EXPECT_TRUE(log.empty());
}

// The script lists frame 20 before frame 10, yet the cursor runs by frame while the three steps of
// frame 10 keep their order in the text. Any ordering by frame thus has to leave steps of equal
// frames as they stand.
TEST(InputScriptCursor, AppliesEachFrameInScriptOrderAsFramesRise) {
  InputScriptCursor cursor(parse_input_script(
                               "20:call a::B.late; 10:call a::B.first; 5:key 1; 10:move 3 3; 10:call a::B.third;"
                               "7:call a::B.skipped; 40:call a::B.beyond")
                               .value());
  std::vector<std::string> log;
  InputStepHandlers h;
  h.post_event = [&](const InputEvent& e) { log.push_back(std::to_string(e.kind)); };
  h.call = [&](const CallAction& c) { log.push_back(c.path); };
  const auto at = [&](std::uint32_t k) {
    log.clear();
    cursor.apply(k, h);
    return log;
  };
  using Log = std::vector<std::string>;
  EXPECT_EQ(at(0), Log{});
  EXPECT_EQ(at(5), (Log{"4", "4"}));
  EXPECT_EQ(at(5), Log{});  // each step once
  EXPECT_EQ(at(10), (Log{"a::B.first", "0", "a::B.third"}));  // frame 7 was passed over
  // Going back to a lower frame applies nothing and does not bring back steps already passed.
  EXPECT_EQ(at(3), Log{});
  EXPECT_EQ(at(20), (Log{"a::B.late"}));
  EXPECT_EQ(at(39), Log{});
  EXPECT_FALSE(cursor.empty());
  EXPECT_TRUE(InputScriptCursor(InputScript{}).empty());
}

// A failed shot prints one line and the steps after it still run: b.png succeeds in the first pass
// and prints nothing. Without a take_shot handler both shots print a fixed reason instead.
TEST(InputScript, AShotThatCannotBeWrittenPrintsItsReason) {
  const InputScript s = parse_input_script("0:shot a.png; 0:shot b.png").value();
  InputStepHandlers h;
  h.take_shot = [](const std::string& f) -> std::expected<void, std::string> {
    if (f == "a.png") return std::unexpected(std::string("Permission denied"));
    return {};
  };
  ::testing::internal::CaptureStderr();
  apply_input_steps(s, 0, h);
  apply_input_steps(s, 0, InputStepHandlers{});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "could not write a.png: Permission denied\n"
            "could not write a.png: no renderer in this build\n"
            "could not write b.png: no renderer in this build\n");
}

}  // namespace
}  // namespace orv::startup
