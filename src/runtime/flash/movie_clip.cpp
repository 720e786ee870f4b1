/*
 * Reads and changes the TimelineRecord of a clip on behalf of script. The natives resolve their
 * receiver through as_movie_clip and answer a null record with a throw. Play and stop only flip
 * the playing flag, while the frame-changing natives work out a target frame and leave the move to
 * goto_frame. Labels come from the record's definition, and a clip without one has no labels.
 * Frame scripts sit in a table on the record, and adding one can also put the clip on the Player's
 * queue of scripts to run.
 */
#include "runtime/flash/movie_clip.h"

#include <algorithm>
#include <vector>

#include "runtime/builtins/array_alloc.h"
#include "runtime/flash/asset_library.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/frame_script.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/player.h"
#include "runtime/flash/timeline.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/strings.h"

namespace orv::flash {

namespace {

using object::native_threw;
using object::native_value;

// Frame-script indexes past the last possible frame are ignored: frames are 16-bit.
constexpr std::int32_t kMaxFrameScriptIndex = 65534;

Value arg(const Value* argv, std::uint64_t argc, std::uint64_t i) { return i < argc ? argv[i] : abi::kUndefined; }

Value text_value(const std::string& s) { return object::string_value(object::new_string(s)); }

NativeResult go(Value receiver, const Value* argv, std::uint64_t argc, bool play) {
  // A missing argument reaches the lookup as undefined. The frame is resolved in full before
  // goto_frame is called, so a failed lookup throws without moving the clip.
  const auto frame = frame_for_label(receiver, arg(argv, argc, 0));
  if (!frame) return native_threw();
  // goto_frame returns true when something threw, not when the move succeeded.
  if (goto_frame(receiver, *frame, play)) return native_threw();
  return native_value(abi::kUndefined);
}

}  // namespace

void alloc_movie_clip(object::ObjectKind* kind, object::ObjectPayload* payload, const AsClass*, std::uint64_t) {
  // The node is a container because a clip holds child objects; the class and the count are part
  // of the hook's signature and are not used.
  new_display_node(kind, payload, NodeKind{kKindContainer, {}, {}}, true);
}

void install_movie_clip_hooks() { flash_hooks().alloc_movie_clip = &alloc_movie_clip; }

NativeResult movie_clip_current_frame(Value receiver, const Value*, std::uint64_t) {
  const TimelineRecord* t = as_movie_clip(receiver);
  if (t == nullptr) return native_threw();
  return native_value(abi::box_int(t->current_frame));
}

NativeResult movie_clip_total_frames(Value receiver, const Value*, std::uint64_t) {
  const TimelineRecord* t = as_movie_clip(receiver);
  if (t == nullptr) return native_threw();
  return native_value(abi::box_int(t->total_frames));
}

NativeResult movie_clip_is_playing(Value receiver, const Value*, std::uint64_t) {
  const TimelineRecord* t = as_movie_clip(receiver);
  if (t == nullptr) return native_threw();
  return native_value(abi::box_boolean(t->playing));
}

NativeResult movie_clip_enabled(Value receiver, const Value*, std::uint64_t) {
  const TimelineRecord* t = as_movie_clip(receiver);
  if (t == nullptr) return native_threw();
  return native_value(abi::box_boolean(t->enabled));
}

NativeResult movie_clip_set_enabled(Value receiver, const Value* argv, std::uint64_t argc) {
  TimelineRecord* t = as_movie_clip(receiver);
  if (t == nullptr) return native_threw();
  // Called with no argument this enables the clip, whereas an explicit undefined goes through
  // to_boolean and disables it.
  t->enabled = argc == 0 || object::to_boolean(argv[0]);
  return native_value(abi::kUndefined);
}

NativeResult movie_clip_current_label(Value receiver, const Value*, std::uint64_t) {
  const TimelineRecord* t = as_movie_clip(receiver);
  if (t == nullptr) return native_threw();
  const FrameLabel* last = nullptr;
  if (t->definition != nullptr) {
    for (const FrameLabel& l : t->definition->labels) {
      // The loop does not stop at a match, so the last label that qualifies wins. This relies on
      // labels being in ascending frame order: with labels on frames 1, 5 and 10 and the clip on
      // frame 7, it ends on the one at 5. Before the first label the result is null.
      if (l.frame <= t->current_frame) last = &l;
    }
  }
  return native_value(last != nullptr ? text_value(last->name) : abi::kNull);
}

NativeResult movie_clip_current_frame_label(Value receiver, const Value*, std::uint64_t) {
  const TimelineRecord* t = as_movie_clip(receiver);
  if (t == nullptr) return native_threw();
  if (t->definition != nullptr) {
    for (const FrameLabel& l : t->definition->labels) {
      // Only a label on exactly this frame counts. When several share the frame the first is
      // returned, while movie_clip_current_label would return the last of them.
      if (l.frame == t->current_frame) return native_value(text_value(l.name));
    }
  }
  return native_value(abi::kNull);
}

NativeResult movie_clip_current_labels(Value receiver, const Value*, std::uint64_t) {
  const TimelineRecord* t = as_movie_clip(receiver);
  if (t == nullptr) return native_threw();
  // No definition gives a count of 0 and so an empty array, not null.
  const std::size_t count = t->definition != nullptr ? t->definition->labels.size() : 0;
  std::vector<Value> labels;
  labels.reserve(count);
  AsClass* cls = frame_label_class();
  for (std::size_t i = 0; i < count; ++i) {
    const FrameLabel& l = t->definition->labels[i];
    object::ObjectKind kind = object::ObjectKind::kPlain;
    object::ObjectPayload payload;
    // A class with a payload builder chooses its own kind and payload; otherwise the object stays
    // plain. No constructor is called here, which is why the slots are filled by hand below.
    if (cls->payload_builder != nullptr) cls->payload_builder(&kind, &payload, cls, 0);
    AsObject* label = object::new_object(cls, cls->instance_traits.slot_defaults, kind, payload);
    // The writes below go by index, slot 0 for the name and slot 1 for the frame, so a class with
    // fewer slots must stop the program before they touch memory outside the object.
    if (label->slot_count < 2) display_fatal("flash.display::FrameLabel lacks its name and frame slots");
    label->slots[0] = text_value(l.name);
    label->slots[1] = abi::box_int(l.frame);
    labels.push_back(object::object_value(label));
  }
  return native_value(object::object_value(builtins::new_array(labels.data(), labels.size())));
}

NativeResult movie_clip_play(Value receiver, const Value*, std::uint64_t) {
  TimelineRecord* t = as_movie_clip(receiver);
  if (t == nullptr) return native_threw();
  // Only the flag changes; the current frame stays where it is.
  t->playing = true;
  return native_value(abi::kUndefined);
}

NativeResult movie_clip_stop(Value receiver, const Value*, std::uint64_t) {
  TimelineRecord* t = as_movie_clip(receiver);
  if (t == nullptr) return native_threw();
  t->playing = false;
  return native_value(abi::kUndefined);
}

NativeResult movie_clip_goto_and_play(Value receiver, const Value* argv, std::uint64_t argc) {
  return go(receiver, argv, argc, true);
}

NativeResult movie_clip_goto_and_stop(Value receiver, const Value* argv, std::uint64_t argc) {
  return go(receiver, argv, argc, false);
}

NativeResult movie_clip_next_frame(Value receiver, const Value*, std::uint64_t) {
  const TimelineRecord* t = as_movie_clip(receiver);
  if (t == nullptr) return native_threw();
  // Adding 1u gives a 32-bit sum, so it cannot wrap at 16 bits before the clamp. On frame 10 of
  // 10, min(11, 10) stays at 10, and goto_frame is still called, with the play flag false.
  const auto frame = static_cast<std::uint16_t>(std::min<std::uint32_t>(t->current_frame + 1u, t->total_frames));
  if (goto_frame(receiver, frame, false)) return native_threw();
  return native_value(abi::kUndefined);
}

NativeResult movie_clip_prev_frame(Value receiver, const Value*, std::uint64_t) {
  const TimelineRecord* t = as_movie_clip(receiver);
  if (t == nullptr) return native_threw();
  // The subtraction is done in int, so frame 1 gives max(0, 1) = 1 and the clip never goes below
  // its first frame.
  const auto frame = static_cast<std::uint16_t>(std::max(t->current_frame - 1, 1));
  if (goto_frame(receiver, frame, false)) return native_threw();
  return native_value(abi::kUndefined);
}

NativeResult movie_clip_add_frame_script(Value receiver, const Value* argv, std::uint64_t argc) {
  TimelineRecord* t = as_movie_clip(receiver);
  if (t == nullptr) return native_threw();
  AsObject* clip = object::as_object(receiver);
  // Arguments come in pairs of index and script. A last index without a script is ignored: with
  // argc 3 only arguments 0 and 1 are used.
  for (std::uint64_t i = 0; i + 1 < argc; i += 2) {
    std::int32_t index;
    if (abi::is_int(argv[i])) {
      index = abi::as_int(argv[i]);
    } else {
      auto converted = object::to_int32(argv[i]);
      // Pairs handled before a failing conversion stay registered.
      if (!converted) return native_threw();
      index = *converted;
    }
    // Indexes count from 0 while frames count from 1, so 65534 stands for frame 65535. An index
    // out of range skips its own pair without an error, and later pairs are still handled.
    if (index < 0 || index > kMaxFrameScriptIndex) continue;
    // Passing null removes a script by storing undefined, the same value that fills unused slots.
    const Value script = abi::is_null(argv[i + 1]) ? abi::kUndefined : argv[i + 1];
    const auto slot = static_cast<std::size_t>(index);
    // The table grows only as far as needed: index 4 on an empty table makes five slots, the first
    // four undefined.
    if (t->frame_scripts.size() <= slot) t->frame_scripts.resize(slot + 1, abi::kUndefined);
    t->frame_scripts[slot] = script;
    // A script added for the frame the clip is on, while that frame's script is still pending,
    // must be queued here. For example, index 2 matches when current_frame is 3.
    if (t->script_pending && slot + 1 == t->current_frame && is_callable_script(script))
      player().queued_scripts.push_back(clip);
  }
  return native_value(abi::kUndefined);
}

}  // namespace orv::flash
