#pragma once

// The natives of flash.display.DisplayObject, its constructor and the allocator hooks of the leaf
// display classes, and the display-object accessors of flash.geom.Transform. Each native takes
// the receiver, the arguments and their count; game thread only.

#include <cstdint>

#include "abi/value.h"
#include "runtime/object/classes.h"
#include "runtime/object/object.h"

namespace orv::flash {

using abi::NativeResult;
using abi::Value;

#define ORV_DISPLAY_NATIVE(name) NativeResult name(Value receiver, const Value* argv, std::uint64_t argc)

// --- DisplayObject properties (display_object_natives.cpp)
ORV_DISPLAY_NATIVE(display_object_x_get);
ORV_DISPLAY_NATIVE(display_object_x_set);
ORV_DISPLAY_NATIVE(display_object_y_get);
ORV_DISPLAY_NATIVE(display_object_y_set);
ORV_DISPLAY_NATIVE(display_object_scale_x_get);
ORV_DISPLAY_NATIVE(display_object_scale_x_set);
ORV_DISPLAY_NATIVE(display_object_scale_y_get);
ORV_DISPLAY_NATIVE(display_object_scale_y_set);
ORV_DISPLAY_NATIVE(display_object_rotation_get);
ORV_DISPLAY_NATIVE(display_object_rotation_set);
ORV_DISPLAY_NATIVE(display_object_width_get);
ORV_DISPLAY_NATIVE(display_object_width_set);
ORV_DISPLAY_NATIVE(display_object_height_get);
ORV_DISPLAY_NATIVE(display_object_height_set);
ORV_DISPLAY_NATIVE(display_object_alpha_get);
ORV_DISPLAY_NATIVE(display_object_alpha_set);
ORV_DISPLAY_NATIVE(display_object_visible_get);
ORV_DISPLAY_NATIVE(display_object_visible_set);
ORV_DISPLAY_NATIVE(display_object_name_get);
ORV_DISPLAY_NATIVE(display_object_name_set);
ORV_DISPLAY_NATIVE(display_object_parent_get);
ORV_DISPLAY_NATIVE(display_object_stage_get);
ORV_DISPLAY_NATIVE(display_object_root_get);
ORV_DISPLAY_NATIVE(display_object_mask_get);
ORV_DISPLAY_NATIVE(display_object_mask_set);
ORV_DISPLAY_NATIVE(display_object_blend_mode_get);
ORV_DISPLAY_NATIVE(display_object_blend_mode_set);
ORV_DISPLAY_NATIVE(display_object_cache_as_bitmap_get);
ORV_DISPLAY_NATIVE(display_object_cache_as_bitmap_set);
ORV_DISPLAY_NATIVE(display_object_opaque_background_get);
ORV_DISPLAY_NATIVE(display_object_opaque_background_set);
ORV_DISPLAY_NATIVE(display_object_scroll_rect_get);
ORV_DISPLAY_NATIVE(display_object_scroll_rect_set);

// --- filters (display_object_filters.cpp)
ORV_DISPLAY_NATIVE(display_object_filters_get);
ORV_DISPLAY_NATIVE(display_object_filters_set);

// --- spaces, bounds and hit tests (display_object_space.cpp)
ORV_DISPLAY_NATIVE(display_object_mouse_x_get);
ORV_DISPLAY_NATIVE(display_object_mouse_y_get);
ORV_DISPLAY_NATIVE(display_object_get_bounds);  // getBounds and getRect
ORV_DISPLAY_NATIVE(display_object_local_to_global);
ORV_DISPLAY_NATIVE(display_object_global_to_local);
ORV_DISPLAY_NATIVE(display_object_hit_test_point);
ORV_DISPLAY_NATIVE(display_object_hit_test_object);

// --- transform, and the accessors of Transform (display_object_transform.cpp)
ORV_DISPLAY_NATIVE(display_object_transform_get);
ORV_DISPLAY_NATIVE(display_object_transform_set);
ORV_DISPLAY_NATIVE(transform_matrix_get);
ORV_DISPLAY_NATIVE(transform_matrix_set);
ORV_DISPLAY_NATIVE(transform_color_transform_get);
ORV_DISPLAY_NATIVE(transform_color_transform_set);
ORV_DISPLAY_NATIVE(transform_concatenated_matrix_get);
ORV_DISPLAY_NATIVE(transform_concatenated_color_transform_get);
ORV_DISPLAY_NATIVE(transform_pixel_bounds_get);

// --- construction (display_object_alloc.cpp)
// Names the object "instanceN" from the Player's counter unless it has a name already.
ORV_DISPLAY_NATIVE(display_object_constructor);

#undef ORV_DISPLAY_NATIVE

// The next automatic name: "instance" and the Player's counter after adding one to it.
Value next_instance_name();

void alloc_display_object(object::ObjectKind* kind, object::ObjectPayload* payload, const object::AsClass* cls,
                          std::uint64_t argc);
void alloc_morph_shape(object::ObjectKind* kind, object::ObjectPayload* payload, const object::AsClass* cls,
                       std::uint64_t argc);
void alloc_static_text(object::ObjectKind* kind, object::ObjectPayload* payload, const object::AsClass* cls,
                       std::uint64_t argc);
void alloc_bitmap(object::ObjectKind* kind, object::ObjectPayload* payload, const object::AsClass* cls,
                  std::uint64_t argc);

// Fills the allocator and constructor hooks of DisplayObject, Shape, MorphShape, StaticText,
// Bitmap and Sprite.
void install_display_object_hooks();

}  // namespace orv::flash
