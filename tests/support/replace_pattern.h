#pragma once

// The byte patterns the durable-replacement tests write: SEED picks one of a few sequences that
// never repeat within a page, so a torn or shifted file shows.

#include <cstddef>
#include <string>

namespace orv::test {

inline std::string replace_pattern(std::size_t size, int seed) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    out[i] = static_cast<char>((i * 131 + (i >> 8) * 7 + static_cast<std::size_t>(seed) * 61) & 0xFF);
  }
  return out;
}

}  // namespace orv::test
