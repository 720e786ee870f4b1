/*
 * Draws recorded items again into one band of a destination plane. A queued op's body calls
 * run_draw_items_op for a band, which meets the op's clip with the band's rows; replay_draw_items
 * then narrows the target to each item's bounds and picks the drawing call by the item's type.
 * Bands share the op read-only, while the drawing context belongs to the thread. The item boxes
 * serve both to pass over items a band misses and to estimate how much work each band holds.
 */
#include "runtime/render/replay.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "runtime/render/bitmap_leaf.h"
#include "runtime/render/blit.h"
#include "runtime/render/composite.h"
#include "runtime/render/fatal.h"
#include "runtime/render/fill_paths.h"
#include "runtime/render/work_queue.h"

namespace orv::render {
namespace {

PixelBounds clip_of(const TargetView& t) noexcept { return {t.clip_x0, t.clip_y0, t.clip_x1, t.clip_y1}; }

TargetView clipped(TargetView t, const PixelBounds& c) noexcept {
  t.clip_x0 = c.x0;
  t.clip_y0 = c.y0;
  t.clip_x1 = c.x1;
  t.clip_y1 = c.y1;
  return t;
}

struct ItemReplayer {
  RenderContext& ctx;
  // Held by reference, so the narrowed target must outlive the visit that uses this object.
  const TargetView& target;
  std::span<const PlaneView> sources;

  void operator()(const ShapeDrawItem& item) const {
    if (item.shape == nullptr) return;
    fill_paths(ctx, *item.shape, item.matrix, item.ct, item.override_set, item.override_color, target);
  }
  void operator()(const RectDrawItem& item) const {
    fill_rect(ctx, item.rect, item.has_inner != 0 ? &item.inner : nullptr, item.color, item.matrix, item.ct, target);
  }
  void operator()(const BitmapDrawItem& item) const {
    if (item.source_index >= sources.size()) {
      char text[96];
      std::snprintf(text, sizeof text, "draw item source %llu past the %zu sources",
                    static_cast<unsigned long long>(item.source_index), sources.size());
      render_fatal(text);
    }
    const PlaneView& s = sources[item.source_index];
    // The product is taken in 64 bits, so that a large plane cannot wrap to a small count and
    // pass. A plane with no pixels, or fewer than its size needs, draws nothing, whereas an index
    // past the sources is fatal.
    if (s.pixels == nullptr || s.w == 0 || s.h == 0 || s.len < std::uint64_t{s.w} * s.h) return;
    const drawing::PixelRect whole{0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(s.w, 0x7FFFFFFFu)),
                                   static_cast<std::int32_t>(std::min<std::uint32_t>(s.h, 0x7FFFFFFFu))};
    draw_bitmap_pixels(ctx, s.pixels, s.w, s.h, whole, item.smooth != 0, item.matrix, item.ct, target, item.blend);
  }
};

// The replay context of this pixel thread, made at its first replay.
RenderContext& thread_replay_context() {
  // The scale and quality given here are placeholders: run_draw_items_op sets both from its op
  // before each replay. Keeping the context lets its raster lists keep their grown storage from
  // one op to the next.
  thread_local RenderContext context = make_identity_context(1.0, false);
  return context;
}

// The op's body as a batch operation: the op is shared by the bands and dropped with the body.
struct DrawItemsBody {
  std::shared_ptr<const DrawItemsOp> op;
  void operator()(const BandView& band, std::span<const PlaneView> sources) const {
    run_draw_items_op(*op, band, sources);
  }
};

}  // namespace

void replay_draw_items(std::span<const DrawItem> items, RenderContext& ctx, const TargetView& target,
                       std::span<const PlaneView> sources, std::span<const PixelBounds> boxes) {
  const PixelBounds outer = clip_of(target);
  // Boxes match items by index alone, so a list of another length, such as the default empty one,
  // is ignored as a whole and every item is then tested by its recorded bounds.
  const bool boxed = boxes.size() == items.size();
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The boxes lie together, so the items a band misses are never read.
    if (boxed && meet(boxes[i], outer).empty()) continue;
    const DrawItem& item = items[i];
    const PixelBounds bounds = std::visit([](const auto& it) { return it.bounds; }, item);
    const PixelBounds c = meet(bounds, outer);
    if (c.empty()) continue;
    const TargetView narrowed = clipped(target, c);
    std::visit(ItemReplayer{ctx, narrowed, sources}, item);
  }
}

std::vector<PixelBounds> draw_item_boxes(std::span<const DrawItem> items, double pixel_scale) {
  std::vector<PixelBounds> boxes;
  boxes.reserve(items.size());
  for (const DrawItem& item : items) {
    if (const auto* shape = std::get_if<ShapeDrawItem>(&item)) {
      // A missing shape still gets an empty box, since the list must hold one box per item in the
      // same order.
      boxes.push_back(shape->shape == nullptr ? PixelBounds{}
                                              : meet(shape_cull_box(*shape->shape, shape->matrix, pixel_scale), shape->bounds));
    } else if (const auto* rect = std::get_if<RectDrawItem>(&item)) {
      const std::optional<PixelBounds> box = rect_cull_box(rect->rect, rect->has_inner != 0 ? &rect->inner : nullptr, rect->matrix);
      // Without a cull box the recorded bounds stand in, which may be larger but miss nothing the
      // replay could draw.
      boxes.push_back(box ? meet(*box, rect->bounds) : rect->bounds);
    } else {
      boxes.push_back(std::get<BitmapDrawItem>(item).bounds);
    }
  }
  return boxes;
}

void run_draw_items_op(const DrawItemsOp& op, const BandView& band, std::span<const PlaneView> sources) {
  // The op's clip lies inside the plane; the band's columns bound it all the same.
  const std::int32_t width = static_cast<std::int32_t>(std::min<std::uint32_t>(band.w, 0x7FFFFFFFu));
  const PixelBounds rect = meet(op.clip, PixelBounds{0, band.y0, width, band.y1});
  TargetView band_target;
  band_target.pixels = band.pixels;
  band_target.length = band.len;
  band_target.stride = static_cast<std::int32_t>(band.w);
  band_target.origin_x = 0;
  // The band's memory begins at its own first row, and this origin lets items keep their plane
  // coordinates.
  band_target.origin_y = band.y0;
  if (!rect.empty() && !op.items.empty()) {
    RenderContext& ctx = thread_replay_context();
    ctx.pixel_scale = op.pixel_scale;
    ctx.high_quality = op.high_quality;
    // These blend modes need the items composed with each other first and then blended once as a
    // group; blending item by item would count overlaps twice. The layer covers just the clipped
    // piece: columns 10 to 110 and rows 64 to 96 take 100 x 32 = 3200 pixels.
    if (op.blend > kBlendLayer) {
      const std::int32_t cw = rect.x1 - rect.x0, ch = rect.y1 - rect.y0;
      const std::uint64_t len = std::uint64_t(cw) * std::uint64_t(ch);
      PixelVector layer = take_pixel_buffer(len);
      TargetView lt;
      lt.pixels = layer.data();
      lt.length = len;
      lt.stride = cw;
      lt.origin_x = rect.x0;
      lt.origin_y = rect.y0;
      replay_draw_items(op.items, ctx, clipped(lt, rect), sources, op.item_boxes);
      blit_layer(layer.data(), len, rect.x0, rect.y0, rect.x1, rect.y1, RenderColorTransform{}, op.blend,
                 clipped(band_target, rect));
      recycle_pixel_buffer(layer);
    } else {
      replay_draw_items(op.items, ctx, clipped(band_target, rect), sources, op.item_boxes);
    }
  }
  // Stands outside the test above, so an opaque op sets alpha even in a band that its clip or
  // items never reach. The OR leaves the colour bits as they are.
  if (op.opaque != 0) {
    for (std::uint64_t i = 0; i < band.len; ++i) band.pixels[i] |= 0xFF000000u;
  }
}

void drop_draw_items_op(DrawItemsOp&& op, const BandView& band, std::span<const PlaneView> sources) {
  // The move into a local is what releases the op's shared shapes on return; the reference
  // parameter alone would leave them with the caller's object.
  const DrawItemsOp dropped = std::move(op);
  run_draw_items_op(dropped, band, sources);
}

void add_draw_items_band_work(const DrawItemsOp& op, std::uint32_t h, std::span<std::uint64_t> work) {
  const auto nb = static_cast<std::uint32_t>(work.size());
  // The fixed array below has room for kMaxBands bands, so a larger count adds nothing.
  if (nb == 0 || nb > kMaxBands || h == 0) return;
  std::array<std::int32_t, kMaxBands + 1> starts{};
  // One start more than there are bands, so that starts[b + 1] ends band b, the last one included.
  for (std::uint32_t b = 0; b <= nb; ++b) starts[b] = band_start(b, nb, h);
  const auto rows = static_cast<std::int32_t>(std::min<std::uint32_t>(h, 0x7FFFFFFFu));
  for (const PixelBounds& box : op.item_boxes) {
    const std::int32_t top = std::max(box.y0, 0), bottom = std::min(box.y1, rows);
    if (box.x0 >= box.x1 || top >= bottom) continue;
    const auto width = static_cast<std::uint64_t>(std::int64_t{box.x1} - box.x0);
    // Walks from the band holding the box's top row to the last one it reaches. With bands
    // starting at 0, 16 and 32, a box 50 wide over rows 10 to 30 adds 6 x 50 = 300 to the first
    // and 14 x 50 = 700 to the second.
    for (std::uint32_t b = band_of_row(top, nb, h); b < nb && starts[b] < bottom; ++b) {
      const std::int32_t y0 = std::max(top, starts[b]), y1 = std::min(bottom, starts[b + 1]);
      work[b] += width * static_cast<std::uint64_t>(y1 - y0);
    }
  }
}

void queue_draw_items_op(PlaneBuffer& dest, std::uint32_t w, std::uint32_t h, std::span<const PlaneRef> sources,
                         std::uint64_t cost, bool urgent, std::shared_ptr<const DrawItemsOp> op) {
  // Takes the raw pointer before the move below empties op. The pointer owns nothing and relies on
  // the body, which holds the op from then on.
  const BandWork work{op.get(), [](const void* context, std::uint32_t rows, std::span<std::uint64_t> out) {
                        add_draw_items_band_work(*static_cast<const DrawItemsOp*>(context), rows, out);
                      }};
  queue_batch_op(dest, w, h, sources, cost, urgent, kAllRows, DrawItemsBody{std::move(op)}, work);
}

}  // namespace orv::render
