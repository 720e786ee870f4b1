#pragma once

// What the display list asks of the data that other subsystems own behind display objects,
// through one table of probes filled by each owner at installation. An unset probe answers
// "no content", so the display list works before its owners land.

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

struct DisplayContentProbes {
  // The recorded bounds of a Graphics object (empty for any other value).
  Bounds (*graphics_bounds)(abi::Value graphics) = nullptr;
  // A new Graphics object drawing for the owner; game thread only.
  abi::Value (*make_graphics)(abi::Value owner) = nullptr;
  // None for a value that is not a Graphics object.
  std::optional<GraphicsPrint> (*graphics_print)(abi::Value graphics) = nullptr;
};

DisplayContentProbes& display_content_probes();

// The display object's Graphics object, made on first use and kept on its node; TypeError #1034
// for a value that is no display object.
object::Result<abi::Value> graphics_object_of(abi::Value display_object);
// The `graphics` getter of Sprite and Shape.
abi::NativeResult display_object_graphics_get(abi::Value receiver, const abi::Value* argv, std::uint64_t argc);

}  // namespace orv::flash
