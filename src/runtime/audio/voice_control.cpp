/*
 * Hands out the control that voice calls go through: the override last set, or else one shared
 * forwarder to the process Mixer.
 */
#include "runtime/audio/voice_control.h"

namespace orv::audio {

namespace {

VoiceControl*& current() {
  static VoiceControl* control = nullptr;
  return control;
}

VoiceControl& process_voices() {
  static auto* voices = new MixerVoices(mixer());  // never destroyed, as the Mixer
  return *voices;
}

}  // namespace

VoiceControl& voice_control() {
  VoiceControl* c = current();
  return c != nullptr ? *c : process_voices();
}

// Only the pointer is kept, so the caller must put null back before its control is destroyed.
void set_voice_control(VoiceControl* control) { current() = control; }

}  // namespace orv::audio
