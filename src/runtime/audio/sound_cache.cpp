/*
 * Swaps decoded sounds into the locked map and offers the lookup by id alone, which uses the
 * process's asset library.
 */
#include "runtime/audio/sound_cache.h"

namespace orv::audio {

SharedSound DecodedSoundCache::insert(std::uint16_t id, DecodedSound sound) {
  SharedSound entry = std::make_shared<const DecodedSound>(std::move(sound));
  // Declared outside the locked block so that its destructor runs after the mutex is released.
  SharedSound replaced;
  {
    std::lock_guard lock(mutex_);
    replaced = std::exchange(entries_[id], entry);
  }
  return entry;
}

SharedSound decoded_sound(std::uint16_t id) { return decoded_sound(flash::asset_library(), id); }

}  // namespace orv::audio
