#pragma once

// What the display list asks of the data that other subsystems own behind display objects,
// through one table of probes filled by each owner at installation. An unset probe answers
// "no content", so the display list works before its owners land. The reading probes run no
// game code and may be called from the renderers' threads while the game thread waits for a
// render; make_graphics and resize_text_field run on the game thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "abi/value.h"
#include "runtime/flash/geometry.h"
#include "runtime/object/thrown.h"

namespace orv::flash {

// The state of a Graphics drawing that content fingerprints mix in.
struct GraphicsPrint {
  std::uint64_t version = 0;
  std::uint64_t command_count = 0;
  // When a renderer's shape is cached for the drawing: the version it was built from and the
  // bitmaps of its bitmap fills in fill order.
  std::optional<std::uint64_t> cached_version;
  std::vector<abi::Value> cached_bitmaps;
};

struct BitmapSize {
  double width = 0;
  double height = 0;
};

// A text field's own rectangle.
struct TextFieldBox {
  double x = 0, y = 0, width = 0, height = 0;
};

// What a text field shows, for content fingerprints.
struct TextFieldPrint {
  std::uint64_t change_stamp = 0;
  double x = 0, y = 0, width = 0, height = 0;
  std::uint32_t border_color = 0;
  std::uint32_t background_color = 0;
  bool border = false;
  bool background = false;
  std::int32_t scroll_v = 1;
  std::uint32_t line_count = 0;
};

// A high-resolution backing plane of a BitmapData.
struct BitmapPlanePrint {
  const void* address = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What a live BitmapData shows, for content fingerprints.
struct BitmapPrint {
  const void* store = nullptr;
  std::uint64_t version = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool transparent = false;
  // The pixel buffer, read after its writers finished.
  const void* pixels = nullptr;
  std::size_t pixel_length = 0;
  std::optional<BitmapPlanePrint> high_resolution;
  // The bounds of the non-empty pixels, when computed: x, y, width, height.
  std::optional<std::array<std::int32_t, 4>> content_bounds;
};

// How far a filter reaches beyond the box it is applied to, in pixels.
struct FilterMargins {
  double left = 0, top = 0, right = 0, bottom = 0;
};

enum class TextFieldAxis : std::uint8_t { width, height };

struct DisplayNode;

struct DisplayContentProbes {
  // Width and height of a BitmapData that is not disposed; none for anything else.
  std::optional<BitmapSize> (*bitmap_size)(abi::Value bitmap_data) = nullptr;
  // The rectangle of a text field node's field record.
  std::optional<TextFieldBox> (*text_field_box)(const DisplayNode& node) = nullptr;
  // width := v with the layout marked for renewal, or height := v; game thread only.
  void (*resize_text_field)(DisplayNode& node, TextFieldAxis axis, double v) = nullptr;
  // The recorded bounds of a Graphics object (empty for any other value).
  Bounds (*graphics_bounds)(abi::Value graphics) = nullptr;
  // A new Graphics object drawing for the owner; game thread only.
  abi::Value (*make_graphics)(abi::Value owner) = nullptr;
  std::optional<TextFieldPrint> (*text_field_print)(const DisplayNode& node) = nullptr;
  // None for a value that is not a Graphics object.
  std::optional<GraphicsPrint> (*graphics_print)(abi::Value graphics) = nullptr;
  // None for anything but a BitmapData that is not disposed.
  std::optional<BitmapPrint> (*bitmap_print)(abi::Value bitmap_data) = nullptr;
  // The margins of a filter object with its blur amounts and offsets scaled by s; none for a
  // value that is no filter.
  std::optional<FilterMargins> (*filter_margins)(abi::Value filter, double s) = nullptr;
};

DisplayContentProbes& display_content_probes();

// The display object's Graphics object, made on first use and kept on its node; TypeError #1034
// for a value that is no display object.
object::Result<abi::Value> graphics_object_of(abi::Value display_object);
// The `graphics` getter of Sprite and Shape.
abi::NativeResult display_object_graphics_get(abi::Value receiver, const abi::Value* argv, std::uint64_t argc);

}  // namespace orv::flash
