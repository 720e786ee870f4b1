/*
 * Opens the default SDL audio output, reports its format and plays what a caller's fill function
 * writes. open_default starts SDL's audio subsystem and learns the format, opening the device only
 * when SDL can't tell it otherwise. start opens the device if that is still to be done, publishes
 * the fill function and its context in g_slot and unpauses playback, after which SDL's audio
 * thread reaches the fill function through fill_stream. The slot is shared by the whole process,
 * so another start replaces the function for a stream that is already playing.
 */
#include "platform/audio_out.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstring>
#include <utility>

namespace orv::platform {
namespace {

// The one stream's callback, set before the device is unpaused.
struct FillSlot {
  // Atomic because start writes it while SDL's audio thread may be reading it.
  std::atomic<AudioFill> fill{nullptr};
  std::atomic<void*> context{nullptr};
};
// Static storage, because a started device keeps this address as its userdata until the process
// ends.
constinit FillSlot g_slot;

void SDLCALL fill_stream(void* userdata, Uint8* stream, int len) {
  auto& slot = *static_cast<FillSlot*>(userdata);
  const AudioFill fill = slot.fill.load(std::memory_order_acquire);
  if (fill == nullptr || len <= 0) {
    // SDL expects the callback to fill the whole buffer. Zero bytes are silence in signed and
    // float formats.
    if (len > 0) std::memset(stream, 0, static_cast<std::size_t>(len));
    return;
  }
  fill(slot.context.load(std::memory_order_acquire), stream, static_cast<std::size_t>(len));
}

// The names SDL_AUDIO_FORMAT takes; the byte order is named only when it is not the machine's.
std::string format_name(SDL_AudioFormat f) {
  const bool swapped = SDL_AUDIO_ISBIGENDIAN(f) != (SDL_BYTEORDER == SDL_BIG_ENDIAN);
  std::string name = SDL_AUDIO_ISFLOAT(f) ? "F" : SDL_AUDIO_ISSIGNED(f) ? "S" : "U";
  name += std::to_string(SDL_AUDIO_BITSIZE(f));
  // Single-byte samples have no byte order. On a little-endian machine, native signed 16-bit gives
  // S16 and the big-endian form gives S16MSB.
  if (SDL_AUDIO_BITSIZE(f) > 8 && swapped) name += SDL_AUDIO_ISBIGENDIAN(f) ? "MSB" : "LSB";
  return name;
}

AudioDeviceFormat format_of(const SDL_AudioSpec& sdl_spec) {
  AudioDeviceFormat f;
  f.rate = sdl_spec.freq > 0 ? static_cast<std::uint32_t>(sdl_spec.freq) : 0;
  f.channels = sdl_spec.channels;
  f.sample_name = format_name(sdl_spec.format);
  // Only these two formats in native byte order set f.sample; for others, sample_name still tells
  // what the device uses.
  if (sdl_spec.format == AUDIO_F32SYS) {
    f.sample = AudioSampleFormat::f32;
  } else if (sdl_spec.format == AUDIO_S16SYS) {
    f.sample = AudioSampleFormat::s16;
  }
  return f;
}

SDL_AudioSpec stream_request() {
  SDL_AudioSpec want{};
  want.callback = fill_stream;
  want.userdata = &g_slot;
  return want;
}

}  // namespace

std::expected<AudioOutput, std::string> AudioOutput::open_default() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return std::unexpected(std::string(SDL_GetError()));
  AudioOutput out;
  SDL_AudioSpec sdl_spec{};
  char* name = nullptr;
  // This path only queries and leaves the opening to start. SDL allocates the name, so it is freed
  // here although it isn't used.
  if (SDL_GetDefaultAudioInfo(&name, &sdl_spec, 0) == 0) {
    SDL_free(name);
    out.format_ = format_of(sdl_spec);
    return out;
  }
  // SDL returns -1 when it can't list devices, which need not mean there are none, so only 0 ends
  // the attempt.
  if (SDL_GetNumAudioDevices(0) == 0) return std::unexpected(std::string("no audio output device"));
  // Drivers that cannot tell their default format give it as what an open with nothing asked
  // obtains; that open is kept as the stream.
  const SDL_AudioSpec want = stream_request();
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_ANY_CHANGE);
  if (device == 0) return std::unexpected(std::string(SDL_GetError()));
  out.device_ = device;
  out.format_ = format_of(have);
  return out;
}

// The moved-from object is left with device 0, so only one destructor closes the device.
AudioOutput::AudioOutput(AudioOutput&& other) noexcept
    : format_(std::move(other.format_)), device_(std::exchange(other.device_, 0)) {}

AudioOutput::~AudioOutput() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
}

std::expected<void, std::string> AudioOutput::start(AudioFill fill, void* context) {
  if (device_ == 0) {
    SDL_AudioSpec want = stream_request();
    want.freq = static_cast<int>(format_.rate);
    want.channels = static_cast<Uint8>(format_.channels);
    want.format = format_.sample == AudioSampleFormat::f32 ? AUDIO_F32SYS : AUDIO_S16SYS;
    SDL_AudioSpec have{};
    // With no changes allowed, SDL converts where the hardware differs, so the fill function gets
    // the rate, channels and sample type asked for. Any sample type but f32 is asked for as s16.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) return std::unexpected(std::string(SDL_GetError()));
    device_ = device;
  }
  // The context goes first: fill_stream loads fill with acquire, so once it sees this function it
  // also sees the context stored before it.
  g_slot.context.store(context, std::memory_order_release);
  g_slot.fill.store(fill, std::memory_order_release);
  // SDL opens devices paused, so a newly opened stream makes no callback before this call.
  SDL_PauseAudioDevice(device_, 0);
  // Never closed: the stream plays until the process ends.
  device_ = 0;
  return {};
}

bool audio_output_initialised() { return SDL_WasInit(SDL_INIT_AUDIO) != 0; }

}  // namespace orv::platform
