// Decoding a library sound (10 s of stereo tones and noise at 128 kbit/s) frame by frame over
// libmpg123, against libmpg123 alone fed the whole file at once; and a decoded-sound cache hit
// against a plain mutex and hash map lookup of a shared pointer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "runtime/audio/library_sound.h"
#include "runtime/audio/sound_cache.h"
#include "runtime/flash/asset_library.h"
#include "support/mpg123_reference.h"

namespace {

using namespace orv;

const std::vector<std::uint8_t>& bench_mp3() {
  static const std::vector<std::uint8_t> bytes = [] {
    const auto path = std::filesystem::path(ORV_FIXTURE_DIR) / "sound" / "tones_noise_10s_44100_stereo.mp3";
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  return bytes;
}

// A library holding the fixture as sound 1, trimmed as lame's delays ask.
const flash::AssetLibrary& bench_library() {
  static const flash::AssetLibrary* library = [] {
    static std::vector<std::uint8_t> data = {0x51, 0x04};
    data.insert(data.end(), bench_mp3().begin(), bench_mp3().end());
    auto* lib = new flash::AssetLibrary();
    flash::LibraryEntry e;
    e.kind = flash::LibraryEntryKind::sound;
    e.id = 1;
    swf::SoundDefinition sound;
    sound.id = 1;
    sound.format = swf::SoundDefinition::format_mp3;
    sound.sample_rate = 44100;
    sound.sixteen_bit = sound.stereo = true;
    sound.sample_count = 441000;
    sound.data = data;
    e.record = sound;
    lib->entries.emplace(1, std::move(e));
    lib->entries_by_id.push_back(&lib->entries.at(1));
    return lib;
  }();
  return *library;
}

void BM_DecodeLibrarySound(benchmark::State& state) {
  const flash::AssetLibrary& library = bench_library();
  for (auto _ : state) {
    auto sound = audio::decode_library_sound(library, 1);
    benchmark::DoNotOptimize(sound->frames.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bench_mp3().size()));
}
BENCHMARK(BM_DecodeLibrarySound)->Unit(benchmark::kMillisecond);

void BM_Mpg123Alone(benchmark::State& state) {
  const std::vector<std::uint8_t>& mp3 = bench_mp3();
  for (auto _ : state) {
    const test::ReferencePcm pcm = test::mpg123_decode_whole(mp3);
    benchmark::DoNotOptimize(pcm.samples.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mp3.size()));
}
BENCHMARK(BM_Mpg123Alone)->Unit(benchmark::kMillisecond);

// Both lookups take the id at run time through a call, as the cache's users do: a lookup
// inlined with a constant id would let the compiler hoist the hashing out of the loop.
void BM_DecodedSoundHit(benchmark::State& state) {
  const flash::AssetLibrary& library = bench_library();
  audio::decoded_sound(library, 1);
  std::uint16_t id = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(id);
    benchmark::DoNotOptimize(audio::decoded_sound(library, id));
  }
}
BENCHMARK(BM_DecodedSoundHit);

struct MutexMap {
  std::mutex mutex;
  absl::flat_hash_map<std::uint16_t, std::shared_ptr<const audio::DecodedSound>> map;
};

[[gnu::noinline]] std::shared_ptr<const audio::DecodedSound> mutex_map_lookup(MutexMap& m, std::uint16_t id) {
  std::lock_guard lock(m.mutex);
  const auto it = m.map.find(id);
  return it == m.map.end() ? nullptr : it->second;
}

void BM_MutexMapHit(benchmark::State& state) {
  static MutexMap* m = new MutexMap();
  m->map.emplace(1, std::make_shared<const audio::DecodedSound>());
  std::uint16_t id = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(id);
    benchmark::DoNotOptimize(mutex_map_lookup(*m, id));
  }
}
BENCHMARK(BM_MutexMapHit);

}  // namespace
