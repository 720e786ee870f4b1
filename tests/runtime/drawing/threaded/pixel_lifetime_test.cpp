// Bitmaps dropped while this thread's queue of pixel operations and the pixel threads' jobs still
// name them: the queue is run first and the planes outlive their jobs. Run under the address
// and thread sanitizers too, which catch a use after free.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/hi_backing.h"
#include "runtime/drawing/pixel_ops.h"
#include "runtime/render/plane_batch.h"
#include "runtime/render/work_queue.h"

namespace orv::drawing {
namespace {

std::unique_ptr<BitmapStore> store_with_copy(std::uint32_t w, std::uint32_t h, std::uint32_t colour) {
  auto s = std::make_unique<BitmapStore>();
  init_bitmap_data(*s, w, h, true, colour);
  auto hi = std::make_unique<HiBacking>();
  hi->width = 2 * w;
  hi->height = 2 * h;
  hi->scale_x = hi->scale_y = 2;
  hi->plane = render::PlaneBuffer{render::PixelVector(std::uint64_t{4} * w * h, colour)};
  adopt_hi_backing(*s, std::move(hi));
  return s;
}

void keep_busy(render::PlaneBuffer& plane, std::uint32_t w, std::uint32_t h) {
  render::queue_batch_op(plane, w, h, {}, 1, true, [](const render::BandView&, std::span<const render::PlaneView>) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  });
}

void drain_jobs() {
  render::submit_open_batches();
  while (render::pending_jobs() != 0) {
    if (!render::help_with_queued_job()) render::wait_for_job_event();
  }
}

TEST(PixelLifetime, ADroppedSourceOrTargetOfTheQueueIsFlushedFirst) {
  auto dest = store_with_copy(64, 128, 0);
  auto src = store_with_copy(64, 128, 0xFF00FF00u);
  MappedCopy c;
  for (std::uint32_t j = 0; j < 64; ++j) c.columns.push_back(j);
  for (std::uint32_t i = 0; i < 128; ++i) c.rows.push_back(i);
  c.source = src->plane.v.data();
  c.source_stride = 64;
  c.source_height = 128;
  queue_pixel_op(*dest, false, true, src.get(), std::move(c));
  fill_rect_pixels(*src, {0, 0, 10, 10}, 0xFF0000FFu);  // queued on both of src's planes
  ASSERT_TRUE(pixel_ops_pending());
  src.reset();
  EXPECT_FALSE(pixel_ops_pending());
  EXPECT_EQ(dest->plane.v[0], 0xFF00FF00u);
  // A target dropped with its fills still queued.
  fill_rect_pixels(*dest, {0, 0, 64, 128}, 0);
  ASSERT_TRUE(pixel_ops_pending());
  dest.reset();
  EXPECT_FALSE(pixel_ops_pending());
}

TEST(PixelLifetime, PlanesOutliveTheRefreshJobsOfADroppedBitmap) {
  if (!render::async_pixels_enabled()) GTEST_SKIP() << "pixel work runs at once in this run";
  for (int round = 0; round < 20; ++round) {
    auto s = store_with_copy(96, 80, 0xFF102030u);
    keep_busy(s->plane, 96, 80);
    keep_busy(s->hi->plane, 192, 160);
    draw_resampled(*s, {0, 0, 96, 80});  // queued, reading the logical plane
    fill_rect_pixels(*s, {5, 5, 90, 70}, 0xFF405060u);  // queued as jobs behind them
    if (round % 2 == 0) render::submit_open_batches();
    s.reset();
    if (round % 3 == 0) drain_jobs();
  }
  drain_jobs();
  EXPECT_EQ(render::pending_jobs(), 0u);
}

}  // namespace
}  // namespace orv::drawing
