#pragma once

#include <cctype>
#include <string_view>

namespace orv::test {

// Whether TEXT is PATTERN with each "#" standing for a run of one or more decimal digits; every
// other character stands for itself. (Small and exact where std::regex trips the sanitizer build.)
inline bool matches_digits_pattern(std::string_view text, std::string_view pattern) {
  while (!pattern.empty()) {
    if (pattern.front() == '#') {
      std::size_t n = 0;
      while (n < text.size() && std::isdigit(static_cast<unsigned char>(text[n]))) ++n;
      if (n == 0) return false;
      text.remove_prefix(n);
    } else {
      if (text.empty() || text.front() != pattern.front()) return false;
      text.remove_prefix(1);
    }
    pattern.remove_prefix(1);
  }
  return text.empty();
}

}  // namespace orv::test
