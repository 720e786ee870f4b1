#pragma once

#include <memory>
#include <span>

#include "runtime/render/into_bitmap.h"
#include "runtime/render/plane_batch.h"
#include "runtime/render/plane_batch_body.h"
#include "runtime/render/render_context.h"
#include "runtime/render/target_view.h"

// The replay of recorded draws on the pixel threads: each band of a draw-items op draws every
// recorded item again, on the thread's own drawing context, through the same rasteriser entry
// points the recording stood in for.
namespace orv::render {

// The items in order into one target. Each is drawn clipped to its recorded bounds; a bitmap
// item reads sources[its source index] (an index past them stops the program).
void replay_draw_items(std::span<const DrawItem> items, RenderContext& ctx, const TargetView& target,
                       std::span<const PlaneView> sources);

// One band of the op: the items into the band's share of the op's clip (through one layer for
// blend modes above 1), then alpha 255 over the whole band when the op is opaque. Uses this
// thread's replay context, made at its first replay and kept for the thread's life.
void run_draw_items_op(const DrawItemsOp& op, const BandView& band, std::span<const PlaneView> sources);

// The one-shot form: runs the op over the band once, then drops it (its shared shapes' counts
// given back).
void drop_draw_items_op(DrawItemsOp&& op, const BandView& band, std::span<const PlaneView> sources);

// The batch-operation body of a recorded op, for queue_batch_op: run_draw_items_op per band.
// The op is dropped with the body.
OpBody draw_items_body(DrawItemsOp&& op);

}  // namespace orv::render
