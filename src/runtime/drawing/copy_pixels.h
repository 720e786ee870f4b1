#pragma once

// BitmapData.copyPixels: the native, the entry the native fast paths call with plain numbers,
// and the body both share with the replay of recorded copies.

#include <cstdint>

#include "abi/value.h"
#include "runtime/drawing/bitmap_store.h"

namespace orv::drawing {

// One copy as the body receives it, coordinates truncated.
struct CopyPixelsRequest {
  BitmapStore* dest = nullptr;
  bool same = false;  // the destination object is the source object
  abi::Value source = abi::kUndefined;
  std::int32_t sx = 0, sy = 0, sw = 0, sh = 0;
  std::int32_t dx = 0, dy = 0;
  abi::Value alpha = abi::kNull;  // undefined and null mean none
  std::int32_t ax = 0, ay = 0;
  bool merge_alpha = false;
};

// Copies, defers or records the copy. Takes no version and adds no dirty rectangle.
Result<void> copy_pixels_core(const CopyPixelsRequest& r);

// copyPixels without an alpha bitmap and with mergeAlpha, for the fast paths.
Result<void> copy_pixels_rect(abi::Value dest, BitmapStore& store, abi::Value source, double x, double y, double w,
                              double h, double dx, double dy);

abi::NativeResult bitmap_data_copy_pixels(abi::Value receiver, const abi::Value* argv, std::uint64_t argc);

}  // namespace orv::drawing
