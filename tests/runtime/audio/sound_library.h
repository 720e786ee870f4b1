#pragma once

// The checked-in MP3 fixtures and test libraries made of DefineSound tags.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/flash/asset_library.h"
#include "runtime/flash/swf_tags.h"
#include "support/media_writer.h"
#include "support/paths.h"
#include "support/swf_writer.h"
#include "swf/tag.h"

namespace orv::audio::testing {

using Bytes = std::vector<std::uint8_t>;

// tests/fixtures/sound/NAME.mp3.
inline Bytes fixture_mp3(const std::string& name) {
  std::ifstream in(test::fixture_dir() / "sound" / (name + ".mp3"), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// lame's encoder delay (576) plus the decoder's (529): the leading samples a SWF trims.
inline constexpr std::int16_t kLameSeek = 1105;

// MP3 sound data: SeekSamples, then the frames.
inline Bytes mp3_data(std::int16_t seek, const Bytes& frames) {
  Bytes out = {static_cast<std::uint8_t>(seek), static_cast<std::uint8_t>(static_cast<std::uint16_t>(seek) >> 8)};
  out.insert(out.end(), frames.begin(), frames.end());
  return out;
}

struct SoundTag {
  std::uint16_t id = 0;
  std::uint8_t format = 2;
  std::uint32_t declared = 0;
  Bytes data;
  std::uint32_t rate = 44100;
  bool stereo = false;
};

// Installs a library of these sounds (kept for the rest of the process).
inline const flash::AssetLibrary& load_sounds(const std::vector<SoundTag>& sounds) {
  test::SwfWriter w;
  for (const SoundTag& s : sounds) {
    w.tag(swf::tag_code::define_sound, test::define_sound_data(s.id, s.format, s.rate, true, s.stereo, s.declared, s.data));
  }
  return flash::testing::load_library(w);
}

}  // namespace orv::audio::testing
