/*
 * Makes one forward pass over the input: text up to the next delimiter is copied, then the entity
 * or tag body up to its closing character is looked up by entity_text or breaks_line. Both helpers
 * only classify the body, and html_to_text does the appending.
 */
#include "runtime/drawing/html_text.h"

#include <cstring>

namespace orv::drawing {

namespace {

// The delimiters are ASCII, so the walk goes byte by byte and copies whatever lies between
// them whole: a UTF-8 sequence never holds an ASCII byte.
std::string_view entity_text(std::string_view name) {
  if (name == "lt") return "<";
  if (name == "gt") return ">";
  if (name == "amp") return "&";
  if (name == "quot") return "\"";
  if (name == "apos") return "'";
  if (name == "nbsp") return "\xC2\xA0";
  // An unknown name gives an empty view, so the entity vanishes from the output.
  return {};  // numeric references included
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool breaks_line(std::string_view tag) {
  while (!tag.empty() && is_space(tag.front())) tag.remove_prefix(1);
  while (!tag.empty() && is_space(tag.back())) tag.remove_suffix(1);
  // The longest accepted form has four characters, so this also guards the buffer below. A br tag
  // with attributes is longer and breaks no line.
  if (tag.size() > 4) return false;
  char lower[4];
  for (std::size_t i = 0; i < tag.size(); ++i) {
    const char c = tag[i];
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view t(lower, tag.size());
  return t == "br" || t == "br/" || t == "br /" || t == "/p" || t == "/li";
}

}  // namespace

std::string html_to_text(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  const char* p = html.data();
  const char* const end = p + html.size();
  while (p < end) {
    const char* stop = p;
    while (stop < end && *stop != '&' && *stop != '<') ++stop;
    out.append(p, stop);
    if (stop == end) break;
    const char close = *stop == '&' ? ';' : '>';
    const char* body = stop + 1;
    // The search ignores nesting: in "a & b <br>; c" the entity runs to the semicolon and swallows
    // the tag.
    const void* found = std::memchr(body, close, static_cast<std::size_t>(end - body));
    const char* body_end = found != nullptr ? static_cast<const char*>(found) : end;
    const std::string_view inner(body, static_cast<std::size_t>(body_end - body));
    if (*stop == '&') {
      out += entity_text(inner);
    } else if (breaks_line(inner)) {
      out.push_back('\r');
    }
    p = found != nullptr ? body_end + 1 : end;
  }
  // Removes just one, so "a<br><br>" keeps a single CR.
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return out;
}

}  // namespace orv::drawing
