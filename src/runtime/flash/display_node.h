#pragma once

// DisplayNode: the native record every display object carries inside its DispatcherData: kind
// and kind data, place in the tree, name, transform and colour transform, appearance and
// interaction flags, and the snapshot of the previous game tick. Also the MovieClip timeline
// record the node owns, and the resolution of ActionScript values to nodes.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "abi/value.h"
#include "runtime/memory/gc_mark_stack.h"
#include "runtime/object/classes.h"
#include "runtime/object/host_data.h"
#include "runtime/object/object.h"

namespace orv::flash {

using abi::Value;
using object::AsClass;
using object::AsObject;

struct Timeline;  // a sprite timeline of the AssetLibrary

inline constexpr std::uint8_t kKindContainer = 0;
inline constexpr std::uint8_t kKindShape = 1;
inline constexpr std::uint8_t kKindMorphShape = 2;
inline constexpr std::uint8_t kKindStaticText = 3;
inline constexpr std::uint8_t kKindBitmap = 4;
inline constexpr std::uint8_t kKindTextField = 5;
inline constexpr std::uint8_t kKindStage = 6;

// The timeline state of a MovieClip.
struct TimelineRecord {
  std::vector<Value> frame_scripts;  // entry i: the script of frame i + 1, or undefined
  const Timeline* definition = nullptr;
  std::uint16_t current_frame = 1;
  std::uint16_t total_frames = 1;
  bool playing = true;
  bool script_pending = false;
  bool enabled = true;
};

// x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct DisplayMatrix {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  friend bool operator==(const DisplayMatrix&, const DisplayMatrix&) = default;
};

// Multipliers red, green, blue, alpha, then offsets in the same order.
struct DisplayColorTransform {
  std::array<double, 8> v{1, 1, 1, 1, 0, 0, 0, 0};
  double alpha() const { return v[3]; }
  friend bool operator==(const DisplayColorTransform&, const DisplayColorTransform&) = default;
};

struct ScrollRect {
  double x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const ScrollRect&, const ScrollRect&) = default;
};

// Kind data of a bitmap node.
struct BitmapKindData {
  Value bitmap_data = abi::kNull;
  std::uint8_t pixel_snapping = 0;  // 0 "auto", 1 "never", 2 "always"
  bool smoothing = false;
};

struct DisplayNode {
  DisplayNode() = default;
  DisplayNode(const DisplayNode&) = delete;
  DisplayNode& operator=(const DisplayNode&) = delete;
  ~DisplayNode();

  // What the tick snapshot reads and writes of every node, side by side: the tree, the
  // transform and its previous-tick copy.
  AsObject* parent = nullptr;
  std::vector<AsObject*> children;  // index 0 drawn first
  DisplayMatrix matrix;
  DisplayColorTransform color_transform;
  std::optional<ScrollRect> scroll_rect;
  AsObject* mask = nullptr;
  DisplayMatrix prev_matrix;
  DisplayColorTransform prev_color_transform;
  const AsObject* prev_parent = nullptr;  // compared only, never followed
  std::optional<ScrollRect> prev_scroll_rect;
  std::uint32_t tick_stamp = 0;
  std::uint8_t kind = kKindShape;
  BitmapKindData bitmap;     // kind 4
  object::HostData text_field;  // kind 5: the owned TextFieldData (destroyed and traced through its box)
  Value name = abi::kNull;
  std::optional<std::uint16_t> character_id;
  std::int32_t depth = 0;
  std::uint16_t placed_frame = 0;
  std::uint16_t clip_depth = 0;
  std::uint16_t ratio = 0;
  bool timeline_placed = false;
  std::unique_ptr<TimelineRecord> timeline;
  double scale_x = 1;
  double scale_y = 1;
  double x_axis_angle = 0;
  double y_axis_angle = 0;
  bool matrix_by_script = false;
  bool visible = true;
  std::uint8_t blend_mode = 0;
  bool cache_as_bitmap = false;
  std::vector<Value> filters;
  bool is_mask = false;
  Value opaque_background = abi::kNull;
  // The renderers' preparation converts opaque_background on the game thread and keeps the
  // colour with the value it came from, so drawing threads run no conversion. Compared only,
  // never traced: the node keeps the value itself alive.
  Value prepared_background = abi::kUndefined;
  std::uint32_t prepared_background_color = 0;
  // The preparation also keeps the node of each child with the display revision it read them
  // at, so that the walks find them without looking each one up; any change since then (a
  // revision past it) leaves them unused. Never traced: the children keep their nodes alive.
  std::vector<DisplayNode*> prepared_children;
  std::uint64_t prepared_revision = ~std::uint64_t{0};
  Value graphics = abi::kNull;
  bool mouse_enabled = true;
  bool mouse_children = true;
  bool double_click_enabled = false;
  Value tab_enabled = abi::kUndefined;
  std::int32_t tab_index = -1;
  bool tab_children = true;
  Value focus_rect = abi::kNull;
  Value context_menu = abi::kNull;
  bool button_mode = false;
  bool use_hand_cursor = true;
  AsObject* hit_area = nullptr;
  Value sound_transform = abi::kNull;

  void trace(memory::MarkStack& stack) const;
};

// A counter that moves on whenever the tree, a transform or a flag the pointer hit test reads
// may have changed, so that what is derived from them can be kept until then: every writer of
// kind, parent, children, depth, clip_depth, character_id, ratio, matrix, visible, is_mask,
// scroll_rect, mask, hit_area, mouse_enabled, mouse_children, graphics or bitmap.bitmap_data
// calls note_display_change() after the write. Making a node counts as a change, so a record
// at a reused address is never taken for an old one.
void note_display_change();
std::uint64_t display_revision();

// The kind and its data for a new node.
struct NodeKind {
  std::uint8_t kind = kKindShape;
  BitmapKindData bitmap;
  object::HostData text_field;  // moved into the node
};

// Writes a host payload holding a fresh DispatcherData with a new DisplayNode (and a fresh
// timeline record when with_timeline is set).
void new_display_node(object::ObjectKind* kind, object::ObjectPayload* payload, NodeKind node_kind,
                      bool with_timeline);

// Allocator hook of DisplayObjectContainer and Sprite: kind 0, no timeline.
void alloc_display_object_container(object::ObjectKind* kind, object::ObjectPayload* payload, const AsClass* cls,
                                    std::uint64_t argc);

// A new instance of a display class without running any ActionScript constructor.
AsObject* new_display_object(AsClass* cls);

// The node of an object or value, or null; never throws.
DisplayNode* display_node_of_object(const AsObject* o);
DisplayNode* display_node_of_value(Value v);
// For objects known to be display objects; anything else is fatal "<class> is not a display object".
DisplayNode& display_node_of(const AsObject* o);

// Resolvers that throw (leave an ActionScript error pending) and give null:
// TypeError "Error #1034: Type Coercion failed: not a DisplayObject." for any non-display value.
DisplayNode* as_display_object(Value v);
// A node of kind 0 or 6; #1009 for a non-object, "not a DisplayObjectContainer." for other objects.
DisplayNode* as_display_object_container(Value v);
// Null and undefined throw #2007 naming the parameter; other non-display values
// "Error #1034: Type Coercion failed: cannot convert value to flash.display.DisplayObject.".
AsObject* as_display_object_arg(Value v, std::string_view parameter);
// The timeline record; "not a MovieClip." for display objects without one.
TimelineRecord* as_movie_clip(Value v);

// The qualified class name of an object ("Object" when it has no class).
std::string_view class_name_of(const AsObject* o);

}  // namespace orv::flash
