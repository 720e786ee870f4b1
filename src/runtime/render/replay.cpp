#include "runtime/render/replay.h"

namespace orv::render {

void replay_draw_items(std::span<const DrawItem>, RenderContext&, const TargetView&, std::span<const PlaneView>) {}
void run_draw_items_op(const DrawItemsOp&, const BandView&, std::span<const PlaneView>) {}
void drop_draw_items_op(DrawItemsOp&& op, const BandView& band, std::span<const PlaneView> sources) {
  run_draw_items_op(op, band, sources);
  DrawItemsOp dropped = std::move(op);
}
OpBody draw_items_body(DrawItemsOp&&) { return {}; }

}  // namespace orv::render
