#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "runtime/drawing/render_filter.h"

// Where a layer's filters are applied to its pixels. The filter kernels install the applier;
// until then a layer is composited unfiltered, its margins still reserved.
namespace orv::render {

// A result kept by the filter memo, handed to a layer that composites it in place of its own
// plane; shared, so that it stays readable while another thread's store evicts its entry.
using StoredFilterResult = std::shared_ptr<const std::vector<std::uint32_t>>;

// `whole` is the pixel count of the whole layer the plane is a piece of (a band draws only the
// rows of a layer that its own rows need); the whole layer's size, not the piece's, decides
// whether the result is kept, so every thread count keeps the same layers. The applier either
// filters the plane in place and returns null, or leaves it and returns the stored result.
using FilterApplier = StoredFilterResult (*)(std::span<const drawing::RenderFilter> filters, std::uint32_t* plane,
                                             std::int32_t w, std::int32_t h, std::uint64_t whole);

// Runs the installed applier over the plane of w x h pixels, a piece of a layer of `whole`
// pixels; an empty list returns at once. A non-null result holds the filtered pixels, w x h of
// them, and the plane is then left unfiltered.
StoredFilterResult apply_filters_cached(std::span<const drawing::RenderFilter> filters, std::uint32_t* plane,
                                        std::int32_t w, std::int32_t h, std::uint64_t whole);
// Installed once, before any render.
void set_filter_applier(FilterApplier applier);

}  // namespace orv::render
