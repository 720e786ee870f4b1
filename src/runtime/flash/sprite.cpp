/*
 * Natives that set up a sprite from its library symbol and read or write the properties kept on
 * its DisplayNode. Construction runs the base constructor, settles the character id, starts the
 * timeline record if the node has one, and places frame 1 last. The accessors look the node up
 * from the receiver and report a failed lookup through threw(). Sound transforms pass through a
 * replaceable copier shared by getter and setter.
 */
#include "runtime/flash/sprite.h"

#include <algorithm>
#include <optional>

#include "runtime/flash/asset_library.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/display_object_natives.h"
#include "runtime/flash/display_object_support.h"
#include "runtime/flash/geom_natives.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/player.h"
#include "runtime/flash/timeline.h"
#include "runtime/object/conv.h"
#include "runtime/object/props.h"
#include "runtime/object/unimplemented.h"

namespace orv::flash {

namespace {

NativeResult threw() { return object::native_threw(); }

// The symbol linked to the object's class or the nearest game superclass; native classes end
// the walk.
std::optional<std::uint16_t> linked_symbol(const AsObject* o) {
  if (!asset_library_loaded()) return std::nullopt;
  const AssetLibrary& lib = asset_library();
  for (const AsClass* cls = o->cls; cls != nullptr && cls->has_class_index; cls = cls->superclass) {
    if (auto id = lib.symbol_id_for_class(cls->qualified_name)) return id;
  }
  return std::nullopt;
}

// Starts out as the default copier and is never set to null, so callers invoke it unchecked.
SoundTransformCopier& copier() {
  static SoundTransformCopier c = &default_copy_sound_transform;
  return c;
}

}  // namespace

Value default_copy_sound_transform(Value v) {
  AsClass* cls = flash_classes().sound_transform;
  object::ObjectKind kind = object::ObjectKind::kPlain;
  object::ObjectPayload payload;
  // Runs before the object is created because new_object takes the kind and payload it fills in.
  if (cls->payload_builder != nullptr) cls->payload_builder(&kind, &payload, cls, 0);
  AsObject* copy = object::new_object(cls, cls->instance_traits.slot_defaults, kind, payload);
  if (abi::is_object(v) && object::value_is_type(v, cls)) {
    const AsObject* from = object::as_object(v);
    // The smaller count keeps the loop inside both slot arrays: with 7 slots in the source and 5
    // in the copy, the last 2 are dropped; the other way round, the copy's last 2 keep their
    // defaults.
    const std::uint64_t n = std::min(from->slot_count, copy->slot_count);
    for (std::uint64_t i = 0; i < n; ++i) copy->slots[i] = from->slots[i];
  }
  return object::object_value(copy);
}

// Passing null restores the default copier.
void set_sound_transform_copier(SoundTransformCopier c) { copier() = c != nullptr ? c : &default_copy_sound_transform; }

NativeResult sprite_sound_transform_get(Value receiver, const Value*, std::uint64_t) {
  const DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return threw();
  // Handing out a copy means that script changes to the returned object don't reach the node until
  // it is assigned back.
  return object::native_value(copier()(node->sound_transform));
}

NativeResult sprite_sound_transform_set(Value receiver, const Value* argv, std::uint64_t argc) {
  // Under the default copier, a value that is not a SoundTransform ends up stored as one with the
  // class defaults, not as an error.
  const Value copy = copier()(display_arg(argv, argc, 0));
  DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return threw();
  node->sound_transform = copy;
  return undefined_result();
}

NativeResult sprite_constructor(Value receiver, const Value* argv, std::uint64_t argc) {
  if (display_object_constructor(receiver, argv, argc).threw != 0) return threw();
  DisplayNode* node = display_receiver_object_first(receiver);
  if (node == nullptr) return threw();
  AsObject* self = object::as_object(receiver);
  // An id already on the node wins over the class link. Otherwise the change is noted even when no
  // symbol is found, and construction then ends without a timeline or children.
  if (!node->character_id) {
    node->character_id = linked_symbol(self);
    note_display_change();
    if (!node->character_id) return undefined_result();
  }
  if (!asset_library_loaded()) return undefined_result();
  const Timeline* definition = asset_library().timeline(*node->character_id);
  if (definition == nullptr) return undefined_result();
  // A node without a timeline record skips the playback setup but still gets its first frame
  // placed below.
  if (TimelineRecord* t = node->timeline.get()) {
    t->definition = definition;
    // A definition with 0 frames counts as 1, so current_frame = 1 stays within the total.
    t->total_frames = definition->frame_count() < 1 ? 1 : definition->frame_count();
    t->current_frame = 1;
    t->script_pending = true;
    Player& p = player();
    // Index 0 holds the script of frame 1, so scripts are stored one below their frame number.
    if (!t->frame_scripts.empty() && is_callable_script(t->frame_scripts[0])) p.queued_scripts.push_back(self);
    // Clips of a single frame stay off the list.
    if (t->total_frames >= 2) p.clip_list.push_back(self);
  }
  // A true result means that placing the frame threw. The record already stands at frame 1 by this
  // point.
  if (place_timeline_frame(self, 1, false)) return threw();
  return undefined_result();
}

NativeResult sprite_button_mode_get(Value receiver, const Value*, std::uint64_t) {
  const DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return threw();
  return bool_result(node->button_mode);
}

NativeResult sprite_button_mode_set(Value receiver, const Value* argv, std::uint64_t argc) {
  DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return threw();
  // A missing argument counts as false here, but as true in the useHandCursor setter.
  node->button_mode = argc > 0 && object::to_boolean(argv[0]);
  return undefined_result();
}

NativeResult sprite_use_hand_cursor_get(Value receiver, const Value*, std::uint64_t) {
  const DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return threw();
  return bool_result(node->use_hand_cursor);
}

NativeResult sprite_use_hand_cursor_set(Value receiver, const Value* argv, std::uint64_t argc) {
  DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return threw();
  node->use_hand_cursor = argc > 0 ? object::to_boolean(argv[0]) : true;
  return undefined_result();
}

NativeResult sprite_hit_area_get(Value receiver, const Value*, std::uint64_t) {
  const DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return threw();
  return display_value_or_null(node->hit_area);
}

NativeResult sprite_hit_area_set(Value receiver, const Value* argv, std::uint64_t argc) {
  const Value v = display_arg(argv, argc, 0);
  AsObject* area = nullptr;
  if (!abi::is_nullish(v)) {
    // The argument is checked before the node is touched, so a rejected value leaves the old hit
    // area in place. Null or undefined skips the check and clears it.
    area = as_display_object_arg(v, "hitArea");
    if (area == nullptr) return threw();
  }
  DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return threw();
  node->hit_area = area;
  note_display_change();
  return undefined_result();
}

NativeResult sprite_start_drag(Value, const Value*, std::uint64_t) {
  object::note_not_implemented("Sprite.startDrag");
  return undefined_result();
}

}  // namespace orv::flash
