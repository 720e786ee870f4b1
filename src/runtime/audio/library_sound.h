#pragma once

// The library's MP3 sounds as decoder input, and their whole decode.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "runtime/audio/decoded_sound.h"
#include "runtime/flash/asset_library.h"
#include "swf/tags_sound.h"

namespace orv::audio {

// An MP3 sound's frames (referring into the library's data) and its trim.
struct Mp3Source {
  std::span<const std::uint8_t> bytes;  // the MP3 frames after the 2-byte SeekSamples
  std::uint64_t seek = 0;               // SeekSamples; a negative count reads as 0
  std::uint32_t declared = 0;           // the declared sample count, in frames
};

// The ids of every sound of LIBRARY, of any format, in the library's order.
std::vector<std::uint16_t> sound_ids(const flash::AssetLibrary& library);

// None for other formats and for data of 0 or 1 byte.
std::optional<Mp3Source> mp3_source(const swf::SoundDefinition& sound);

// The MP3 sound of that id in LIBRARY; none for any other id.
std::optional<Mp3Source> library_sound(const flash::AssetLibrary& library, std::uint16_t id);
// The same in the installed library (fatal before it is loaded).
std::optional<Mp3Source> library_sound(std::uint16_t id);

// The sound's PCM, its first SeekSamples frames dropped and cut at the declared count (shorter
// when the data ends first).
std::optional<DecodedSound> decode_library_sound(const flash::AssetLibrary& library, std::uint16_t id);
std::optional<DecodedSound> decode_library_sound(std::uint16_t id);

}  // namespace orv::audio
