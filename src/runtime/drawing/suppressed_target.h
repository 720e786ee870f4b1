#pragma once

// The BitmapData that a native fast path is drawing itself while it runs the game's own
// method: copyPixels and draw into it do nothing. Normally none (undefined).

#include <atomic>

#include "abi/value.h"

namespace orv::drawing {

inline std::atomic<abi::Value> suppressed_draw_target{abi::kUndefined};

inline bool is_suppressed_draw_target(abi::Value v) noexcept {
  const abi::Value t = suppressed_draw_target.load(std::memory_order_relaxed);
  return t != abi::kUndefined && t == v;
}

}  // namespace orv::drawing
