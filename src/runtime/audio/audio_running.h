#pragma once

// Whether the audio output runs: set once by the output's start-up, before the game thread
// exists, and only read afterwards.

namespace orv::audio {

bool audio_running();
// Called by the audio output once its stream plays (and by tests).
void set_audio_running(bool running = true);

}  // namespace orv::audio
