#pragma once

// The BitmapData natives that create, measure, read, write, fill, scroll, flood-fill, clone,
// dispose and colour-transform a bitmap.

#include <cstdint>

#include "abi/value.h"

namespace orv::drawing {

using abi::NativeResult;

#define ORV_BITMAPDATA_NATIVE(name) NativeResult name(abi::Value receiver, const abi::Value* argv, std::uint64_t argc)
ORV_BITMAPDATA_NATIVE(bitmap_data_constructor);
ORV_BITMAPDATA_NATIVE(bitmap_data_width);
ORV_BITMAPDATA_NATIVE(bitmap_data_height);
ORV_BITMAPDATA_NATIVE(bitmap_data_transparent);
ORV_BITMAPDATA_NATIVE(bitmap_data_rect);
ORV_BITMAPDATA_NATIVE(bitmap_data_get_pixel);
ORV_BITMAPDATA_NATIVE(bitmap_data_get_pixel32);
ORV_BITMAPDATA_NATIVE(bitmap_data_set_pixel);
ORV_BITMAPDATA_NATIVE(bitmap_data_set_pixel32);
ORV_BITMAPDATA_NATIVE(bitmap_data_fill_rect);
ORV_BITMAPDATA_NATIVE(bitmap_data_scroll);
ORV_BITMAPDATA_NATIVE(bitmap_data_flood_fill);
ORV_BITMAPDATA_NATIVE(bitmap_data_clone);
ORV_BITMAPDATA_NATIVE(bitmap_data_dispose);
ORV_BITMAPDATA_NATIVE(bitmap_data_lock);
ORV_BITMAPDATA_NATIVE(bitmap_data_unlock);
ORV_BITMAPDATA_NATIVE(bitmap_data_get_pixels);
ORV_BITMAPDATA_NATIVE(bitmap_data_color_transform);
#undef ORV_BITMAPDATA_NATIVE

// The span stack's peak heap bytes in the last flood fill that filled anything.
std::uint64_t flood_fill_peak_bytes() noexcept;

}  // namespace orv::drawing
