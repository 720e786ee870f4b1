#pragma once

// The "sound-decode" thread: fills the decoded-sound cache ahead of play, right after the boot.

#include <cstdint>
#include <vector>

#include "runtime/flash/asset_library.h"

namespace orv::audio {

// Decodes each id's sound into the cache in list order, passing over long sounds (streamed at
// play) and ids that are not MP3 sounds.
void sound_decode_thread(const flash::AssetLibrary& library, const std::vector<std::uint16_t>& ids);

// When the audio output runs, starts the detached thread over every sound of LIBRARY (any
// format) in the library's order; true when it was started. A thread that cannot start is no
// error: sounds are then decoded on first play. LIBRARY must never be freed.
bool start_sound_predecode(const flash::AssetLibrary& library);

}  // namespace orv::audio
