/*
 * Turns a UTF-16 command line into UTF-8 arguments in two passes. The first splits the text into
 * UTF-16 parts, reading the program name by simpler rules than the arguments after it. The second
 * converts each part, and one malformed part fails the whole call.
 */
#include "runtime/startup/command_line.h"

#include <cstdint>

namespace orv::startup {
namespace {

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

// Joins surrogate pairs before encoding: D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = U+1F600,
// written as four bytes. On failure `out` may already hold the text before the bad unit.
bool append_utf8(std::u16string_view in, std::string& out) {
  for (std::size_t i = 0; i < in.size(); ++i) {
    std::uint32_t c = in[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= in.size() || in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (in[++i] - 0xDC00u);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return true;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> split_command_line(std::u16string_view line,
                                                                        std::string_view exe_path) {
  if (line.empty()) return std::vector<std::string>{std::string(exe_path)};

  std::vector<std::u16string> parts;
  std::size_t i = 0;
  const std::size_t n = line.size();

  // The program name: quotes toggle and are dropped, backslashes are literal.
  std::u16string name;
  // A line that starts with a blank yields an empty program name, and the text after the blanks
  // becomes the first argument.
  bool quoted = false;
  for (; i < n && (quoted || !is_blank(line[i])); ++i) {
    if (line[i] == u'"') {
      quoted = !quoted;
    } else {
      name += line[i];
    }
  }
  parts.push_back(std::move(name));
  while (i < n && is_blank(line[i])) ++i;

  std::u16string current;
  quoted = false;
  while (i < n) {
    const char16_t c = line[i];
    if (is_blank(c) && !quoted) {
      parts.push_back(std::move(current));
      current.clear();
      while (i < n && is_blank(line[i])) ++i;
      continue;
    }
    if (c == u'\\') {
      std::size_t run = 0;
      while (i < n && line[i] == u'\\') ++i, ++run;
      // Before a quote, each pair of backslashes gives one. Three and a quote give one backslash
      // and a literal quote; two and a quote give one backslash and leave the quote to open or
      // close a group below.
      if (i < n && line[i] == u'"') {
        current.append(run / 2, u'\\');
        if (run % 2 == 1) {
          current += u'"';
          ++i;
        }
      } else {
        current.append(run, u'\\');
      }
      continue;
    }
    if (c == u'"') {
      if (!quoted) {
        quoted = true;
        ++i;
      } else if (i + 1 < n && line[i + 1] == u'"') {
        // A doubled quote inside a group adds one quote and the group stays open, so "a""b" gives
        // a"b.
        current += u'"';
        i += 2;
      } else if (i + 1 == n) {
        break;  // a closing quote at the very end: the argument is kept, quoted
      } else {
        quoted = false;
        ++i;
      }
      continue;
    }
    current += c;
    ++i;
  }
  // Trailing blanks add no argument, but a final "" does: `quoted` is still set when the loop
  // ends, so the empty text is kept.
  if (!current.empty() || quoted) parts.push_back(std::move(current));

  std::vector<std::string> out;
  out.reserve(parts.size());
  for (const std::u16string& p : parts) {
    std::string s;
    if (!append_utf8(p, s)) return std::unexpected("the command line is not valid UTF-16");
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace orv::startup
