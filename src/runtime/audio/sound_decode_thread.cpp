/*
 * Fills the shared cache from a detached thread by looking up each id in turn, so a sound already
 * cached is not decoded again.
 */
#include "runtime/audio/sound_decode_thread.h"

#include "platform/threads.h"
#include "runtime/audio/audio_running.h"
#include "runtime/audio/library_sound.h"
#include "runtime/audio/sound_cache.h"

namespace orv::audio {

void sound_decode_thread(const flash::AssetLibrary& library, const std::vector<std::uint16_t>& ids) {
  for (const std::uint16_t id : ids) {
    const swf::SoundDefinition* sound = library.sound(id);
    if (sound != nullptr && is_long_sound(*sound)) continue;
    (void)decoded_sound(library, id);
  }
}

bool start_sound_predecode(const flash::AssetLibrary& library) {
  if (!audio_running()) return false;
  // The id list is built on the calling thread and owned by the closure; the library is captured
  // by reference, which is why it must outlive the detached thread.
  auto thread = platform::start_thread("sound-decode", 0, [&library, ids = sound_ids(library)] {
    sound_decode_thread(library, ids);
  });
  if (!thread) return false;
  thread->detach();
  return true;
}

}  // namespace orv::audio
