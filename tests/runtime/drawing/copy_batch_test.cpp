// Copy batches of the fast paths: where planning stops, the clipping of each request into its
// record, the distinct stores, the gathering into a list, and the index tables of scaled copies.

#include "runtime/drawing/copy_batch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/drawing/copy_test_base.h"

namespace orv::drawing {
namespace {

using testing::bitmap;
using testing::call;
using testing::rect;
using testing::store;
using testing::u;

class BitmapDataBatchTest : public testing::CopyTestBase {};

CopyRecord request(Value source, double x, double y, double w, double h, double dx, double dy,
                   Value alpha = abi::kNull, double ax = 0, double ay = 0) {
  return CopyRecord{x, y, w, h, dx, dy, ax, ay, source, alpha};
}

TEST_F(BitmapDataBatchTest, WhereAPlanStops) {
  const Value dest = bitmap(20, 10, true, 0);
  const Value sheet = bitmap(16, 16, true, 0);
  const Value stop = bitmap(4, 4, true, 0);
  const Value gone = bitmap(4, 4, true, 0);
  ASSERT_EQ(call(gone, "dispose").threw, 0u);
  const Value lazy = bitmap(4, 4, true, 0);
  render::gpu::gpu_renderer_in_use.store(true);
  ASSERT_EQ(call(lazy, "fillRect", {rect(0, 0, 4, 4), u(0)}).threw, 0u);
  render::gpu::gpu_renderer_in_use.store(false);
  ASSERT_EQ(store(lazy).lazy, 1);
  struct Case {
    const char* what;
    CopyRecord bad;
  };
  const Case cases[] = {
      {"source is the destination", request(dest, 0, 0, 2, 2, 0, 0)},
      {"disposed source", request(gone, 0, 0, 2, 2, 0, 0)},
      {"not a bitmap", request(abi::box_int(4), 0, 0, 2, 2, 0, 0)},
      {"lazy source", request(lazy, 0, 0, 2, 2, 0, 0)},
      {"the stop value", request(stop, 0, 0, 2, 2, 0, 0)},
      {"alpha is the destination", request(sheet, 0, 0, 2, 2, 0, 0, dest)},
      {"lazy alpha", request(sheet, 0, 0, 2, 2, 0, 0, lazy)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<CopyRecord> reqs = {request(sheet, 0, 0, 4, 4, 1, 1), c.bad, request(sheet, 0, 0, 4, 4, 2, 2)};
    CopyPlan plan;
    std::vector<CopyOp> reused;
    EXPECT_EQ(batch_copy_pixels(plan, store(dest), stop, reqs, reused), 1u);
    EXPECT_EQ(plan.complete, 0);
    EXPECT_EQ(plan.count, 1u);
  }
}

TEST_F(BitmapDataBatchTest, RecordsOfRequests) {
  const Value dest = bitmap(20, 10, true, 0);
  const Value sheet = bitmap(16, 16, true, 0);
  const Value solid = bitmap(16, 16, false, 0);
  const Value alpha = bitmap(8, 8, true, 0);
  const std::vector<CopyRecord> reqs = {
      request(sheet, 2, 3, 10, 4, -3, 1),            // 3 columns cut by the destination's left edge
      request(sheet, 0, 0, 4, 4, 25, 0),             // entirely outside
      request(solid, -2, 14, 6, 6, 5, 8, alpha, 1, 2),  // cut by the source's left and lower edges and the destination's
      request(sheet, 0, 0, 1e300, -1e300, 0, 0),     // saturated sizes copy nothing
      request(solid, 1, 1, 2, 2, 0, 0),
  };
  CopyPlan plan;
  std::vector<CopyOp> reused;
  ASSERT_EQ(batch_copy_pixels(plan, store(dest), abi::kUndefined, reqs, reused), 5u);
  EXPECT_EQ(plan.complete, 1);
  EXPECT_EQ(plan.count, 3u);
  // The distinct stores read, once each.
  EXPECT_EQ(plan.stores, (std::vector<BitmapStore*>{&store(sheet), &store(solid), &store(alpha)}));

  const CopyOp& a = plan.ops[0];
  EXPECT_EQ(a.op.kind, kRecordedCopy);
  EXPECT_EQ((std::array{a.op.copy.x, a.op.copy.y, a.op.copy.width, a.op.copy.height}), (std::array{5, 3, 7, 4}));
  EXPECT_EQ((std::array{a.op.copy.dest_x, a.op.copy.dest_y}), (std::array{0, 1}));
  EXPECT_EQ(a.op.copy.blend, 1);
  EXPECT_EQ(a.op.copy.source_version, store(sheet).version);
  EXPECT_EQ((std::array{a.x0, a.y0, a.x1, a.y1}), (std::array{0, 1, 7, 5}));
  EXPECT_EQ(plan.ops[1].op.kind, kRecordedNothing);
  EXPECT_EQ((std::array{plan.ops[1].x0, plan.ops[1].x1}), (std::array{25, 20}));

  // cut x = 2 (source x -2), height min(6, 16 - 14, 10 - 8) = 2; alpha point moved by the cut.
  const CopyOp& c = plan.ops[2];
  EXPECT_EQ(c.op.kind, kRecordedAlphaCopy);
  EXPECT_EQ((std::array{c.op.copy.x, c.op.copy.y, c.op.copy.width, c.op.copy.height}), (std::array{0, 14, 4, 2}));
  EXPECT_EQ((std::array{c.op.copy.dest_x, c.op.copy.dest_y}), (std::array{7, 8}));
  EXPECT_EQ((std::array{c.op.copy.alpha_x, c.op.copy.alpha_y}), (std::array{3, 2}));
  EXPECT_EQ(c.op.copy.blend, 1);
  EXPECT_EQ(c.alpha, &store(alpha));
  EXPECT_EQ((std::array{c.x0, c.y0, c.x1, c.y1}), (std::array{5, 8, 11, 10}));
  EXPECT_EQ(plan.ops[3].op.kind, kRecordedNothing);
  EXPECT_EQ(plan.ops[4].op.copy.blend, 0);  // opaque source, no alpha bitmap

  // The gathering: non-empty records in order at each plan's offset, after what the list held.
  RecordedOps list;
  list.ops.push_back(RecordedOp::make_fill(0, 0, 1, 1, 7));
  CopyPlan second;
  ASSERT_EQ(batch_copy_pixels(second, store(dest), abi::kUndefined, std::span(reqs).subspan(3), reused), 2u);
  const CopyPlan plans[] = {std::move(plan), std::move(second)};
  append_planned_ops(list, plans);
  ASSERT_EQ(list.ops.size(), 5u);
  EXPECT_EQ(list.ops[0].kind, kRecordedFill);
  EXPECT_EQ(list.ops[1].copy.x, 5);
  EXPECT_EQ(list.ops[2].copy.y, 14);
  EXPECT_EQ(list.ops[3].copy.x, 1);
  EXPECT_EQ(list.ops[4].copy.x, 1);
}

TEST_F(BitmapDataBatchTest, ScaledIndexTable) {
  // Scale 2: destination columns 0..3 sample 0.25, 0.75, 1.25, 1.75 and so 0, 0, 1, 1.
  std::vector<IndexEntry> t = scaled_index_table(0, 4, 2, 0, 10, 1, 10);
  const std::array<std::uint32_t, 4> want{0, 0, 1, 1};
  ASSERT_EQ(t.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(t[k].valid, 1u);
    EXPECT_EQ(t[k].index, want[k]);
  }
  // Outside the source extent: invalid. A view at scale 2 doubles the index, limited to its size.
  t = scaled_index_table(-2, 3, 1, -1, 2, 2, 3);
  // u = d + 0.5 - 1 for d = -2 .. 2: -2.5, -1.5, -0.5, 0.5, 1.5; valid from 0 to below 2.
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ((std::array{t[0].valid, t[1].valid, t[2].valid, t[3].valid, t[4].valid}), (std::array{0u, 0u, 0u, 1u, 1u}));
  EXPECT_EQ(t[3].index, 1u);  // trunc(0.5 * 2)
  EXPECT_EQ(t[4].index, 2u);  // trunc(1.5 * 2) = 3, limited to size - 1
}

}  // namespace
}  // namespace orv::drawing
