#include "runtime/audio/sound_cache.h"

#include "runtime/audio/library_sound.h"

namespace orv::audio {

DecodedSoundCache& decoded_sound_cache() {
  static DecodedSoundCache* cache = new DecodedSoundCache();
  return *cache;
}

SharedSound decoded_sound(const flash::AssetLibrary& library, std::uint16_t id) {
  return decoded_sound_cache().get(id, [&] { return decode_library_sound(library, id); });
}

SharedSound decoded_sound(std::uint16_t id) { return decoded_sound(flash::asset_library(), id); }

}  // namespace orv::audio
