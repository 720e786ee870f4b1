#pragma once

// The audio check: every sound of the library decoded once, and what does not add up reported.

#include <cstdint>
#include <string>

#include "runtime/flash/asset_library.h"

namespace orv::audio {

// The name of a DefineSound format code: "MP3" for 2, "format N" for codes without a name.
std::string sound_format_name(std::uint8_t format);

// The check's lines, in ascending id: "sound ID: not decoded (FORMAT)" for a sound that cannot
// be decoded, "sound ID: F frames decoded, D declared" for one whose length differs from its
// declared count, then "N sounds, S s of audio decoded in E s; P problems". The cache is left
// as it was.
std::string audio_check_report(const flash::AssetLibrary& library);

}  // namespace orv::audio
