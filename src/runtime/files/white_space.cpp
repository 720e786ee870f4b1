#include "runtime/files/white_space.h"

#include "abi/utf8.h"

namespace orv::files {

std::string_view trim_white_space(std::string_view utf8) {
  for (;;) {
    if (utf8.empty()) return utf8;
    std::size_t next = 0;
    if (!is_white_space(abi::decode_utf8_at(utf8, next))) break;
    utf8.remove_prefix(next);
  }
  for (;;) {
    if (utf8.empty()) return utf8;
    // The last code point starts at the last byte that is not a continuation byte.
    std::size_t start = utf8.size() - 1;
    while (start > 0 && utf8.size() - start < 4 && (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80) --start;
    std::size_t end = start;
    if (!is_white_space(abi::decode_utf8_at(utf8, end)) || end != utf8.size()) break;
    utf8.remove_suffix(utf8.size() - start);
  }
  return utf8;
}

}  // namespace orv::files
