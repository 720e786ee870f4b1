#pragma once
// ICO files whose entries are PNG images, for the icon readers' tests.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace orv::test {

// An entry: the PNG bytes, with the directory's offset and size as given or, when absent, true.
struct IcoEntry {
  IcoEntry(std::vector<std::uint8_t> png, std::optional<std::uint32_t> offset = {},
           std::optional<std::uint32_t> size = {})
      : png(std::move(png)), offset(offset), size(size) {}
  std::vector<std::uint8_t> png;
  std::optional<std::uint32_t> offset;
  std::optional<std::uint32_t> size;
};

// Stores the low BYTES bytes of V at AT, little-endian.
inline void put_le(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::vector<std::uint8_t> make_ico(const std::vector<IcoEntry>& entries) {
  std::vector<std::uint8_t> ico(6 + 16 * entries.size());
  put_le(ico, 2, 1, 2);
  put_le(ico, 4, static_cast<std::uint32_t>(entries.size()), 2);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t at = 6 + 16 * i;
    put_le(ico, at + 8, entries[i].size.value_or(static_cast<std::uint32_t>(entries[i].png.size())), 4);
    put_le(ico, at + 12, entries[i].offset.value_or(static_cast<std::uint32_t>(ico.size())), 4);
    ico.insert(ico.end(), entries[i].png.begin(), entries[i].png.end());
  }
  return ico;
}

}  // namespace orv::test
