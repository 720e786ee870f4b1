// The flash.media natives on the game thread against a Mixer that another thread mixes from, as
// the output stream does: plays (cached and streamed), gains, stops and stopAll while blocks are
// mixed. The mixed samples must stay finite and inside [-1, 1], every voice ends with stopAll,
// and under ThreadSanitizer nothing races.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "runtime/audio/audio_running.h"
#include "runtime/audio/media_natives.h"
#include "runtime/audio/sound_channels.h"
#include "runtime/audio/voice_control.h"
#include "runtime/builtins/frame_clock.h"
#include "runtime/builtins/installer.h"
#include "runtime/flash/frame_hooks.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/player.h"
#include "runtime/flash/swf_tags.h"
#include "runtime/object/calls.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/namespaces.h"
#include "runtime/object/props.h"
#include "runtime/object/strings.h"
#include "runtime/startup/runtime_reset.h"
#include "support/media_writer.h"
#include "support/paths.h"
#include "support/swf_writer.h"
#include "swf/tag.h"

namespace orv::audio {
namespace {

using abi::Value;
using Bytes = std::vector<std::uint8_t>;

// Makes a subclass of the Sound class and registers it under its qualified name. The test's symbol
// table writes the same class with a dot: game.Short there is game::Short here. Each name has to
// be in both places for an instance to find its sound data.
object::AsClass* game_class(std::string_view name) {
  object::AsClass* cls =
      object::new_class(object::intern_str(name), "game::" + std::string(name), flash::flash_classes().sound);
  cls->has_class_index = true;
  object::register_class(cls->qualified_name, cls);
  object::make_class_object(cls);
  return cls;
}

// Calls a public method by name. A throw is recorded as a failure but does not stop the test, and
// the value is returned either way.
Value call(Value receiver, std::string_view name, std::vector<Value> args = {}) {
  const abi::NativeResult r = object::call_property(receiver, object::intern_str(name),
                                                    object::NamespaceSelector::of(object::NS_PUBLIC), args.data(),
                                                    args.size(), nullptr);
  EXPECT_EQ(r.threw, 0u) << name;
  return r.value;
}

// This thread plays, changes and stops sounds through the natives, while a second thread mixes
// blocks from the same Mixer without pause. The final counts are read only after the join.
TEST(MediaVoices, NativesAndTheMixingThreadShareTheMixer) {
  startup::reset_runtime();
  builtins::install_builtins();
  flash::install_player_hooks();
  install_media_hooks();
  flash::start_player({});
  std::ifstream file(test::fixture_dir() / "sound" / "sine_1k_44100_mono.mp3", std::ios::binary);
  // SeekSamples in little-endian order: 0x0451 is 1105, the same trim as kLameSeek. The MP3 frames
  // have to follow directly.
  Bytes data = {0x51, 0x04};
  data.insert(data.end(), std::istreambuf_iterator<char>(file), {});
  test::SwfWriter w;
  w.tag(swf::tag_code::define_sound, test::define_sound_data(40, 2, 44100, true, false, 44100, data));
  // Both sounds carry the same data and differ in the declared length. 13 * 44100 samples is 13
  // seconds, past the twelve up to which sounds are decoded ahead into the cache, so this one
  // exercises the streamed path.
  w.tag(swf::tag_code::define_sound, test::define_sound_data(41, 2, 44100, true, false, 13 * 44100, data));
  w.tag(swf::tag_code::symbol_class, test::symbol_class_data({{40, "game.Short"}, {41, "game.Long"}}));
  flash::testing::load_library(w);
  const auto make = [](object::AsClass* cls) { return object::construct_class(cls, nullptr, 0).value; };
  const Value short_sound = make(game_class("Short"));
  const Value long_sound = make(game_class("Long"));
  const Value mixer_class = object::object_value(object::find_class("flash.media::SoundMixer")->class_object);
  object::AsClass* transform_class = flash::flash_classes().sound_transform;

  // Declared before the voices and the thread, both of which refer to it, so it is destroyed after
  // them.
  Mixer mixer;
  mixer.set_output_rate(48000);
  MixerVoices voices(mixer);
  // Has to be in place before the first play, so that the natives reach this mixer.
  set_voice_control(&voices);
  set_audio_running();

  std::atomic<bool> done{false};
  std::atomic<std::size_t> bad{0};
  std::thread mixing([&] {
    // 256 stereo frames. The size handed to mix_audio counts floats, 512 here, not frames.
    std::vector<float> block(2 * 256);
    while (!done.load(std::memory_order_acquire)) {
      mixer.mix_audio(block.data(), block.size(), 2);
      // NaN fails both range comparisons, so without isfinite it would pass as a good sample.
      bad += static_cast<std::size_t>(std::count_if(block.begin(), block.end(), [](float x) {
        return !std::isfinite(x) || x < -1.0f || x > 1.0f;
      }));
    }
  });

  for (int k = 0; k < 300; ++k) {
    // Steps the clock as a 30 fps movie would, 33.3 ms each pass, so the 300 passes cover about
    // ten seconds of movie time however fast they run.
    builtins::set_frame_clock(k * 1000.0 / 30);
    // Full volume, with the pan going through -1, -0.5, 0, 0.5 and 1 as k % 5 runs from 0 to 4.
    std::vector<Value> pan = {abi::box_number(1), abi::box_number((k % 5) / 2.0 - 1)};
    const Value t = object::construct_class(transform_class, pan.data(), pan.size()).value;
    // The arguments are start time in milliseconds (0, 100 or 200), loops (0 to 3) and transform.
    // The periods 7, 3, 4 and 5 share no factor, so the combinations keep changing from pass to
    // pass.
    const Value c = call(k % 7 == 0 ? long_sound : short_sound, "play",
                         {abi::box_number(k % 3 * 100.0), abi::box_int(k % 4), t});
    if (k % 2 == 0) {
      ASSERT_TRUE(object::set_property(c, object::intern_str("soundTransform"),
                                       object::NamespaceSelector::of(object::NS_PUBLIC), t, nullptr, false));
    }
    if (k % 3 == 0) call(c, "stop");
    if (k % 11 == 0) {
      ASSERT_TRUE(object::set_property(mixer_class, object::intern_str("soundTransform"),
                                       object::NamespaceSelector::of(object::NS_PUBLIC), t, nullptr, false));
    }
    // Runs at k = 49, 99 and so on up to 299, each time with voices from the passes before it.
    if (k % 50 == 49) call(mixer_class, "stopAll");
    flash::frame_hooks().complete_sounds();
  }
  // Comes before done is set, so the voices are ended while the other thread may be inside a
  // block.
  call(mixer_class, "stopAll");
  // Pairs with the acquire load in the mixing loop; the join then makes the thread's last writes
  // visible to the checks.
  done.store(true, std::memory_order_release);
  mixing.join();
  EXPECT_EQ(bad.load(), 0u);
  EXPECT_EQ(mixer.voice_count(), 0u);
  EXPECT_TRUE(media_state().live.empty());

  // The voice control points at a local object and the rest is process-wide state, so all of it is
  // cleared before the test returns.
  set_voice_control(nullptr);
  set_audio_running(false);
  builtins::clear_frame_clock();
  reset_media_state();
  flash::frame_hooks().complete_sounds = nullptr;
  flash::reset_player();
  flash::flash_hooks() = {};
}

}  // namespace
}  // namespace orv::audio
