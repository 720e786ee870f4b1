#pragma once

// The process-wide cache of decoded sounds: each short sound is decoded once and its PCM shared,
// read-only, by every voice that plays it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "runtime/audio/decoded_sound.h"
#include "runtime/audio/library_sound.h"
#include "runtime/flash/asset_library.h"
#include "swf/tags_sound.h"

namespace orv::audio {

using SharedSound = std::shared_ptr<const DecodedSound>;

class DecodedSoundCache {
 public:
  // The entry of ID, or null.
  SharedSound find(std::uint16_t id) const {
    SharedSound hit;
    std::lock_guard lock(mutex_);
    if (const auto it = entries_.find(id); it != entries_.end()) hit = it->second;
    return hit;
  }

  // The entry of ID; on a miss DECODE (giving an optional DecodedSound) runs outside the lock, so
  // two threads may decode the same id at once: the later insert replaces the earlier, and each
  // caller keeps its own. Nothing is stored when DECODE gives none.
  template <typename Decode>
  SharedSound get(std::uint16_t id, Decode&& decode) {
    SharedSound entry = find(id);
    if (!entry) {
      if (std::optional<DecodedSound> sound = std::forward<Decode>(decode)()) entry = insert(id, std::move(*sound));
    }
    return entry;
  }

  // Stores SOUND under ID, replacing any entry (released outside the lock), and returns it.
  SharedSound insert(std::uint16_t id, DecodedSound sound);

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

 private:
  mutable std::mutex mutex_;
  absl::flat_hash_map<std::uint16_t, SharedSound> entries_;
};

// The process's cache: made on first use, never destroyed (the "sound-decode" thread may outlive
// main).
inline DecodedSoundCache& decoded_sound_cache() {
  static DecodedSoundCache* const cache = new DecodedSoundCache();
  return *cache;
}

// The cached PCM of the MP3 sound ID, decoded on a miss; null for anything that is not an MP3
// sound of the library (fatal before the library is loaded).
SharedSound decoded_sound(std::uint16_t id);
inline SharedSound decoded_sound(const flash::AssetLibrary& library, std::uint16_t id) {
  return decoded_sound_cache().get(id, [&] { return decode_library_sound(library, id); });
}

// Sounds declaring more than 12 s at 44100 Hz (whatever their own rate) are streamed while they
// play rather than held decoded.
inline constexpr std::uint32_t kLongSoundSamples = 12 * 44100;
inline bool is_long_sound(const swf::SoundDefinition& sound) { return sound.sample_count > kLongSoundSamples; }

}  // namespace orv::audio
