/*
 * Splits a call path from left to right into mode, package, class, walked parts and final member,
 * as views without copying the text.
 */
#include "runtime/startup/call_path.h"

#include "runtime/startup/number_text.h"

namespace orv::startup {

CallPath parse_call_path(std::string_view text) {
  CallPath out;
  // "=" at the start or right after "?"; an assignment wins over a query.
  if (text.starts_with('?')) {
    out.mode = CallMode::kQuery;
    text.remove_prefix(1);
  }
  if (text.starts_with('=')) {
    out.mode = CallMode::kAssign;
    text.remove_prefix(1);
  }
  out.path = text;

  const std::size_t colons = text.find("::");
  // The search starts after the first "::", so dots in the package are passed over. In
  // "com.foo::Main.items.3.hp" the colons are at 7 and the dot found is at 13, which leaves
  // "com.foo", "Main", a walk of "items" and 3, and the member "hp".
  const std::size_t dot = text.find('.', colons == std::string_view::npos ? 0 : colons + 2);
  if (dot == std::string_view::npos) return out;
  out.has_member = true;

  const std::string_view qualified = text.substr(0, dot);
  if (const std::size_t last = qualified.rfind("::"); last != std::string_view::npos) {
    out.package = qualified.substr(0, last);
    out.class_name = qualified.substr(last + 2);
  } else {
    out.class_name = qualified;
  }

  std::string_view rest = text.substr(dot + 1);
  // Empty parts are kept: "Main." gives an empty member.
  for (;;) {
    const std::size_t next = rest.find('.');
    if (next == std::string_view::npos) {
      out.member = rest;
      break;
    }
    const std::string_view part = rest.substr(0, next);
    out.walk.push_back(CallSegment{part, parse_u32(part)});
    rest.remove_prefix(next + 1);
  }
  return out;
}

}  // namespace orv::startup
