/*
 * Turns the text of an input script into a list of frame-stamped actions and carries those actions
 * out through handlers. parse_input_script loads the text, cuts it at semicolons and gives each
 * trimmed step to parse_step, which appends one or two InputStep entries. The words of a step are
 * views into the script text, so whatever outlives parsing is copied into strings. During a run,
 * the apply functions dispatch each action on its variant type, with fallbacks where a handler is
 * not set.
 */
#include "runtime/startup/input_script.h"

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/console.h"
#include "platform/env.h"
#include "runtime/startup/call_action.h"
#include "runtime/startup/file_bytes.h"
#include "runtime/startup/number_text.h"
#include "runtime/startup/swf_location.h"

namespace orv::startup {
namespace {

// An @file script larger than this is refused rather than read.
constexpr std::size_t kScriptFileMax = std::size_t{16} << 20;

// The byte length of the Unicode white-space character that starts TEXT at AT, or 0.
std::size_t white_space_at(std::string_view text, std::size_t at) {
  // A position past the end reads as 0, so a sequence cut off at the end of the text matches none
  // of the patterns.
  const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const unsigned c0 = byte(at);
  if ((c0 >= 0x09 && c0 <= 0x0D) || c0 == 0x20) return 1;
  const unsigned c1 = byte(at + 1), c2 = byte(at + 2);
  if (c0 == 0xC2 && (c1 == 0x85 || c1 == 0xA0)) return 2;  // U+0085, U+00A0
  if (c0 == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;    // U+1680
  if (c0 == 0xE2 && c1 == 0x80) {
    // U+2000..U+200A, U+2028, U+2029, U+202F
    if ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF) return 3;
  }
  if (c0 == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;  // U+205F
  if (c0 == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;  // U+3000
  return 0;
}

// Whether a white-space character ends TEXT at END, and its length.
std::size_t white_space_before(std::string_view text, std::size_t end) {
  // Tries 1, 2, then 3 bytes back and accepts a length only if a white-space character of just
  // that length starts there. For U+3000 (E3 80 80) the tries at 80 and 80 80 fail and the third
  // succeeds.
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    if (white_space_at(text, end - len) == len) return len;
  }
  return 0;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t n = white_space_at(text, begin);
    if (n == 0) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t n = white_space_before(text, end);
    if (n == 0) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

// The words point into the text, which must outlive them. Runs of white space count as one
// separator, so no word is empty.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    if (const std::size_t n = white_space_at(text, at); n != 0) {
      at += n;
      continue;
    }
    const std::size_t start = at;
    while (at < text.size() && white_space_at(text, at) == 0) ++at;
    words.push_back(text.substr(start, at - start));
  }
  return words;
}

// Clamped to the range, then truncated toward zero; NaN gives 0.
std::int32_t saturate_i32(double d) {
  // NaN and out-of-range values are dealt with first, because converting them to an integer is
  // undefined. In range, -2.9 gives -2.
  if (std::isnan(d)) return 0;
  if (d <= -2147483648.0) return INT32_MIN;
  if (d >= 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(d);
}

// Negative numbers and NaN give 0, and large ones stop at UINT32_MAX.
std::uint32_t saturate_u32(double d) {
  if (std::isnan(d) || d <= 0.0) return 0;
  if (d >= 4294967295.0) return UINT32_MAX;
  return static_cast<std::uint32_t>(d);
}

std::string bad_number(std::string_view step) { return "bad number in " + std::string(step); }

// A required number: missing and unparsable both give "bad number in STEP".
std::expected<double, std::string> required_number(StepWords& cursor) {
  auto n = next_number_arg(cursor);
  if (!n) return std::unexpected(bad_number(cursor.step));
  return *n;
}

std::expected<void, std::string> parse_step(std::string_view step, InputScript& out) {
  // Splits at the first colon only, so later ones belong to the action: "5:shot a:b.png" is frame
  // 5 with the file "a:b.png".
  const std::size_t colon = step.find(':');
  if (colon == std::string_view::npos) return std::unexpected("bad input step " + std::string(step) + ": no FRAME:");
  const auto frame = parse_u32(trim(step.substr(0, colon)));
  if (!frame) return std::unexpected("bad frame in " + std::string(step));

  StepWords cursor;
  cursor.step = step;
  cursor.words = split_words(step.substr(colon + 1));
  const std::string_view action = cursor.words.empty() ? std::string_view() : cursor.words[0];
  // Stamps each action with the frame of this step, so an action that makes two entries keeps both
  // on the same frame.
  const auto push = [&](InputAction a) { out.push_back(InputStep{*frame, std::move(a)}); };
  const auto unknown = [&] { return std::unexpected("unknown input action in " + std::string(step)); };
  // Catches a step such as "5:", which has a frame but no words after it.
  if (action.empty()) return unknown();

  using namespace flash;
  if (action == "move" || action == "down" || action == "up" || action == "click" || action == "rclick") {
    auto x = required_number(cursor);
    if (!x) return std::unexpected(x.error());
    auto y = required_number(cursor);
    if (!y) return std::unexpected(y.error());
    if (action == "move") {
      push(pointer_event(kInputPointerMove, 0, *x, *y));
    } else if (action == "down") {
      push(pointer_event(kInputButtonDown, kLeftButton, *x, *y));
    } else if (action == "up") {
      push(pointer_event(kInputButtonUp, kLeftButton, *x, *y));
    } else {
      // A click is a press and a release at the same point: "7:click 10 20" adds two entries for
      // frame 7, press first.
      const std::uint8_t button = action == "click" ? kLeftButton : kRightButton;
      push(pointer_event(kInputButtonDown, button, *x, *y));
      push(pointer_event(kInputButtonUp, button, *x, *y));
    }
    return {};
  }
  if (action == "wheel") {
    // Reads x, y and the wheel amount in that order; the amount alone is cut to an integer.
    double v[3];
    for (double& d : v) {
      auto n = required_number(cursor);
      if (!n) return std::unexpected(n.error());
      d = *n;
    }
    push(pointer_event(kInputWheel, 0, v[0], v[1], saturate_i32(v[2])));
    return {};
  }
  if (action == "key") {
    auto code = required_number(cursor);
    if (!code) return std::unexpected(code.error());
    double character = 0;
    // The character is optional. next_number_arg gives an empty result both for a missing word and
    // for a bad one, and only the bad one sets cursor.error, which tells the two apart.
    if (auto c = next_number_arg(cursor)) {
      character = *c;
    } else if (!cursor.error.empty()) {
      return std::unexpected(cursor.error);
    }
    push(key_event(true, saturate_u32(*code), saturate_u32(character)));
    push(key_event(false, saturate_u32(*code), saturate_u32(character)));
    return {};
  }
  if (action == "shot") {
    if (cursor.words.size() < 2) return std::unexpected(std::string("shot needs a file"));
    // Copied into a string of its own, because the script text is gone once parsing returns.
    push(ShotAction{std::string(cursor.words[1])});
    return {};
  }
  if (action == "call") {
    CallAction call;
    // Word 0 is the action and word 1 the path, so the numbers start at word 2. A bare "call"
    // skips the loop and fails the size test after it.
    cursor.next = 2;
    while (cursor.next < cursor.words.size()) {
      auto n = next_number_arg(cursor);
      if (!n) return std::unexpected(bad_number(step));
      call.numbers.push_back(*n);
    }
    if (cursor.words.size() < 2) return std::unexpected(std::string("call needs a path"));
    call.path = std::string(cursor.words[1]);
    push(std::move(call));
    return {};
  }
  return unknown();
}

std::expected<std::string, std::string> script_text(std::string_view text) {
  // Text without a leading @ is the script itself. File content is not examined for another @, so
  // one script file cannot name a second.
  if (text.empty() || text[0] != '@') return std::string(text);
  const std::filesystem::path path(std::string(text.substr(1)));
  auto content = read_file_text(path, kScriptFileMax);
  if (!content) return std::unexpected(path_error_text(path, content.error()));
  // Text that is not valid UTF-8 is refused as a whole, and reported like a failed read with
  // EILSEQ.
  if (!platform::is_valid_utf8(*content)) {
    return std::unexpected(path_error_text(path, std::error_code(EILSEQ, std::generic_category())));
  }
  return std::move(*content);
}

}  // namespace

// Running out of words leaves cursor.error untouched. A word that does not parse sets it and is
// still consumed.
std::optional<double> next_number_arg(StepWords& cursor) {
  if (cursor.next >= cursor.words.size()) return std::nullopt;
  const std::string_view word = cursor.words[cursor.next++];
  auto n = parse_float(word);
  if (!n) cursor.error = bad_number(cursor.step);
  return n;
}

std::expected<InputScript, std::string> parse_input_script(std::string_view text) {
  auto script = script_text(text);
  if (!script) return std::unexpected(script.error());
  InputScript out;
  std::string_view rest = *script;
  for (;;) {
    // The last step has no semicolon: find gives npos, and substr then takes all that is left. A
    // semicolon ends a step wherever it stands, so a file name cannot contain one.
    const std::size_t semi = rest.find(';');
    const std::string_view step = trim(rest.substr(0, semi));
    // Empty steps are skipped, which allows a trailing semicolon, a doubled one or an empty
    // script.
    if (!step.empty()) {
      // The first bad step ends the parse, and the steps collected so far are dropped with it.
      if (auto parsed = parse_step(step, out); !parsed) return std::unexpected(parsed.error());
    }
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  return out;
}

void apply_input_step(const InputStep& step, const InputStepHandlers& handlers) {
  if (const auto* event = std::get_if<flash::InputEvent>(&step.action)) {
    if (handlers.post_event) handlers.post_event(*event);
  } else if (const auto* shot = std::get_if<ShotAction>(&step.action)) {
    std::expected<void, std::string> written =
        handlers.take_shot ? handlers.take_shot(shot->file)
                           : std::unexpected(std::string("no renderer in this build"));
    // A failed shot is reported and the run goes on; a missing take_shot handler takes the same
    // path with its own text.
    if (!written) platform::write_stderr("could not write " + shot->file + ": " + written.error() + "\n");
  } else if (const auto* call = std::get_if<CallAction>(&step.action)) {
    if (handlers.call) {
      handlers.call(*call);
    } else {
      run_call_action(call->path, call->numbers);
    }
  }
}

// Looks through the whole script each time, so steps need not be sorted by frame, and those of one
// frame are applied in the order they were written.
void apply_input_steps(const InputScript& script, std::uint32_t frame, const InputStepHandlers& handlers) {
  for (const InputStep& step : script) {
    if (step.frame == frame) apply_input_step(step, handlers);
  }
}

}  // namespace orv::startup
