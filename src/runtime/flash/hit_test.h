#pragma once

// Pointer hit tests over the display list: which object takes the mouse at a stage point, and
// whether a point falls on an object's drawn content. Game thread only.

#include <cstdint>

#include "runtime/flash/display_node.h"

namespace orv::flash {

inline constexpr std::uint8_t kHitMiss = 0;
inline constexpr std::uint8_t kHitMouse = 1;    // on an object that takes mouse events
inline constexpr std::uint8_t kHitContent = 2;  // on content that takes none

struct HitResult {
  std::uint8_t code = kHitMiss;
  AsObject* object = nullptr;
};

// Deeper than this level is never hit.
inline constexpr std::uint32_t kMaxHitLevel = 256;

// The object under stage point (x, y) inside `display_object`, tested at recursion `level`
// (0 for the stage). A NaN or infinite point misses. Answered from the flattened plan of
// hit_plan.h once the tree holds still for a second test, else by the walk.
HitResult hit_test_point(AsObject* display_object, double x, double y, std::uint32_t level);
// The same answer by walking the tree itself: the reference the plan is checked against.
HitResult hit_test_point_walk(AsObject* display_object, double x, double y, std::uint32_t level);

// Whether the stage point falls on the drawn content of the object or of any descendant that
// is not a clip layer; visibility is the only flag read. Iterative, so any depth is safe.
bool hit_test_content(const AsObject* display_object, double x, double y);

// hit_test_content with the object's concatenated matrix already known.
bool hit_test_content_at(const AsObject* display_object, const DisplayMatrix& concatenated, double x, double y);

// Whether the point, in the object's own space, falls on its own content.
bool hit_test_shape(const AsObject* display_object, double x, double y);

}  // namespace orv::flash
