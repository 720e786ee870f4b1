/*
 * Opens the default audio device, gives the mixer its rate and starts the callback that pulls
 * samples from the mixer. A failure on the way comes back as a text reason, which is printed as a
 * note while the program carries on without sound. The running flag is set only once the output
 * has started.
 */
#include "runtime/audio/start_audio.h"

#include "platform/console.h"
#include "runtime/audio/audio_running.h"
#include "runtime/audio/mixer.h"
#include "runtime/startup/switches.h"

namespace orv::audio {
namespace {

using startup::Switch;

// The byte count divided by the sample size gives the length of the span, so 4096 bytes become
// 1024 floats.
void fill_f32(void* context, void* samples, std::size_t bytes) {
  output_f32(*static_cast<OutputStream*>(context), {static_cast<float*>(samples), bytes / sizeof(float)});
}
void fill_i16(void* context, void* samples, std::size_t bytes) {
  output_i16(*static_cast<OutputStream*>(context), {static_cast<std::int16_t*>(samples), bytes / sizeof(std::int16_t)});
}

std::optional<std::string> open_and_start() {
  auto output = platform::AudioOutput::open_default();
  if (!output) return std::move(output.error());
  const platform::AudioDeviceFormat& format = output->format();
  if (auto reason = unusable_format(format)) return reason;
  // Set before the start, since the callback may ask for samples as soon as the output runs.
  mixer().set_output_rate(format.rate);
  // Lives as long as the stream, which is never closed.
  auto* stream = new OutputStream{&mixer(), format.channels, {}};
  // The format check has already turned away unsupported samples, so whatever is not f32 here
  // takes the 16-bit fill.
  const platform::AudioFill fill = format.sample == platform::AudioSampleFormat::f32 ? fill_f32 : fill_i16;
  if (auto started = output->start(fill, stream); !started) {
    // The output did not start, so the stream is still owned here and has to be freed.
    delete stream;
    return std::move(started.error());
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> unusable_format(const platform::AudioDeviceFormat& format) {
  if (format.rate == 0) return "the device reports a rate of 0 Hz";
  if (format.channels == 0) return "the device reports no channels";
  if (format.sample == platform::AudioSampleFormat::other) return "unsupported sample format " + format.sample_name;
  return std::nullopt;
}

void start_audio() {
  if (startup::switches::present(Switch::NoAudio)) return;
  // A value here is the reason for a failure; an empty optional means the output is running.
  if (const auto reason = open_and_start()) {
    platform::write_stderr("note: no sound (" + *reason + ")\n");
    return;
  }
  set_audio_running();
  if (startup::switches::present(Switch::TraceSound)) {
    platform::write_stderr("[sound] output at " + std::to_string(mixer().output_rate()) + " Hz\n");
  }
}

}  // namespace orv::audio
