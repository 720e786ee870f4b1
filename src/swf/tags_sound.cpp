/*
 * Splits a DefineSound body into its fixed header and the sound bytes, which are not decoded.
 */
#include "swf/tags_sound.h"

#include "swf/byte_reader.h"
#include "swf/text.h"

namespace orv::swf {

std::expected<SoundDefinition, std::string> parse_define_sound(std::span<const std::uint8_t> data) {
  static constexpr std::uint32_t rates[] = {5512, 11025, 22050, 44100};
  ByteReader r(data);
  SoundDefinition s;
  s.id = r.u16();
  if (!r.ok()) return std::unexpected("DefineSound: truncated character id");
  const std::uint8_t flags = r.u8();
  s.sample_count = r.u32();
  if (!r.ok()) return std::unexpected(concat("DefineSound ", s.id, ": format or sample count: truncated"));
  // A byte of 0x2F gives format 2, rate index 3 (44100 Hz), sixteen bits and stereo.
  s.format = flags >> 4;
  s.sample_rate = rates[(flags >> 2) & 3];
  s.sixteen_bit = flags & 2;
  s.stereo = flags & 1;
  // The rest of the tag, possibly empty.
  s.data = data.subspan(r.position());
  return s;
}

}  // namespace orv::swf
