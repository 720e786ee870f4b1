#pragma once

#include <cstdint>
#include <optional>

#include "abi/value.h"
#include "runtime/drawing/render_filter.h"
#include "runtime/flash/display_content.h"

// How far a filter's result reaches beyond the box of its source, and the scaling of a filter's
// blur amounts and offsets to the drawing's pixel scale. Layers reserve these margins before the
// filter runs; the display list's bounds use the same numbers.
namespace orv::render {

struct Margins {
  double before_x = 0, before_y = 0, after_x = 0, after_y = 0;
  friend bool operator==(const Margins&, const Margins&) = default;
};

// The factor a blur of quality q (1 and above; above 15 as 15) reaches by, per unit of size.
double margin_factor(std::uint32_t q);

Margins filter_margins(const drawing::RenderFilter& filter);
// How far around a result pixel the filter reads its source: the margins, except that an inner
// shadow or glow, which draws inside its source and so has none, reads as far as the outer one.
// A layer cut at a band's edge keeps this much beyond it, so every band sees what it reads.
Margins filter_reach(const drawing::RenderFilter& filter);

// Blur amounts b become 1 + s * max(b - 1, 0) on each axis, offsets are multiplied by s; a
// colour matrix is unchanged.
drawing::RenderFilter scale_render_filter(const drawing::RenderFilter& filter, double s);

// The display list's margins probe: the filter object converted, scaled by s, then measured;
// none for a value that is no filter.
std::optional<flash::FilterMargins> filter_object_margins(abi::Value filter, double s);

}  // namespace orv::render
