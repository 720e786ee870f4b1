/*
 * Checks what fatal_error sends to its two outputs, the text line and the message box, by passing
 * recorder functions that append to global lists. The lists outlive a test, so each test clears
 * the ones it reads before calling.
 */
#include "runtime/startup/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv::startup {
namespace {

std::vector<std::string> g_lines;
std::vector<std::string> g_boxes;

void record_line(std::string_view line) { g_lines.emplace_back(line); }
void record_box(std::string_view caption, std::string_view text) {
  g_boxes.push_back(std::string(caption) + "|" + std::string(text));
}

TEST(FatalError, LineAlwaysBoxOnlyWithoutAConsole) {
  for (bool console : {true, false}) {
    SCOPED_TRACE(console);
    g_lines.clear();
    g_boxes.clear();
    fatal_error("bad --frames", FatalErrorSink{console, record_line, record_box});
    EXPECT_EQ(g_lines, std::vector<std::string>{"error: bad --frames\n"});
    if (console) {
      EXPECT_TRUE(g_boxes.empty());
    } else {
      EXPECT_EQ(g_boxes, std::vector<std::string>{"Orvantis|bad --frames"});
    }
  }
}

TEST(FatalError, MissingStreamOrBoxIsNotAnError) {
  g_boxes.clear();
  // With no line function the box must still be recorded; the call with no box function passes
  // simply by returning.
  fatal_error("x", FatalErrorSink{false, nullptr, record_box});
  EXPECT_EQ(g_boxes.size(), 1u);
  fatal_error("x", FatalErrorSink{false, record_line, nullptr});
}

}  // namespace
}  // namespace orv::startup
