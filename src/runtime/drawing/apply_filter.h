#pragma once

// BitmapData.applyFilter and generateFilterRect: one flash.filters filter run over a rectangle
// of a source bitmap into the receiver, on the pixel threads when the plane is large or busy,
// and the rectangle a filter grows a source rectangle to.

#include <cstdint>
#include <span>

#include "abi/value.h"
#include "runtime/drawing/render_filter.h"
#include "runtime/object/exceptions.h"
#include "runtime/render/plane_batch_ops.h"

namespace orv::render {

// One filter run over one target plane. Positions are logical receiver pixels; the work
// rectangle is the destination area the run replaces (the source rectangle placed at the
// destination point, grown by the filter's margins), kept in 64 bits so that saturated
// coordinates cannot overflow.
struct FilterPlanesOp {
  drawing::RenderFilter filter;
  double target_scale_x = 1, target_scale_y = 1;
  double source_scale_x = 1, source_scale_y = 1;
  std::uint32_t source_width = 0, source_height = 0;
  std::int32_t src_x = 0, src_y = 0, src_w = 0, src_h = 0;
  std::int32_t dest_x = 0, dest_y = 0;
  std::int64_t work_x = 0, work_y = 0, work_w = 0, work_h = 0;
  std::uint8_t opaque = 0;
};

}  // namespace orv::render

namespace orv::drawing {

using FilterSetup = render::FilterPlanesOp;

// applyFilter's and generateFilterRect's filter argument: #2007 "filter" for null or
// undefined, #1034 for a value that is no supported filter.
object::Result<RenderFilter> expect_render_filter(abi::Value v);

// The setup for a high-resolution copy: blur sizes b become max(b - 1, 0) * scale + 1 and
// offsets are multiplied by the target scales (sx, sy); the source view's scales are stored.
FilterSetup scale_filter_for_hi(const FilterSetup& setup, double sx, double sy, double ux, double uy);

// The filter run itself over the target (a whole-plane view) from the first source, or from
// the target when there is none.
void apply_filter_planes(const FilterSetup& setup, const render::BandView& target,
                         std::span<const render::PlaneView> sources);

// The band bodies of the two colour-matrix shortcuts.
void filter_band_job(const render::FilterRowsOp& op, const render::BandView& band);
void filter_plane_job(const render::FilterPairOp& op, const render::BandView& dest,
                      std::span<const render::PlaneView> sources);

// Installs the two bodies above in the work layer's table.
void install_apply_filter_bodies();

abi::NativeResult bitmap_data_apply_filter(abi::Value receiver, const abi::Value* argv, std::uint64_t argc);
abi::NativeResult bitmap_data_generate_filter_rect(abi::Value receiver, const abi::Value* argv, std::uint64_t argc);

}  // namespace orv::drawing
