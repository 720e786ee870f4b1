/*
 * Turns the library's sound definitions into decoder input: mp3_source splits the leading trim
 * count from the MP3 bytes, library_sound finds the definition by id, and decode_library_sound
 * opens a stream over those bytes and decodes it with that trim.
 */
#include "runtime/audio/library_sound.h"

#include "runtime/audio/mp3_decode.h"

namespace orv::audio {

std::vector<std::uint16_t> sound_ids(const flash::AssetLibrary& library) {
  std::vector<std::uint16_t> ids;
  library.for_each_entry([&](const flash::LibraryEntry& e) {
    if (e.kind == flash::LibraryEntryKind::sound) ids.push_back(e.id);
  });
  return ids;
}

std::optional<Mp3Source> mp3_source(const swf::SoundDefinition& sound) {
  if (sound.format != swf::SoundDefinition::format_mp3 || sound.data.size() <= 1) return std::nullopt;
  // Little-endian and signed: bytes 0x71 0x04 give 1137, while 0xFF 0xFF give -1, which becomes 0
  // below.
  const auto seek = static_cast<std::int16_t>(sound.data[0] | sound.data[1] << 8);
  Mp3Source s;
  // A view into the sound's data, not a copy; data of exactly 2 bytes leaves it empty.
  s.bytes = sound.data.subspan(2);
  s.seek = seek < 0 ? 0 : static_cast<std::uint64_t>(seek);
  s.declared = sound.sample_count;
  return s;
}

std::optional<Mp3Source> library_sound(const flash::AssetLibrary& library, std::uint16_t id) {
  const swf::SoundDefinition* sound = library.sound(id);
  return sound == nullptr ? std::nullopt : mp3_source(*sound);
}

std::optional<Mp3Source> library_sound(std::uint16_t id) { return library_sound(flash::asset_library(), id); }

std::optional<DecodedSound> decode_library_sound(const flash::AssetLibrary& library, std::uint16_t id) {
  const std::optional<Mp3Source> source = library_sound(library, id);
  if (!source) return std::nullopt;
  Mp3Stream stream = open_mp3_stream(source->bytes);
  return decode_trimmed(stream, source->seek, source->declared);
}

std::optional<DecodedSound> decode_library_sound(std::uint16_t id) {
  return decode_library_sound(flash::asset_library(), id);
}

}  // namespace orv::audio
