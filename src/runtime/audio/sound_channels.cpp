/*
 * Derives channel positions and ends from clock arithmetic and keeps the lists of live and
 * completing channels. The frame step moves ended channels from the first list to the second, then
 * finishes each one and dispatches its event. Both lists are marked as collector roots, so a
 * channel stays reachable while its listeners run.
 */
#include "runtime/audio/sound_channels.h"

#include <algorithm>
#include <cmath>

#include "runtime/flash/events.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/player.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/strings.h"

namespace orv::audio {

// With a length of 1000, a start offset of 300 and 3 loops the span is 2 * 1000 + 700 = 2700 ms. A
// loop count below 1 still plays one pass, and an offset beyond the length adds nothing.
double channel_span(const SoundChannelData& c) {
  const double passes = static_cast<double>(std::max(c.loops, 1));
  return (passes - 1) * c.length + std::max(c.length - c.start_offset, 0.0);
}

double channel_position(const SoundChannelData& c, double now) {
  if (c.stopped) return c.stop_position;
  if (c.length <= 0) return 0;
  const double span = channel_span(c);
  const double played = now - c.start_time;
  // A NaN span puts no cap on the time played. With a length of 1000, an offset of 300 and 900 ms
  // played over several loops, p is 1200 and wraps to 200.
  double p = (std::isnan(span) ? played : std::min(played, span)) + c.start_offset;
  if (p > c.length) p = std::fmod(p, c.length);
  return p;
}

SoundData* sound_data_of(Value v) {
  flash::DispatcherData* d = flash::dispatcher_data_of(v);
  return d == nullptr ? nullptr : d->extra.get_mut<SoundData>();
}

SoundChannelData* sound_channel_data_of(Value v) {
  flash::DispatcherData* d = flash::dispatcher_data_of(v);
  return d == nullptr ? nullptr : d->extra.get_mut<SoundChannelData>();
}

SoundChannelData* expect_sound_channel(Value v) {
  flash::DispatcherData* d = flash::as_event_dispatcher(v);
  if (d == nullptr) return nullptr;
  SoundChannelData* c = d->extra.get_mut<SoundChannelData>();
  if (c == nullptr) (void)object::raise(object::ErrorText::kNotASoundChannel);
  return c;
}

MediaState& media_state() {
  static auto* s = new MediaState();  // never destroyed, like the rest of the game thread's state
  return *s;
}

void reset_media_state() {
  MediaState& s = media_state();
  s.live.clear();
  s.completing.clear();
  s.mixer_transform = abi::kNull;
}

void add_live_channel(AsObject* channel, SoundChannelData* data) { media_state().live.push_back({channel, data}); }

void remove_live_channel(const AsObject* channel) {
  std::erase_if(media_state().live, [channel](const LiveChannel& c) { return c.channel == channel; });
}

namespace {

// An entry without data counts as ended, so the next frame step takes it off the live list.
bool has_ended(const LiveChannel& c, double now) { return c.data == nullptr || channel_ended(*c.data, now); }

void finish_channel(const LiveChannel& c, object::AsString* type) {
  if (c.data != nullptr) {
    // Set before the dispatch, so a listener that asks for the position gets the full length and
    // not a value worked out from the clock.
    c.data->stopped = true;
    c.data->stop_position = c.data->length;
  }
  const flash::DispatcherData* d = flash::dispatcher_data_of_object(c.channel);
  if (d == nullptr || !d->has_listener(type)) return;
  const auto [event, data] = flash::new_event(flash::flash_classes().event, type, false);
  (void)data;
  if (flash::dispatch_event(c.channel, object::object_value(event)) == flash::DispatchResult::kThrew) {
    flash::report_uncaught_error("soundComplete");
  }
}

}  // namespace

void complete_finished_channels() {
  MediaState& s = media_state();
  if (s.live.empty()) return;
  // One clock reading serves both scans, so the quick test and the removal agree on which channels
  // have ended.
  const double now = flash::player_clock_ms();
  const bool any = std::any_of(s.live.begin(), s.live.end(), [now](const LiveChannel& c) { return has_ended(c, now); });
  if (!any) return;
  // Taken out before any listener runs, so that what a listener plays waits for the next frame.
  s.completing.clear();
  std::erase_if(s.live, [&](const LiveChannel& c) {
    if (!has_ended(c, now)) return false;
    s.completing.push_back(c);
    return true;
  });
  object::AsString* type = object::intern_str("soundComplete");
  for (std::size_t i = 0; i < s.completing.size(); ++i) {
    // The entry is copied and the size read again on each turn, so if the list is cleared during a
    // dispatch the loop ends without touching a dangling reference.
    const LiveChannel c = s.completing[i];
    finish_channel(c, type);
  }
  // Drops the root references, so the finished channels can be collected once nothing else holds
  // them.
  s.completing.clear();
}

void sound_channel_roots(memory::MarkStack& stack) {
  const MediaState& s = media_state();
  for (const LiveChannel& c : s.live) memory::mark_object_ref(stack, c.channel);
  for (const LiveChannel& c : s.completing) memory::mark_object_ref(stack, c.channel);
  memory::mark_value(stack, s.mixer_transform);
}

}  // namespace orv::audio
