/*
 * Gives new leaf display objects their native node and registers the allocators and constructors
 * with the runtime. An allocator only chooses the node kind, with default kind data and no
 * timeline; the constructor works on the finished node and fills in a missing name.
 */
#include <string>

#include "runtime/flash/bitmap.h"
#include "runtime/flash/display_object_natives.h"
#include "runtime/flash/display_object_support.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/player.h"
#include "runtime/flash/sprite.h"
#include "runtime/object/strings.h"

namespace orv::flash {

using object::ObjectKind;
using object::ObjectPayload;

void alloc_display_object(ObjectKind* kind, ObjectPayload* payload, const AsClass*, std::uint64_t) {
  new_display_node(kind, payload, NodeKind{kKindShape, {}, {}}, false);
}

void alloc_morph_shape(ObjectKind* kind, ObjectPayload* payload, const AsClass*, std::uint64_t) {
  new_display_node(kind, payload, NodeKind{kKindMorphShape, {}, {}}, false);
}

void alloc_static_text(ObjectKind* kind, ObjectPayload* payload, const AsClass*, std::uint64_t) {
  new_display_node(kind, payload, NodeKind{kKindStaticText, {}, {}}, false);
}

void alloc_bitmap(ObjectKind* kind, ObjectPayload* payload, const AsClass*, std::uint64_t) {
  // Starts with null bitmap data, pixel snapping 0 and smoothing off, the defaults of
  // BitmapKindData.
  new_display_node(kind, payload, NodeKind{kKindBitmap, {}, {}}, false);
}

// The counter is raised before it is read, so a count of 4 gives "instance5" and leaves 5 behind.
Value next_instance_name() {
  Player& p = player();
  ++p.instance_counter;
  return object::string_value(object::new_string("instance" + std::to_string(p.instance_counter)));
}

NativeResult display_object_constructor(Value receiver, const Value*, std::uint64_t) {
  DisplayNode* node = as_display_object(receiver);
  if (node == nullptr) return object::native_threw();
  // A name set before the constructor runs is kept and uses up no number of the counter.
  if (abi::is_null(node->name)) node->name = next_instance_name();
  return object::native_value(abi::kUndefined);
}

void install_display_object_hooks() {
  FlashHooks& h = flash_hooks();
  h.alloc_display_object = &alloc_display_object;
  h.display_object_constructor = &display_object_constructor;
  h.alloc_morph_shape = &alloc_morph_shape;
  h.alloc_static_text = &alloc_static_text;
  h.alloc_bitmap = &alloc_bitmap;
  h.sprite_constructor = &sprite_constructor;
  h.bitmap_constructor = &bitmap_constructor;
}

}  // namespace orv::flash
