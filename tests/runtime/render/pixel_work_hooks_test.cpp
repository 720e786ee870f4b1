// The pixel work layer as the frame step and the memory report see it.
#include <gtest/gtest.h>

#include <atomic>

#include "runtime/builtins/harness.h"
#include "runtime/flash/frame_hooks.h"
#include "runtime/flash/frame_step.h"
#include "runtime/flash/player.h"
#include "runtime/memory/gc_sweep.h"
#include "runtime/render/plane_batch.h"
#include "runtime/render/work_queue.h"
#include "runtime/startup/mem_report.h"
#include "support/eventually.h"

namespace orv::render {
namespace {

std::atomic<int> g_give_back_starts{0};
// The saved hook is a global because the replacement is a lambda without captures, stored as a
// plain function pointer.
void (*g_start_give_back)() = nullptr;

class PixelWorkFrames : public builtins::testing::BuiltinsTest {
 protected:
  void SetUp() override {
    BuiltinsTest::SetUp();
    flash::reset_player();
    flash::install_player_hooks();
    flash::start_player({});
    flash::reset_idle_frame_count();
    flash::frame_hooks() = {};
    flash::install_pixel_work_hooks();
    // The spare vectors earlier tests in this process kept are freed, so that the counts below
    // are this test's own.
    give_back_main();
    // Counted, and still the real thread.
    g_give_back_starts.store(0);
    // The real hook must be saved after install_pixel_work_hooks has set it and before the
    // counting one replaces it, or the wrapper would call nothing or itself.
    g_start_give_back = flash::frame_hooks().start_give_back;
    flash::frame_hooks().start_give_back = [] {
      g_give_back_starts.fetch_add(1);
      g_start_give_back();
    };
  }
  void TearDown() override {
    flash::frame_hooks() = {};
    memory::finish_sweep(true);
    flash::reset_player();
    BuiltinsTest::TearDown();
  }
};

TEST_F(PixelWorkFrames, SixtyIdleFramesStartTheGiveBackOnceAndPendingJobsResetTheCount) {
  add_pending_bytes(4 * 1000);
  keep_spare_buffer(PixelVector(1000));
  // 59 idle frames are one short of the limit. The 60th starts the give-back, and the 61st must
  // not start it again.
  for (int i = 0; i < 59; ++i) flash::run_frame();
  EXPECT_EQ(g_give_back_starts.load(), 0);
  EXPECT_EQ(spare_buffer_pixels(), 1000u);
  flash::run_frame();
  flash::run_frame();
  EXPECT_EQ(g_give_back_starts.load(), 1);
  // The buffers are freed on another thread, so the figure is polled.
  EXPECT_TRUE(test::eventually([] { return spare_buffer_pixels() == 0; }));

  // A job without a body stays pending, so this frame is not idle and the count falls to 0. The
  // body is set afterwards, since waiting needs a job that can finish.
  JobRef job = new_work_job(false);
  flash::run_frame();
  EXPECT_EQ(flash::idle_frame_count(), 0u);
  set_job_body(job, [] {});
  wait_job(*job);
  EXPECT_EQ(g_give_back_starts.load(), 1);
}

TEST_F(PixelWorkFrames, TheFrameStepSubmitsTheOpenBatches) {
  PlaneBuffer plane(PixelVector(16));
  queue_batch_op(plane, 4, 4, {}, 16, true,
                 [](const BandView& b, std::span<const PlaneView>) { b.pixels[0] = 3; });
  ASSERT_TRUE(has_open_batches());
  flash::run_frame();
  EXPECT_FALSE(has_open_batches());
  // The batch may still be running after run_frame returns; plane.v is read only once its writers
  // are done.
  wait_plane_writers(plane);
  EXPECT_EQ(plane.v[0], 3u);
}

TEST(PixelWorkMemoryFigures, SparePlanesAndScratchAreTheStoresCapacities) {
  give_back_main();
  startup::install_render_cache_figures();
  add_pending_bytes(4 * 300);
  keep_spare_buffer(PixelVector(300));
  PixelVector scratch;
  scratch.reserve(500);
  recycle_pixel_buffer(scratch);
  // Figures are in bytes at 4 per pixel: 300 spare pixels make 1200, and the empty scratch vector
  // counts by its capacity, 500 * 4 = 2000.
  const startup::CacheFigures c = startup::mem_report_hooks().cache_figures();
  EXPECT_EQ(c.spare_plane_bytes, 1200u);
  EXPECT_EQ(c.scratch_bytes, 2000u);
  give_back_main();
  const startup::CacheFigures after = startup::render_cache_figures();
  EXPECT_EQ(after.spare_plane_bytes, 0u);
  EXPECT_EQ(after.scratch_bytes, 0u);
  startup::mem_report_hooks().cache_figures = nullptr;
}

}  // namespace
}  // namespace orv::render
