#pragma once

// The start of the audio output: once, in windowed runs, on the main thread before the game
// thread exists. Without a usable device the run goes on silently after one "note: no sound"
// line.

#include <optional>
#include <string>

#include "platform/audio_out.h"

namespace orv::audio {

void start_audio();

// Why the mixer cannot feed a device of FORMAT, or nothing when it can.
std::optional<std::string> unusable_format(const platform::AudioDeviceFormat& format);

}  // namespace orv::audio
