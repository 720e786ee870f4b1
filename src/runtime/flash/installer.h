#pragma once

// The flash.*, AIR and Steam-extension classes: `install_flash_classes` (declared with the
// builtins families) makes them; FlashClasses, the filter class table and the FrameLabel class
// are what natives read afterwards. Allocators, constructors and root markers that other parts of
// the display code provide come in through FlashHooks: the classes forward to a hook at each use,
// so it may be filled before or after installation; an unset hook makes a plain object or does
// nothing (navigateToURL, unset, reports itself as not implemented).

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "abi/value.h"
#include "runtime/memory/gc_mark_stack.h"
#include "runtime/object/classes.h"

namespace orv::flash {

using object::AsClass;

struct FlashClasses {
  AsClass* point = nullptr;
  AsClass* rectangle = nullptr;
  AsClass* matrix = nullptr;
  AsClass* color_transform = nullptr;
  AsClass* transform = nullptr;
  AsClass* event = nullptr;
  AsClass* mouse_event = nullptr;
  AsClass* keyboard_event = nullptr;
  AsClass* event_dispatcher = nullptr;
  AsClass* display_object = nullptr;
  AsClass* interactive_object = nullptr;
  AsClass* display_object_container = nullptr;
  AsClass* sprite = nullptr;
  AsClass* movie_clip = nullptr;
  AsClass* shape = nullptr;
  AsClass* morph_shape = nullptr;
  AsClass* bitmap = nullptr;
  AsClass* stage = nullptr;
  AsClass* graphics = nullptr;
  AsClass* bitmap_data = nullptr;
  AsClass* text_field = nullptr;
  AsClass* static_text = nullptr;
  AsClass* text_format = nullptr;
  AsClass* sound = nullptr;
  AsClass* sound_channel = nullptr;
  AsClass* sound_transform = nullptr;
  AsClass* file = nullptr;
  AsClass* native_application = nullptr;
  AsClass* mouse_cursor_data = nullptr;
};

// The published record; stops the program with "flash classes not installed" before that.
const FlashClasses& flash_classes();
bool flash_classes_present();
// Back to the state before the installer ran (a fresh runtime state).
void reset_flash_state();

struct FilterClass {
  AsClass* cls;
  std::uint8_t kind;  // 0 blur, 1 glow, 2 drop shadow, 3 bevel, 4 colour matrix
};
const std::vector<FilterClass>& filter_class_table();
// The kind of the first entry whose class is cls or one of its superclasses.
int filter_kind_of(const AsClass* cls);

AsClass* frame_label_class();

using PayloadBuilder = object::PayloadBuilder;
using NativeFn = abi::NativeFn;
using RootMarker = void (*)(memory::MarkStack& stack);

struct FlashHooks {
  PayloadBuilder alloc_event = nullptr;
  NativeFn event_constructor = nullptr;
  NativeFn mouse_event_constructor = nullptr;
  NativeFn keyboard_event_constructor = nullptr;
  PayloadBuilder alloc_event_dispatcher = nullptr;
  NativeFn construct_filter = nullptr;
  PayloadBuilder new_bitmap_data_payload = nullptr;
  NativeFn bitmap_data_constructor = nullptr;
  NativeFn text_format_constructor = nullptr;
  PayloadBuilder alloc_display_object = nullptr;
  NativeFn display_object_constructor = nullptr;
  PayloadBuilder alloc_display_object_container = nullptr;
  NativeFn sprite_constructor = nullptr;
  PayloadBuilder alloc_movie_clip = nullptr;
  PayloadBuilder alloc_morph_shape = nullptr;
  PayloadBuilder alloc_static_text = nullptr;
  PayloadBuilder alloc_bitmap = nullptr;
  NativeFn bitmap_constructor = nullptr;
  PayloadBuilder alloc_stage = nullptr;
  PayloadBuilder alloc_text_field = nullptr;
  NativeFn text_field_constructor = nullptr;
  NativeFn sound_transform_constructor = nullptr;
  NativeFn sound_constructor = nullptr;
  NativeFn file_constructor = nullptr;
  NativeFn mouse_cursor_data_constructor = nullptr;
  NativeFn url_request_constructor = nullptr;
  NativeFn navigate_to_url = nullptr;
  // Root markers, run at every collection in this order.
  RootMarker sound_channel_roots = nullptr;
  RootMarker native_application_gc_roots = nullptr;
  RootMarker mouse_gc_roots = nullptr;
  RootMarker player_gc_roots = nullptr;
};

FlashHooks& flash_hooks();

}  // namespace orv::flash

namespace orv::flash {

// A writable instance slot under the public namespace, after the class's existing slots.
void declare_slot(AsClass* cls, std::string_view name, abi::CoercionKind kind, abi::Value default_value);

}  // namespace orv::flash
