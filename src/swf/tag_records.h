#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv::swf {

// The records the launch reads. Views point into the tag data they were parsed from.

// DoABC (82: flags, name, data) and its older form (72: data only).
struct DoAbcTag {
  std::uint32_t flags = 0;  // bit 0: lazy initialise
  std::string_view name;
  std::span<const std::uint8_t> abc;
};

struct SymbolLink {
  std::uint16_t character_id = 0;
  std::string_view name;  // raw bytes; decoding is the reader's choice
};

struct FileAttributes {
  std::uint32_t flags = 0;
  bool use_direct_blit() const { return flags & 0x40; }
  bool use_gpu() const { return flags & 0x20; }
  bool has_metadata() const { return flags & 0x10; }
  bool actionscript3() const { return flags & 0x08; }
  bool use_network() const { return flags & 0x01; }
};

// `code` is the tag's code (72 or 82).
std::expected<DoAbcTag, std::string> parse_do_abc(std::uint16_t code, std::span<const std::uint8_t> data);
std::expected<std::vector<SymbolLink>, std::string> parse_symbol_class(std::span<const std::uint8_t> data);
std::expected<FileAttributes, std::string> parse_file_attributes(std::span<const std::uint8_t> data);
// 0xRRGGBB.
std::expected<std::uint32_t, std::string> parse_set_background_color(std::span<const std::uint8_t> data);

}  // namespace orv::swf
