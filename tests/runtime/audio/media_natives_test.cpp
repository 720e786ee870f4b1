// The flash.media natives in a tiny booted game: the flash classes, a Player, a library of three
// sounds linked to classes of the game's code, the player clock set by hand and a Mixer seam that
// records what the natives ask of it. Expected values are worked by hand from the formulas: pan
// gains sqrt(min(1 -/+ pan, 1)), the channel span (max(loops, 1) - 1) x length + (length - offset)
// and start frames at 44100 Hz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "runtime/audio/audio_running.h"
#include "runtime/audio/media_natives.h"
#include "runtime/audio/sound_cache.h"
#include "runtime/audio/sound_channels.h"
#include "runtime/audio/sound_library.h"
#include "runtime/audio/sound_transform.h"
#include "runtime/audio/voice_control.h"
#include "runtime/builtins/frame_clock.h"
#include "runtime/drawing/throwing_object.h"
#include "runtime/flash/frame_hooks.h"
#include "runtime/flash/player_fixture.h"
#include "runtime/memory/gc_roots.h"
#include "runtime/memory/gc_sweep.h"
#include "runtime/object/calls.h"
#include "runtime/object/namespaces.h"
#include "runtime/object/props.h"
#include "runtime/object/unimplemented.h"

namespace orv::audio {
namespace {

using builtins::testing::call;
using builtins::testing::call_static;
using builtins::testing::class_object;
using builtins::testing::construct;
using builtins::testing::get;
using builtins::testing::gives_text;
using builtins::testing::num;
using builtins::testing::str;
using builtins::testing::throws_error;
using object::ErrorKind;
using namespace audio::testing;

// One call as the Mixer seam received it. Fields that an operation does not carry keep their zero
// defaults, so a "stop all" has id 0 and an empty gain.
struct VoiceCall {
  std::string op;
  std::uint64_t id = 0;
  std::uint64_t start_frame = 0;
  std::int32_t passes = 0;
  GainMatrix gain{};
  bool streaming = false;
};

// Numbers its voices from 100 and keeps every call.
class RecordingVoices final : public VoiceControl {
 public:
  // In call order. Tests clear it between steps, which does not restart the voice numbering.
  std::vector<VoiceCall> calls;

  std::uint64_t add_voice(VoiceSource source, std::uint64_t start_frame, std::int32_t passes, GainMatrix gain) override {
    // Records the id about to be returned, so the third add of a test is voice 102 even if the
    // list was cleared in between. A source that still holds MP3 data counts as streaming; decoded
    // PCM does not.
    calls.push_back({"add", next_, start_frame, passes, gain, std::holds_alternative<Mp3Source>(source)});
    return next_++;
  }
  void set_voice_gain(std::uint64_t id, GainMatrix gain) override { calls.push_back({"gain", id, 0, 0, gain}); }
  void stop_voice(std::uint64_t id) override { calls.push_back({"stop", id}); }
  void stop_all_voices() override { calls.push_back({"stop all"}); }
  void set_master_gain(GainMatrix gain) override { calls.push_back({"master", 0, 0, 0, gain}); }

 private:
  // Starting well above 0 keeps these ids apart from the 0 that a channel without a voice holds.
  std::uint64_t next_ = 100;
};

constexpr std::uint16_t kToneId = 1;      // 5000 ms declared at 44100 Hz
constexpr std::uint16_t kLongId = 2;      // 13 s: streamed
constexpr std::uint16_t kAdpcmId = 3;     // not MP3: never decoded
constexpr std::uint16_t kFlatId = 4;      // its PCM put in the cache by the test

// A class the game's code defines, as the runtime makes them.
object::AsClass* game_class(std::string_view name, object::AsClass* base) {
  // The qualified name uses "::" while the symbol table in SetUp writes "game.Tone", so finding a
  // class's sound has to match the two spellings.
  object::AsClass* cls = object::new_class(object::intern_str(name), "game::" + std::string(name), base);
  cls->has_class_index = true;
  object::register_class(cls->qualified_name, cls);
  object::make_class_object(cls);
  return cls;
}

// Boots a player whose library holds four sounds and whose voices go to the recorder. A test
// starts at clock 0 with audio not running, so one that expects voices must call set_audio_running
// first. Time moves when the test calls at, and finished channels are handled when it runs the
// completion step.
class MediaNativesTest : public flash::testing::PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    install_media_hooks();
    const Bytes frames = fixture_mp3("sine_1k_44100_mono");
    // DefineSound data for MP3 starts with a signed 16-bit seek, low byte first, and the MP3
    // frames follow from offset 2.
    Bytes tone(2 + frames.size());
    tone[0] = static_cast<std::uint8_t>(kLameSeek);
    tone[1] = static_cast<std::uint8_t>(kLameSeek >> 8);
    std::copy(frames.begin(), frames.end(), tone.begin() + 2);
    test::SwfWriter w;
    // The length the natives report comes from the declared count, not from the MP3 data, which
    // three of the records share: 220500 / 44100 = 5 s here and 13 s for the next one.
    w.tag(swf::tag_code::define_sound, test::define_sound_data(kToneId, 2, 44100, true, false, 220500, tone));
    w.tag(swf::tag_code::define_sound, test::define_sound_data(kLongId, 2, 44100, true, false, 13 * 44100, tone));
    // 11025 samples at 22050 Hz make 500 ms. The sound has a length although it can't be decoded.
    w.tag(swf::tag_code::define_sound, test::define_sound_data(kAdpcmId, 1, 22050, true, false, 11025, Bytes(300, 0x11)));
    w.tag(swf::tag_code::define_sound, test::define_sound_data(kFlatId, 2, 44100, true, false, 64, tone));
    // Quiet and LoudTone are left out of the table: the first stands for a sound without a symbol,
    // the second has to reach Tone's through its superclass.
    w.tag(swf::tag_code::symbol_class, test::symbol_class_data({{kToneId, "game.Tone"},
                                                                {kLongId, "game.LongTone"},
                                                                {kAdpcmId, "game.Adpcm"},
                                                                {kFlatId, "game.Flat"}}));
    flash::testing::load_library(w);
    object::AsClass* sound = flash::flash_classes().sound;
    tone_ = game_class("Tone", sound);
    loud_tone_ = game_class("LoudTone", tone_);  // unlinked itself: takes its superclass's symbol
    long_ = game_class("LongTone", sound);
    adpcm_ = game_class("Adpcm", sound);
    quiet_ = game_class("Quiet", sound);
    flat_ = game_class("Flat", sound);
    transform_sub_ = game_class("MyTransform", flash::flash_classes().sound_transform);
    set_voice_control(&voices_);
    builtins::set_frame_clock(0);
  }
  void TearDown() override {
    reset_media_state();
    // The seam holds a plain pointer to a member of this fixture, so it is cleared before the
    // fixture is destroyed.
    set_voice_control(nullptr);
    set_audio_running(false);
    builtins::clear_frame_clock();
    // The hook is global and would otherwise stay set for tests that run after this one in the
    // same process.
    flash::frame_hooks().complete_sounds = nullptr;
    PlayerTest::TearDown();
  }

  // Constructs from the class pointer, which also works for the classes made by game_class. A
  // throw is recorded as a failure but does not stop the test.
  static Value make(object::AsClass* cls, const std::vector<Value>& args = {}) {
    const NativeResult r = object::construct_class(cls, args.data(), args.size());
    EXPECT_EQ(r.threw, 0u);
    return r.value;
  }
  static Value transform(double volume, double pan) {
    const NativeResult r = construct("flash.media::SoundTransform", {num(volume), num(pan)});
    EXPECT_EQ(r.threw, 0u);
    return r.value;
  }
  // Reads the raw slots in order: volume, pan, left to left, the two crossing gains, right to
  // right. The value must be an object, as there is no null check.
  static std::vector<double> slots(Value o) {
    std::vector<double> out;
    const object::AsObject* obj = object::as_object(o);
    for (std::uint64_t i = 0; i < obj->slot_count; ++i) out.push_back(abi::number_of(obj->slots[i]));
    return out;
  }
  static Value play(Value sound, const std::vector<Value>& args = {}) {
    const NativeResult r = call(sound, "play", args);
    EXPECT_EQ(r.threw, 0u);
    return r.value;
  }
  static double position(Value channel) {
    const NativeResult r = get(channel, "position");
    EXPECT_EQ(r.threw, 0u);
    return abi::number_of(r.value);
  }
  static void at(double ms) { builtins::set_frame_clock(ms); }

  RecordingVoices voices_;
  object::AsClass* tone_ = nullptr;
  object::AsClass* loud_tone_ = nullptr;
  object::AsClass* long_ = nullptr;
  object::AsClass* adpcm_ = nullptr;
  object::AsClass* quiet_ = nullptr;
  object::AsClass* flat_ = nullptr;
  object::AsClass* transform_sub_ = nullptr;
};

// receiver.name = value, through the property road.
NativeResult put(Value receiver, std::string_view name, Value value) {
  // A successful assignment gives threw 0 and undefined, which is why callers test for the text
  // "undefined"; a failed one sets threw and leaves the error pending.
  const object::Result<void> r = object::set_property(receiver, object::intern_str(name),
                                                      object::NamespaceSelector::of(object::NS_PUBLIC), value, nullptr, false);
  return {r ? 0u : 1u, abi::kUndefined};
}

// The gain of the quieter side at pan 0.5 or -0.5, sqrt(1 - 0.5), rounded to float because the
// matrices hold floats.
const float kHalfRoot = static_cast<float>(std::sqrt(0.5));

TEST_F(MediaNativesTest, SoundTransformConstructorTable) {
  struct Row {
    const char* what;
    std::vector<Value> args;
    std::vector<double> slots;
    GainMatrix matrix;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each row gives the six slots and the matrix, which is the four gains times the volume. For (2,
  // -0.5) the left gain is sqrt(min(1.5, 1)) = 1 and the right sqrt(0.5), so the matrix has 2 and
  // 2 x sqrt(0.5). Pan 3 takes the root of 1 - 3 = -2 on the left, which is NaN, while the right
  // stays capped at 1.
  const std::vector<Row> rows = {
      {"defaults", {}, {1, 0, 1, 0, 0, 1}, {1, 0, 0, 1}},
      {"(0.5, -1)", {num(0.5), num(-1)}, {0.5, -1, 1, 0, 0, 0}, {0.5f, 0, 0, 0}},
      {"(1, 0.5)", {num(1), num(0.5)}, {1, 0.5, std::sqrt(0.5), 0, 0, 1}, {kHalfRoot, 0, 0, 1}},
      {"(2, -0.5) int volume", {abi::box_int(2), num(-0.5)}, {2, -0.5, 1, 0, 0, std::sqrt(0.5)}, {2, 0, 0, 2 * kHalfRoot}},
      {"strings convert", {str("0.25"), str("1")}, {0.25, 1, 0, 0, 0, 1}, {0, 0, 0, 0.25f}},
      {"pan 3: left gain is NaN", {num(1), num(3)}, {1, 3, nan, 0, 0, 1}, {static_cast<float>(nan), 0, 0, 1}},
  };
  for (const Row& r : rows) {
    const NativeResult made = construct("flash.media::SoundTransform", r.args);
    ASSERT_EQ(made.threw, 0u) << r.what;
    const std::vector<double> got = slots(made.value);
    ASSERT_EQ(got.size(), r.slots.size()) << r.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      // NaN compares unequal to itself, so these entries need a test of their own.
      if (std::isnan(r.slots[i])) {
        EXPECT_TRUE(std::isnan(got[i])) << r.what << " slot " << i;
      } else {
        EXPECT_EQ(got[i], r.slots[i]) << r.what << " slot " << i;
      }
    }
    const GainMatrix m = transform_matrix(made.value);
    for (std::size_t i = 0; i < 4; ++i) {
      if (std::isnan(r.matrix[i])) {
        EXPECT_TRUE(std::isnan(m[i])) << r.what << " matrix " << i;
      } else {
        EXPECT_EQ(m[i], r.matrix[i]) << r.what << " matrix " << i;
      }
    }
  }
  // The named slots read back as the constructor stored them.
  const Value t = transform(0.5, -1);
  EXPECT_TRUE(gives_text(get(t, "volume"), "0.5"));
  EXPECT_TRUE(gives_text(get(t, "pan"), "-1"));
  EXPECT_TRUE(gives_text(get(t, "rightToRight"), "0"));
}

TEST_F(MediaNativesTest, AThrowingArgumentStoresNothing) {
  // With the bad value second, the volume 0.5 has already converted when the pan throws. Unchanged
  // slots then show that nothing is stored until both conversions have succeeded.
  for (std::size_t at_arg : {0u, 1u}) {
    const Value t = transform(0.25, 0.5);
    const std::vector<double> before = slots(t);
    std::vector<Value> args = {num(0.5), num(-1)};
    args[at_arg] = drawing::testing::throwing_object();
    // Calls the native on an object that already has values, since a failed construct would return
    // no object to examine.
    EXPECT_TRUE(throws_error(sound_transform_constructor(t, args.data(), args.size()), ErrorKind::kType,
                             "no conversion"))
        << at_arg;
    EXPECT_EQ(slots(t), before) << at_arg;
  }
  // Nor does play: no voice, no channel.
  set_audio_running();
  const Value tone = make(tone_);
  const Value bad = drawing::testing::throwing_object();
  EXPECT_TRUE(throws_error(call(tone, "play", {bad}), ErrorKind::kType, "no conversion"));
  EXPECT_TRUE(throws_error(call(tone, "play", {num(0), bad}), ErrorKind::kType, "no conversion"));
  EXPECT_TRUE(voices_.calls.empty());
  EXPECT_TRUE(media_state().live.empty());
}

TEST_F(MediaNativesTest, CopiesAreFreshSoundTransforms) {
  object::AsClass* st = flash::flash_classes().sound_transform;
  const Value plain = construct("Object").value;
  // Null, undefined, primitives and an object of another class each give a new transform with
  // default values rather than an error.
  for (const Value v : {abi::kNull, abi::kUndefined, num(0.5), str("x"), plain}) {
    const Value c = copy_sound_transform(v);
    EXPECT_EQ(object::as_object(c)->cls, st);
    EXPECT_EQ(slots(c), (std::vector<double>{1, 0, 1, 0, 0, 1})) << builtins::testing::text(v);
  }
  // A subclass's slots are copied into a SoundTransform proper; the source stays as it was.
  const Value sub = make(transform_sub_, {num(0.5), num(1)});
  // No pan gives a crossing gain, so 0.125 in the result shows that the slots are copied one by
  // one and not worked out again from volume and pan.
  object::as_object(sub)->slots[3] = abi::box_number(0.125);
  const Value c = copy_sound_transform(sub);
  EXPECT_NE(c, sub);
  EXPECT_EQ(object::as_object(c)->cls, st);
  EXPECT_EQ(slots(c), (std::vector<double>{0.5, 1, 0, 0.125, 0, 1}));
  // An object of fewer than six slots counts as the identity.
  EXPECT_EQ(transform_matrix(plain), kIdentityGain);
  EXPECT_EQ(transform_matrix(abi::kNull), kIdentityGain);
}

TEST_F(MediaNativesTest, TheSoundReadsItsLinkedDefinition) {
  struct Row {
    const char* what;
    object::AsClass* cls;
    const char* length;
    const char* bytes;
  };
  // The byte counts are a plain 1 for a sound with a symbol and 0 without one, not the size of the
  // data.
  for (const Row& r : {Row{"linked", tone_, "5000", "1"}, Row{"through its superclass", loud_tone_, "5000", "1"},
                       Row{"13 s", long_, "13000", "1"}, Row{"ADPCM", adpcm_, "500", "1"},
                       Row{"unlinked", quiet_, "0", "0"}}) {
    const Value s = make(r.cls);
    EXPECT_TRUE(gives_text(get(s, "length"), r.length)) << r.what;
    EXPECT_TRUE(gives_text(get(s, "bytesLoaded"), r.bytes)) << r.what;
    EXPECT_TRUE(gives_text(get(s, "bytesTotal"), r.bytes)) << r.what;
    EXPECT_TRUE(gives_text(get(s, "isBuffering"), "false")) << r.what;
  }
  // Sound itself is no class of the game's code.
  EXPECT_TRUE(gives_text(get(construct("flash.media::Sound").value, "length"), "0"));
  EXPECT_TRUE(gives_text(call(make(tone_), "load"), "undefined"));
  // load does nothing visible to the game except return undefined, but the call is noted in the
  // set of unimplemented features.
  EXPECT_TRUE(object::unimplemented_api_set().texts.contains("Sound.load (streaming)"));
}

TEST_F(MediaNativesTest, BadReceivers) {
  const char* null_ref = "Error #1009: Cannot access a property or method of a null object reference.";
  const char* not_dispatcher = "Error #1034: Type Coercion failed: not an EventDispatcher.";
  const char* not_channel = "Error #1034: not a SoundChannel.";
  // The natives are called directly here, because a normal property call could not hand them such
  // receivers. A receiver that is no object, even a number, gets the null-reference error; an
  // object of the wrong class gets the coercion error.
  EXPECT_TRUE(throws_error(sound_constructor(abi::kNull, nullptr, 0), ErrorKind::kType, null_ref));
  EXPECT_TRUE(throws_error(sound_transform_constructor(num(1), nullptr, 0), ErrorKind::kType, null_ref));
  const Value plain = construct("Object").value;
  EXPECT_TRUE(throws_error(sound_constructor(plain, nullptr, 0), ErrorKind::kType, not_dispatcher));
  for (auto fn : {&sound_play, &sound_length_get, &sound_bytes_loaded_get}) {
    EXPECT_TRUE(throws_error(fn(plain, nullptr, 0), ErrorKind::kType, not_dispatcher));
    EXPECT_TRUE(throws_error(fn(abi::kUndefined, nullptr, 0), ErrorKind::kType, null_ref));
  }
  // A channel the game made itself, and a Sound, are no SoundChannels.
  const Value own = construct("flash.media::SoundChannel").value;
  // The first has the right class but was not made by play, so it has no channel data; the second
  // is a dispatcher of another class.
  for (const Value v : {own, make(tone_)}) {
    for (auto fn : {&sound_channel_position_get, &sound_channel_sound_transform_get, &sound_channel_sound_transform_set,
                    &sound_channel_stop}) {
      EXPECT_TRUE(throws_error(fn(v, nullptr, 0), ErrorKind::kType, not_channel));
    }
  }
  // The dispatcher check comes before the channel check, so a plain object gets the more general
  // message.
  EXPECT_TRUE(throws_error(sound_channel_position_get(plain, nullptr, 0), ErrorKind::kType, not_dispatcher));
  // A dispatcher without SoundData plays as length 0 without a symbol.
  set_audio_running();
  const Value dispatcher = construct("flash.events::EventDispatcher").value;
  const Value c = sound_play(dispatcher, nullptr, 0).value;
  EXPECT_EQ(position(c), 0);
  EXPECT_TRUE(voices_.calls.empty());
}

TEST_F(MediaNativesTest, PlayMakesTheVoiceOfTheSound) {
  set_audio_running();
  const Value t = transform(0.5, -1);
  // 2000 ms at 44100 Hz is frame 88200, and loops 3 means three passes.
  const Value c = play(make(tone_), {num(2000), abi::box_int(3), t});
  ASSERT_EQ(voices_.calls.size(), 1u);
  const VoiceCall& add = voices_.calls[0];
  EXPECT_EQ(add.op, "add");
  EXPECT_EQ(add.start_frame, 88200u);
  EXPECT_EQ(add.passes, 3);
  EXPECT_EQ(add.gain, (GainMatrix{0.5f, 0, 0, 0}));
  // A 5 s sound is decoded whole and played from PCM, so the cache lookup below finds it.
  EXPECT_FALSE(add.streaming);
  EXPECT_NE(decoded_sound_cache().find(kToneId), nullptr);
  // The channel keeps a copy: changing the argument later changes nothing.
  object::as_object(t)->slots[kVolumeSlot] = abi::box_number(0.125);
  // Reading the property back gives 0.5, the volume at the time of play, and not the 0.125 written
  // into the argument since.
  EXPECT_EQ(slots(get(c, "soundTransform").value), (std::vector<double>{0.5, -1, 1, 0, 0, 0}));

  // A long sound streams, and is never cached.
  voices_.calls.clear();
  play(make(long_), {num(1000)});
  ASSERT_EQ(voices_.calls.size(), 1u);
  EXPECT_TRUE(voices_.calls[0].streaming);
  EXPECT_EQ(voices_.calls[0].start_frame, 44100u);
  EXPECT_EQ(voices_.calls[0].passes, 1);
  EXPECT_EQ(voices_.calls[0].gain, kIdentityGain);
  EXPECT_EQ(decoded_sound_cache().find(kLongId), nullptr);

  // No voice for a sound that does not decode or is linked to nothing; the channel all the same.
  voices_.calls.clear();
  for (object::AsClass* cls : {adpcm_, quiet_}) {
    const Value silent = play(make(cls));
    // Channel data is present even without a voice, so position, stop and soundComplete work for
    // silent sounds too.
    EXPECT_NE(sound_channel_data_of(silent), nullptr);
  }
  EXPECT_TRUE(voices_.calls.empty());
  // The tone, the long sound and the two silent ones. The unlinked sound has length 0, yet it
  // stays on the list until a completion step or a stop takes it off.
  EXPECT_EQ(media_state().live.size(), 4u);
}

TEST_F(MediaNativesTest, StartFramesAndPassesOfOddArguments) {
  set_audio_running();
  struct Row {
    const char* what;
    std::vector<Value> args;
    std::uint64_t start_frame;
    std::int32_t passes;
    // The channel's own start offset in milliseconds, kept between 0 and the sound's length of
    // 5000.
    double offset;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The start frame and the offset treat the same argument differently. Infinity and 1e300
  // saturate the frame at the largest 64-bit value but cap the offset at 5000. NaN and negative
  // numbers become 0 in both. 0.5 ms is 22.05 frames, cut to 22, while the offset keeps its 0.5.
  // Loop counts below 1 give one pass.
  const std::vector<Row> rows = {
      {"none", {}, 0, 1, 0},
      {"NaN", {num(std::nan(""))}, 0, 1, 0},
      {"negative", {num(-500)}, 0, 1, 0},
      {"-infinity", {num(-inf)}, 0, 1, 0},
      {"+infinity saturates", {num(inf)}, std::numeric_limits<std::uint64_t>::max(), 1, 5000},
      {"past the end", {num(1e300)}, std::numeric_limits<std::uint64_t>::max(), 1, 5000},
      {"0.5 ms truncates", {num(0.5)}, 22, 1, 0.5},
      {"loops -4", {num(0), abi::box_int(-4)}, 0, 1, 0},
      {"loops 1e9", {num(0), num(1e9)}, 0, 1000000000, 0},
      {"loops as a string", {num(0), str("7")}, 0, 7, 0},
  };
  for (const Row& r : rows) {
    voices_.calls.clear();
    const Value c = play(make(tone_), r.args);
    ASSERT_EQ(voices_.calls.size(), 1u) << r.what;
    EXPECT_EQ(voices_.calls[0].start_frame, r.start_frame) << r.what;
    EXPECT_EQ(voices_.calls[0].passes, r.passes) << r.what;
    EXPECT_EQ(sound_channel_data_of(c)->start_offset, r.offset) << r.what;
  }
  // The loop count is kept as converted, not raised to 1.
  EXPECT_EQ(sound_channel_data_of(play(make(tone_), {num(0), abi::box_int(-4)}))->loops, -4);
  // A NaN or string matrix goes to the Mixer as it is; the Mixer silences it.
  voices_.calls.clear();
  const Value odd = transform(1, 0);
  // Written straight into the slot, past the constructor's conversion; as text that is no number,
  // it reads as NaN when the matrix is built.
  object::as_object(odd)->slots[kLeftToLeftSlot] = str("loud");
  play(make(tone_), {num(0), num(0), odd});
  EXPECT_TRUE(std::isnan(voices_.calls.at(0).gain[0]));
}

TEST_F(MediaNativesTest, ChannelsAndTheMixerPassTheirGainsAndStops) {
  set_audio_running();
  const Value a = play(make(tone_));
  const Value b = play(make(tone_));
  ASSERT_EQ(voices_.calls.size(), 2u);
  // Voices 100 and 101 have been used up, so the next play after this clear gets 102.
  voices_.calls.clear();
  EXPECT_TRUE(gives_text(call_static("flash.media::SoundMixer", "stopAll"), "undefined"));
  // Assigning a transform re-gains the voice (the first from 100); stop removes it once.
  const Value c = play(make(tone_));
  ASSERT_TRUE(gives_text(put(c, "soundTransform", transform(1, 0.5)), "undefined"));
  ASSERT_TRUE(gives_text(call(c, "stop"), "undefined"));
  ASSERT_TRUE(gives_text(call(c, "stop"), "undefined"));
  ASSERT_TRUE(gives_text(put(class_object("flash.media::SoundMixer"), "soundTransform",
                                                transform(0.5, 0)),
                         "undefined"));
  ASSERT_TRUE(gives_text(put(class_object("flash.media::SoundMixer"), "soundTransform", abi::kNull),
                         "undefined"));
  // The two live channels are stopped by a single "stop all" with no separate stops. The second
  // stop of c leaves no entry, because the channel has already let go of its voice. Assigning null
  // to the SoundMixer still sends a master gain, the identity.
  const std::vector<std::string> ops = {"stop all", "add", "gain", "stop", "master", "master"};
  ASSERT_EQ(voices_.calls.size(), ops.size());
  for (std::size_t i = 0; i < ops.size(); ++i) EXPECT_EQ(voices_.calls[i].op, ops[i]) << i;
  EXPECT_EQ(voices_.calls[2].id, 102u);
  EXPECT_EQ(voices_.calls[2].gain, (GainMatrix{kHalfRoot, 0, 0, 1}));
  EXPECT_EQ(voices_.calls[3].id, 102u);
  // At pan 0 both sides have gain 1, so the volume of 0.5 is the whole matrix.
  EXPECT_EQ(voices_.calls[4].gain, (GainMatrix{0.5f, 0, 0, 0.5f}));
  EXPECT_EQ(voices_.calls[5].gain, kIdentityGain);
  (void)a;
  (void)b;

  // The SoundMixer's transform reads back as fresh copies; unset, as the defaults.
  const Value mixer = class_object("flash.media::SoundMixer");
  const Value r1 = get(mixer, "soundTransform").value;
  const Value r2 = get(mixer, "soundTransform").value;
  // Different objects with equal slots: a game that changes the one it read does not change the
  // SoundMixer's own transform.
  EXPECT_NE(r1, r2);
  EXPECT_EQ(slots(r1), slots(r2));
  EXPECT_EQ(slots(r1), (std::vector<double>{1, 0, 1, 0, 0, 1}));
  // So do a channel's: two reads, two objects, equal slots.
  const Value d = play(make(tone_), {num(0), num(0), transform(0.5, 0.25)});
  const Value t1 = get(d, "soundTransform").value;
  const Value t2 = get(d, "soundTransform").value;
  EXPECT_NE(t1, t2);
  EXPECT_EQ(slots(t1), slots(t2));
}

// Through a real Mixer at the sound's own rate: a constant PCM frame (L, R) = (8192, -4096), that
// is (0.25, -0.125), played with SoundTransform(0.5, -0.5) under a master SoundTransform(0.5, 1).
// By hand: the channel matrix is 0.5 x (1, 0, 0, sqrt(0.5)), so (0.125, -0.0442); the master
// matrix 0.5 x (0, 0, 0, 1) keeps half the right: (0, -0.0221).
TEST_F(MediaNativesTest, TheMixerPlaysThroughBothMatrices) {
  Mixer mixer;
  MixerVoices real(mixer);
  set_voice_control(&real);
  set_audio_running();
  // Must be in the cache before play, which then takes this PCM instead of decoding the MP3 data
  // linked to Flat. A constant frame makes the expected output the same at each position.
  decoded_sound_cache().insert(kFlatId, DecodedSound{std::vector<std::uint32_t>(64, pcm_frame(8192, -4096)), 44100});
  const Value c = play(make(flat_), {num(0), num(0), transform(0.5, -0.5)});
  // Room for 8 stereo frames, filled with a value no correct mix gives, so a sample left unwritten
  // would show up.
  std::vector<float> block(2 * 8, 9.0f);
  mixer.mix_audio(block.data(), block.size(), 2);
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_FLOAT_EQ(block[2 * i], 0.125f) << i;
    // The right side is -0.125 x 0.5 x sqrt(0.5), about -0.0442. The root is rounded on the way,
    // hence the tolerance, while the left product is exact.
    EXPECT_NEAR(block[2 * i + 1], -0.125 * 0.5 * std::sqrt(0.5), 1e-6) << i;
  }
  ASSERT_TRUE(gives_text(put(class_object("flash.media::SoundMixer"), "soundTransform", transform(0.5, 1)), "undefined"));
  // The voice carries on from frame 8. The new master matrix applies to this block in full, with
  // no fade from the old one, and the left side is exactly 0.
  mixer.mix_audio(block.data(), block.size(), 2);
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(block[2 * i], 0.0f) << i;
    EXPECT_NEAR(block[2 * i + 1], -0.125 * 0.25 * std::sqrt(0.5), 1e-6) << i;
  }
  // stop silences it at once.
  ASSERT_TRUE(gives_text(call(c, "stop"), "undefined"));
  // Just 16 of the 64 frames have been used, so the silence comes from the stop and not from the
  // end of the sound.
  mixer.mix_audio(block.data(), block.size(), 2);
  for (const float x : block) EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(mixer.voice_count(), 0u);
}

TEST_F(MediaNativesTest, WithoutAudioNoVoiceAndTheSameTiming) {
  // Audio has not been started here, so play makes the channel but asks for no voice.
  const Value c = play(make(tone_), {num(2000), abi::box_int(3)});
  ASSERT_TRUE(gives_text(put(c, "soundTransform", transform(0.5, 0)), "undefined"));
  at(1000);
  // Start offset 2000 plus 1000 ms on the clock. The position comes from the player clock and
  // needs no Mixer.
  EXPECT_EQ(position(c), 3000);
  ASSERT_TRUE(gives_text(call(c, "stop"), "undefined"));
  EXPECT_TRUE(gives_text(call_static("flash.media::SoundMixer", "stopAll"), "undefined"));
  // stopAll and a master gain still reach the Mixer; nothing else does.
  std::vector<std::string> ops;
  for (const VoiceCall& v : voices_.calls) ops.push_back(v.op);
  EXPECT_EQ(ops, (std::vector<std::string>{"stop all"}));
  // 0 marks a channel without a voice, so its stop and its new transform had nothing to send.
  EXPECT_EQ(sound_channel_data_of(c)->voice_id, 0u);
}

// Positions on the player clock, worked from the span formula: play(2000, 3) of 5000 ms spans
// 2 x 5000 + 3000 = 13000 ms; 3000 ms in it reaches 5000, then wraps modulo 5000 (a whole
// multiple past the first length reads 0, and so does the end of the span until the frame step
// finishes the channel at its length).
TEST_F(MediaNativesTest, PositionsFollowTheClock) {
  struct Row {
    const char* what;
    std::vector<Value> args;
    std::vector<std::pair<double, double>> clock_and_position;  // played at clock 0
  };
  // Elapsed time is capped at the span before the position is worked out. play(1000, 2) spans 5000
  // + 4000 = 9000 ms: at 4000 it reads 5000, at 4001 it has wrapped to 1, and at 9000 it is 10000
  // modulo 5000 = 0. With a single pass nothing wraps, so the position stays at 5000 from the end
  // on. Elapsed time has no lower limit, so a clock at -100 reads -100.
  const std::vector<Row> rows = {
      {"play(2000, 3)", {num(2000), abi::box_int(3)},
       {{0, 2000}, {2999, 4999}, {3000, 5000}, {3500, 500}, {8000, 0}, {12000, 4000}, {13000, 0}, {20000, 0}}},
      {"play()", {}, {{0, 0}, {2500, 2500}, {5000, 5000}, {7000, 5000}}},
      {"play(0, 1)", {num(0), abi::box_int(1)}, {{0, 0}, {5000, 5000}, {9999, 5000}}},
      {"play(6000): offset capped at the length", {num(6000)}, {{0, 5000}, {100, 5000}}},
      {"play(1000, 2)", {num(1000), abi::box_int(2)}, {{0, 1000}, {4000, 5000}, {4001, 1}, {9000, 0}}},
      {"before the start (clock went back)", {}, {{-100, -100}}},
  };
  for (const Row& r : rows) {
    // The row before left the clock at its last value, and a channel counts from the clock at the
    // time of play.
    at(0);
    const Value c = play(make(tone_), r.args);
    for (const auto& [clock, expected] : r.clock_and_position) {
      at(clock);
      EXPECT_NEAR(position(c), expected, 1e-9) << r.what << " at " << clock;
    }
  }
  at(0);
  // An unlinked sound has length 0: position 0 whatever the clock.
  const Value q = play(make(quiet_));
  at(1234);
  EXPECT_EQ(position(q), 0);
}

TEST_F(MediaNativesTest, StopFreezesThePosition) {
  at(0);
  const Value a = play(make(tone_));
  const Value b = play(make(tone_));
  at(1000);
  ASSERT_TRUE(gives_text(call(a, "stop"), "undefined"));
  at(3000);
  EXPECT_EQ(position(a), 1000);
  ASSERT_TRUE(gives_text(call(a, "stop"), "undefined"));
  // The second stop, at clock 3000, must not replace the position frozen at 1000.
  EXPECT_EQ(position(a), 1000);
  // Ended, then stopped: the length stays.
  at(6000);
  // b reached its 5000 ms before this step ran at 6000, so it is finished at its length, and the
  // stop that follows finds it already ended.
  complete_finished_channels();
  ASSERT_TRUE(gives_text(call(b, "stop"), "undefined"));
  EXPECT_EQ(position(b), 5000);
  // stopAll freezes every live channel where it stood.
  at(10000);
  const Value c = play(make(tone_));
  const Value d = play(make(tone_), {num(4000)});
  // 500 ms after both starts: c stands at 500 and d, which began at 4000, at 4500. Neither has
  // ended.
  at(10500);
  ASSERT_TRUE(gives_text(call_static("flash.media::SoundMixer", "stopAll"), "undefined"));
  EXPECT_TRUE(media_state().live.empty());
  at(20000);
  EXPECT_EQ(position(c), 500);
  EXPECT_EQ(position(d), 4500);
}

TEST_F(MediaNativesTest, CompletionOrderAndListeners) {
  std::vector<std::string> log;
  Value replayed = abi::kNull;
  const Value tone = make(tone_);
  const Value quiet = make(quiet_);
  at(0);
  const Value a = play(tone);                 // 5000 ms
  const Value b = play(quiet);                // 0 ms
  const Value c = play(tone, {num(4000)});    // 1000 ms
  const Value d = play(tone, {num(0), abi::box_int(2)});  // 10000 ms
  const Value e = play(tone);                 // stopped before its end
  // Adds a soundComplete listener that logs the channel's name and the event's class, type and
  // bubbles flag, then runs extra and passes on its result. The name and extra are captured by
  // value because the listener outlives this call; the log is shared by reference.
  const auto on = [&](Value channel, std::size_t i, std::string name, flash::testing::ListenerBody extra = nullptr) {
    ASSERT_TRUE(flash::add_event_listener(object::as_object(channel), object::intern_str("soundComplete"),
                                          listener(i, [&log, name, extra](Value event) -> NativeResult {
                                            log.push_back(name + " " + flash::event_class_name(event) + " " +
                                                          builtins::testing::text(get(event, "type").value) +
                                                          " bubbles " +
                                                          builtins::testing::text(get(event, "bubbles").value));
                                            return extra ? extra(event) : NativeResult{0, abi::kUndefined};
                                          }),
                                          false, 0));
  };
  on(a, 0, "a", [&](Value) {
    // Throws after playing: the new channel waits for the next frame and the next channel goes on.
    replayed = play(quiet);
    // Leaves an error pending, and the return value tells the caller so, as a native that throws
    // has to do.
    object::throw_error(ErrorKind::kError, "boom");
    return object::native_threw();
  });
  on(b, 1, "b");
  on(c, 2, "c", [&](Value) {
    // Stops a channel that ends in this same pass, and one that does not.
    call(e, "stop");
    call(d, "stop");
    return NativeResult{0, abi::kUndefined};
  });
  on(d, 3, "d");

  at(0);
  // The unlinked sound has a span of 0 and so completes at the very clock it was played at.
  complete_finished_channels();
  EXPECT_EQ(log, (std::vector<std::string>{"b Event soundComplete bubbles false"}));
  // c plays its last 1000 ms from 4000, so at 999 it is still one millisecond short.
  at(999);
  complete_finished_channels();
  EXPECT_EQ(log.size(), 1u);
  at(1000);
  complete_finished_channels();
  EXPECT_EQ(log.back(), "c Event soundComplete bubbles false");
  // Frozen at the clock of the stop, although d had 9000 ms left to play.
  EXPECT_EQ(position(d), 1000);  // stopped by c's listener
  at(5000);
  ::testing::internal::CaptureStderr();
  // a ends here and its listener throws. The error is printed to stderr and cleared, so it neither
  // leaves the completion step nor stays pending for later code.
  complete_finished_channels();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[game] uncaught error in soundComplete: Error: boom\n");
  EXPECT_FALSE(object::exception_pending());
  EXPECT_EQ(log.back(), "a Event soundComplete bubbles false");
  EXPECT_EQ(position(a), 5000);
  // The replayed sound has length 0 and would be due at once. It is still live because the step
  // handles the channels that were there when it began, which also keeps a listener that replays
  // its sound from looping forever.
  ASSERT_EQ(media_state().live.size(), 1u);  // the replayed channel, not yet examined
  EXPECT_EQ(object::object_value(media_state().live[0].channel), replayed);
  at(20000);
  complete_finished_channels();
  EXPECT_TRUE(media_state().live.empty());
  // The three entries are b, c and a. e was stopped by c's listener as well, so it ended without
  // an event and its position below stays at 1000.
  EXPECT_EQ(log.size(), 3u);  // d was stopped: no soundComplete
  EXPECT_EQ(position(e), 1000);
}

TEST_F(MediaNativesTest, TheLiveListKeepsChannelsAlive) {
  at(0);
  std::size_t completed = 0;
  const object::AsObject* live = nullptr;
  const object::AsObject* stopped = nullptr;
  {
    const Value c = play(make(tone_), {num(0), num(0), transform(0.5, 0)});
    live = object::as_object(c);
    ASSERT_TRUE(flash::add_event_listener(object::as_object(c), object::intern_str("soundComplete"),
                                          listener(0, [&](Value) -> NativeResult {
                                            ++completed;
                                            return {0, abi::kUndefined};
                                          }),
                                          false, 0));
    const Value s = play(make(tone_));
    stopped = object::as_object(s);
    // Stopping takes the channel off the live list, which leaves nothing to hold it once this
    // scope ends.
    call(s, "stop");
    put(class_object("flash.media::SoundMixer"), "soundTransform", transform(0.25, 0));
  }
  // This is the channel's own copy of the transform, reachable through the channel data and not
  // through a variable of the test.
  const object::AsObject* live_transform = object::as_object(sound_channel_data_of(object::object_value(live))->transform);
  const object::AsObject* mixer_transform = object::as_object(media_state().mixer_transform);
  std::map<const void*, bool> marked;
  // The marks are read inside the collection, after marking, because the sweep may free the
  // stopped channel and its memory could not be examined afterwards. The raw pointers kept here do
  // not hold the objects, as the unmarked channel shows.
  memory::register_after_mark_callback([&] {
    for (const object::AsObject* o : {live, stopped, live_transform, mixer_transform}) marked[o] = memory::is_marked(o);
  });
  ASSERT_TRUE(memory::collect().has_value());
  EXPECT_TRUE(marked[live]);
  EXPECT_TRUE(marked[live_transform]);
  EXPECT_TRUE(marked[mixer_transform]);
  EXPECT_FALSE(marked[stopped]);
  // Completes the sweep, so the reads below would meet freed memory if the transform or the
  // channel had not been marked.
  memory::finish_sweep(true);
  EXPECT_EQ(transform_matrix(media_state().mixer_transform), (GainMatrix{0.25f, 0, 0, 0.25f}));
  at(5000);
  // Goes through the frame hook that the player calls, not straight to the function. The count of
  // 1 shows that the listener survived the collection along with its channel, and that the stopped
  // channel adds nothing.
  flash::frame_hooks().complete_sounds();
  EXPECT_EQ(completed, 1u);
}

}  // namespace
}  // namespace orv::audio
