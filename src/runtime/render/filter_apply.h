#pragma once

#include <cstdint>
#include <span>

#include "runtime/drawing/render_filter.h"

// Where a layer's filters are applied to its pixels. The filter kernels install the applier;
// until then a layer is composited unfiltered, its margins still reserved.
namespace orv::render {

using FilterApplier = void (*)(std::span<const drawing::RenderFilter> filters, std::uint32_t* plane, std::int32_t w,
                               std::int32_t h);

// Runs the installed applier over the plane of w x h pixels; an empty list returns at once.
void apply_filters_cached(std::span<const drawing::RenderFilter> filters, std::uint32_t* plane, std::int32_t w,
                          std::int32_t h);
// Installed once, before any render.
void set_filter_applier(FilterApplier applier);

}  // namespace orv::render
