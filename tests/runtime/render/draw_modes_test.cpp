// Recording and collecting contexts: the DrawItems and VectorFills fill_paths and fill_rect
// append instead of drawing.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "path_fixtures.h"
#include "runtime/render/fill_paths.h"

namespace orv::render {
namespace {

constexpr auto line = testing::line_segment;


// The four edges close a 10 by 10 square. The bounds are computed after the path has been added,
// or they would describe an empty shape.
std::shared_ptr<const RenderShape> square_shape(Paint paint) {
  auto s = std::make_shared<RenderShape>();
  FillPath f;
  f.paint = std::move(paint);
  f.segments = {line(0, 0, 10, 0), line(10, 0, 10, 10), line(10, 10, 0, 10), line(0, 10, 0, 0)};
  s->paths.emplace_back(std::move(f));
  s->bounds = path_bounds(s->paths).bounds;
  return s;
}

// With no buffer behind the view, any attempt to draw would write through a null pointer. Only the
// clip, 50 by 40, carries into the results.
const TargetView kNoPixels{nullptr, 0, 0, 0, 50, 40, 0, 0, 0};

TEST(DrawModes, RecordingKeepsTheArgumentsAndACount) {
  RenderContext ctx;
  // Filling this optional switches the context from drawing to recording.
  ctx.recording.emplace();
  const auto shape = square_shape(SolidPaint{0xFF00FF00u});
  const Matrix m{2, 0, 0, 2, 3, 4};
  RenderColorTransform ct;
  ct.mul_r = 128;
  fill_paths(ctx, shape, m, ct, 1, 0xFF112233u, kNoPixels);
  // One reference is held here and one by the recorded item.
  EXPECT_EQ(shape.use_count(), 2);
  ASSERT_EQ(ctx.recording->draw_items.size(), 1u);
  const auto& item = std::get<ShapeDrawItem>(ctx.recording->draw_items[0]);
  EXPECT_EQ(item.shared, 1u);
  EXPECT_EQ(item.shape, shape.get());
  EXPECT_EQ(item.override_set, 1);
  EXPECT_EQ(item.override_color, 0xFF112233u);
  EXPECT_EQ(item.matrix, m);
  EXPECT_EQ(item.ct, ct);
  EXPECT_EQ(item.bounds, (PixelBounds{0, 0, 50, 40}));
  EXPECT_EQ(ctx.recording->recording_incomplete, 0u);
  // Given a plain reference, the item stores no ownership, so the caller must keep the shape alive
  // for as long as the item is used.
  fill_paths(ctx, *shape, m, ct, 0, 0, kNoPixels);  // long-lived: no count
  EXPECT_EQ(shape.use_count(), 2);
  EXPECT_EQ(std::get<ShapeDrawItem>(ctx.recording->draw_items[1]).shared, 0u);
  // Destroying the items gives back the one counted reference. The uncounted item must release
  // nothing, or the count would fall below the 1 held here.
  ctx.recording->draw_items.clear();
  EXPECT_EQ(shape.use_count(), 1);

  BitmapPaint bm;
  bm.source = BitmapDataSource{42};
  // The temporary pointer is gone after this call, so only the recorded item can keep this shape
  // alive.
  fill_paths(ctx, square_shape(bm), m, ct, 0, 0, kNoPixels);
  EXPECT_EQ(ctx.recording->recording_incomplete, 1u);

  const RectGeometry r{1, 2, 3, 4}, in{2, 3, 1, 1};
  fill_rect(ctx, r, &in, 0xFF0000FFu, m, ct, kNoPixels);
  // The bitmap fill came after the clear, so the rectangle is looked up from the end of the list.
  const auto& rect = std::get<RectDrawItem>(ctx.recording->draw_items.back());
  EXPECT_EQ(rect.has_inner, 1u);
  EXPECT_EQ(rect.inner, in);
  EXPECT_EQ(rect.rect, r);
  EXPECT_EQ(rect.color, 0xFF0000FFu);
}

TEST(DrawModes, CollectingKeepsEveryEdgeAndTheRamp) {
  RenderContext ctx;
  // Filling this optional selects collecting, where each fill call adds one entry.
  ctx.vector_fills.emplace();
  // Below the clip rows: a drawing context would cull every segment; a collecting one keeps all,
  // the two horizontal edges included.
  fill_paths(ctx, square_shape(SolidPaint{0xFFFF0000u}), {1, 0, 0, 1, 0, 35}, {}, 0, 0, kNoPixels);
  ASSERT_EQ(ctx.vector_fills->size(), 1u);
  EXPECT_EQ((*ctx.vector_fills)[0].edges.size(), 4u);
  EXPECT_EQ((*ctx.vector_fills)[0].paint.color, 0xFFFF0000u);
  EXPECT_EQ((*ctx.vector_fills)[0].fill_rule, 0);
  EXPECT_EQ((*ctx.vector_fills)[0].clip, (PixelBounds{0, 0, 50, 40}));

  GradientPaint g;
  // Stop positions run from 0 to 255, so these two span the whole ramp.
  g.stops = {{0, 0xFF000000u}, {255, 0xFFFFFFFFu}};
  fill_paths(ctx, square_shape(g), {}, {}, 0, 0, kNoPixels);
  ASSERT_EQ(ctx.vector_fills->size(), 2u);
  EXPECT_EQ((*ctx.vector_fills)[1].paint.kind, PreparedPaint::gradient);
  // The ramp runs from the first stop's colour to the last one's.
  EXPECT_EQ((*ctx.vector_fills)[1].paint.ramp.front(), 0xFF000000u);
  EXPECT_EQ((*ctx.vector_fills)[1].paint.ramp.back(), 0xFFFFFFFFu);

  BitmapPaint bm;
  bm.source = LibraryBitmapSource{7};
  bm.matrix = {2, 0, 0, 2, 1, 1};
  fill_paths(ctx, square_shape(bm), {1, 0, 0, 1, 10, 20}, {}, 0, 0, kNoPixels);
  ASSERT_EQ(ctx.vector_fills->size(), 3u);
  // This refers into the list, and a later fill may move its entries, so read it only before the
  // next append.
  const PreparedPaint& bp = (*ctx.vector_fills)[2].paint;
  EXPECT_EQ(bp.kind, PreparedPaint::bitmap);
  EXPECT_EQ(std::get<LibraryBitmapSource>(bp.source).character_id, 7);
  // The bitmap's own matrix applies first and the shape's second: the scale stays 2 and the
  // offsets add up to 1 + 10 and 1 + 20. The opposite order would give 21 and 41.
  EXPECT_EQ(bp.forward, (PaintMatrix{2, 0, 0, 2, 11, 21}));

  // A rectangle of zero size makes no edge, yet is collected.
  fill_rect(ctx, {5, 5, 0, 0}, nullptr, 0xFF00FF00u, {}, {}, kNoPixels);
  ASSERT_EQ(ctx.vector_fills->size(), 4u);
  EXPECT_TRUE((*ctx.vector_fills)[3].edges.empty());
  EXPECT_EQ((*ctx.vector_fills)[3].paint.color, 0xFF00FF00u);
}

}  // namespace
}  // namespace orv::render
