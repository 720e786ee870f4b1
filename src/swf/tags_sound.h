/*
 * Describes a sound by its header fields and a view of its encoded bytes, so the tag's memory must
 * outlive the definition.
 */
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace orv::swf {

// DefineSound (14).
struct SoundDefinition {
  static constexpr std::uint8_t format_mp3 = 2;
  std::uint16_t id = 0;
  std::uint8_t format = 0;        // the 4-bit format code
  std::uint32_t sample_rate = 0;  // Hz: 5512, 11025, 22050 or 44100
  bool sixteen_bit = false;
  bool stereo = false;
  std::uint32_t sample_count = 0;  // frames
  std::span<const std::uint8_t> data;
};

// Fails only on a truncated header; the format code is not checked.
std::expected<SoundDefinition, std::string> parse_define_sound(std::span<const std::uint8_t> data);

}  // namespace orv::swf
