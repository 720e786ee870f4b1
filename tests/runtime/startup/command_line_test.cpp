/*
 * Feeds UTF-16 command lines to split_command_line and compares the UTF-8 arguments that come
 * back. The second parameter supplies the program name when the line is empty, and a result
 * without a value means the line could not be converted.
 */
#include "runtime/startup/command_line.h"

#include <gtest/gtest.h>

namespace orv::startup {
namespace {

using Args = std::vector<std::string>;

TEST(SplitCommandLine, WindowsQuotingRules) {
  struct Case {
    std::u16string line;
    Args expected;
  };
  // Backslashes are special just before a quote: of three, two collapse into one and the third
  // makes the quote literal. Elsewhere, as in a\\b, they stay as written.
  const Case cases[] = {
      {u"", {"C:\\exe\\Orvantis.exe"}},
      {u"prog", {"prog"}},
      {u"\"C:\\Program Files\\o.exe\" a", {"C:\\Program Files\\o.exe", "a"}},
      {u"C:\\a\\\"b c\" x", {"C:\\a\\b c", "x"}},  // backslashes literal in the name
      {u"prog \"my game.swf\"", {"prog", "my game.swf"}},
      {u"prog \\\\\"b c\" d", {"prog", "\\b c", "d"}},
      {u"prog \\\\\\\"b", {"prog", "\\\"b"}},
      {u"prog \"\" x", {"prog", "", "x"}},
      {u"prog \"a\"\"b\"", {"prog", "a\"b"}},
      {u"prog \"\"", {"prog", ""}},
      {u"prog \"", {"prog", ""}},
      {u"prog a\\\\b", {"prog", "a\\\\b"}},
      {u"prog a\\", {"prog", "a\\"}},
      {u"prog\t a \t b  ", {"prog", "a", "b"}},
      {u"prog a\"b c\"d", {"prog", "ab cd"}},
      {u"prog \"a\"b", {"prog", "ab"}},
      {u"prog \u00e9\u20ac\U0001F600", {"prog", "\u00e9\u20ac\U0001F600"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line.begin(), c.line.end()));
    auto got = split_command_line(c.line, "C:\\exe\\Orvantis.exe");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.expected);
  }
}

TEST(SplitCommandLine, UnpairedSurrogateIsAnError) {
  // Covers a high surrogate at the end of the line and a low one with no high before it.
  for (std::u16string line : {std::u16string(u"prog a") + char16_t(0xD800),
                              std::u16string(u"prog ") + char16_t(0xDC00) + u"x"}) {
    EXPECT_FALSE(split_command_line(line, "exe").has_value());
  }
}

}  // namespace
}  // namespace orv::startup
