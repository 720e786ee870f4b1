#pragma once

// Unicode White_Space, the white space the settings, window-size and descriptor texts are trimmed of.

#include <string_view>

namespace orv::files {

// Whether CP has the Unicode White_Space property (25 code points).
constexpr bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// UTF8 without its leading and trailing white space.
std::string_view trim_white_space(std::string_view utf8);

}  // namespace orv::files
