#pragma once

#include <memory>
#include <span>
#include <vector>

#include "runtime/render/into_bitmap.h"
#include "runtime/render/plane_batch.h"
#include "runtime/render/render_context.h"
#include "runtime/render/target_view.h"

// The replay of recorded draws on the pixel threads: each band of a draw-items op draws every
// recorded item again, on the thread's own drawing context, through the same rasteriser entry
// points the recording stood in for.
namespace orv::render {

// The items in order into one target. Each is drawn clipped to its recorded bounds; a bitmap
// item reads sources[its source index] (an index past them stops the program). With `boxes`
// (one per item, draw_item_boxes), an item whose box misses the target's clip is passed over
// without being looked at: it would draw nothing there.
void replay_draw_items(std::span<const DrawItem> items, RenderContext& ctx, const TargetView& target,
                       std::span<const PlaneView> sources, std::span<const PixelBounds> boxes = {});

// Of each item, the pixels its replay may touch, within its recorded bounds: a shape's box as
// fill_paths culls it at `pixel_scale`, a rectangle's as fill_rect may touch it, a bitmap's
// recorded bounds.
std::vector<PixelBounds> draw_item_boxes(std::span<const DrawItem> items, double pixel_scale);

// One band of the op: the items into the band's share of the op's clip (through one layer for
// blend modes above 1), then alpha 255 over the whole band when the op is opaque. Uses this
// thread's replay context, made at its first replay and kept for the thread's life.
void run_draw_items_op(const DrawItemsOp& op, const BandView& band, std::span<const PlaneView> sources);

// The one-shot form: runs the op over the band once, then drops it (its shared shapes' counts
// given back).
void drop_draw_items_op(DrawItemsOp&& op, const BandView& band, std::span<const PlaneView> sources);

// Queues a recorded op on its destination as one batch operation (run_draw_items_op per band)
// whose work in each band is the area its items cover there, so that its heaviest bands are
// handed out first. `sources` are the planes of its bitmap items (recorded_source_planes). The
// op is dropped with the operation, once its last band has run.
void queue_draw_items_op(PlaneBuffer& dest, std::uint32_t w, std::uint32_t h, std::span<const PlaneRef> sources,
                         std::uint64_t cost, bool urgent, std::shared_ptr<const DrawItemsOp> op);

// Adds the area of the op's item boxes that falls in each band of work.size() bands over h
// rows; nothing for an op whose recording did not measure its items.
void add_draw_items_band_work(const DrawItemsOp& op, std::uint32_t h, std::span<std::uint64_t> work);

}  // namespace orv::render
