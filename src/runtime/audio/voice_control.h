#pragma once

// The Mixer operations the flash.media natives use, behind one seam: the process Mixer unless a
// test or benchmark puts a Mixer of its own in its place. Game thread only.

#include <cstdint>
#include <utility>

#include "runtime/audio/mixer.h"

namespace orv::audio {

class VoiceControl {
 public:
  virtual ~VoiceControl() = default;
  virtual std::uint64_t add_voice(VoiceSource source, std::uint64_t start_frame, std::int32_t passes,
                                  GainMatrix gain) = 0;
  virtual void set_voice_gain(std::uint64_t id, GainMatrix gain) = 0;
  virtual void stop_voice(std::uint64_t id) = 0;
  virtual void stop_all_voices() = 0;
  virtual void set_master_gain(GainMatrix gain) = 0;
};

// Forwards every operation to one Mixer.
class MixerVoices final : public VoiceControl {
 public:
  explicit MixerVoices(Mixer& mixer) : mixer_(mixer) {}
  std::uint64_t add_voice(VoiceSource source, std::uint64_t start_frame, std::int32_t passes,
                          GainMatrix gain) override {
    return mixer_.add_voice(std::move(source), start_frame, passes, gain);
  }
  void set_voice_gain(std::uint64_t id, GainMatrix gain) override { mixer_.set_voice_gain(id, gain); }
  void stop_voice(std::uint64_t id) override { mixer_.stop_voice(id); }
  void stop_all_voices() override { mixer_.stop_all_voices(); }
  void set_master_gain(GainMatrix gain) override { mixer_.set_master_gain(gain); }

 private:
  Mixer& mixer_;
};

// The control in use: the process Mixer's, or the one last set.
VoiceControl& voice_control();
// Null puts the process Mixer back.
void set_voice_control(VoiceControl* control);

}  // namespace orv::audio
