/*
 * Decodes each sound the library lists and builds a text report: a line for each one that fails or
 * whose length differs from the declared one, then a line of totals.
 */
#include "runtime/audio/audio_check.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "runtime/audio/library_sound.h"

namespace orv::audio {
namespace {

// Formats with a set number of decimals: 2.345 s with 1 decimal gives "2.3".
std::string fixed(double x, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
  return buf;
}

}  // namespace

// Numbers without a name here keep their value in the text, so 9 gives "format 9".
std::string sound_format_name(std::uint8_t format) {
  switch (format) {
    case 0: return "uncompressed";
    case 1: return "ADPCM";
    case 2: return "MP3";
    case 3: return "uncompressed little-endian";
    case 4: return "Nellymoser 16 kHz";
    case 5: return "Nellymoser 8 kHz";
    case 6: return "Nellymoser";
    case 11: return "Speex";
    default: return "format " + std::to_string(format);
  }
}

std::string audio_check_report(const flash::AssetLibrary& library) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::uint16_t> ids = sound_ids(library);
  // Sorting makes the report's order independent of the order in which the library lists its
  // sounds.
  std::sort(ids.begin(), ids.end());

  std::string out;
  std::uint64_t problems = 0;
  double seconds = 0;
  for (const std::uint16_t id : ids) {
    // Dereferenced unchecked, relying on sound_ids to return only ids that the library has.
    const swf::SoundDefinition& sound = *library.sound(id);
    const std::optional<DecodedSound> decoded = decode_library_sound(library, id);
    if (!decoded) {
      ++problems;
      out += "sound " + std::to_string(id) + ": not decoded (" + sound_format_name(sound.format) + ")\n";
      continue;
    }
    // 44100 frames at 22050 per second add 2 s. A sound of the wrong length still counts here; one
    // that failed does not.
    seconds += static_cast<double>(decoded->frames.size()) / decoded->sample_rate;
    if (decoded->frames.size() != sound.sample_count) {
      ++problems;
      out += "sound " + std::to_string(id) + ": " + std::to_string(decoded->frames.size()) + " frames decoded, " +
             std::to_string(sound.sample_count) + " declared\n";
    }
  }
  // Covers listing and sorting the ids as well as decoding.
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  out += std::to_string(ids.size()) + " sounds, " + fixed(seconds, 1) + " s of audio decoded in " + fixed(elapsed, 2) +
         " s; " + std::to_string(problems) + " problems\n";
  return out;
}

}  // namespace orv::audio
