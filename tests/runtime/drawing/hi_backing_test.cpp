// The high-resolution copy: which bitmaps get one (scale, stage, pixel limit, budget, worked by
// hand from the rules), the single-colour shortcut, the counters, and the refresh from the
// logical pixels: nearest indices worked by hand, Lanczos against the renderer's own row
// routine fed straight, and the queued forms against the same pictures made at once.

#include "runtime/drawing/hi_backing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runtime/drawing/bitmap_store.h"
#include "runtime/files/settings.h"
#include "runtime/files/start_settings.h"
#include "runtime/flash/asset_library.h"
#include "runtime/flash/swf_tags.h"
#include "runtime/render/lanczos.h"
#include "runtime/render/output_scale.h"
#include "runtime/render/plane_batch.h"
#include "runtime/render/plane_batch_ops.h"
#include "runtime/render/work_queue.h"
#include "support/swf_writer.h"

namespace orv::drawing {
namespace {

// An 800 x 600 stage, loaded once per process.
void load_stage() {
  if (flash::asset_library_loaded() && flash::asset_library().stage_width == 800) return;
  test::SwfWriter w;  // 800 x 600 unless told
  w.tag(1, {});       // ShowFrame
  (void)flash::testing::load_library(w);
}

std::unique_ptr<BitmapStore> store(std::uint32_t w, std::uint32_t h, std::uint32_t colour = 0xFF336699u) {
  auto s = std::make_unique<BitmapStore>();
  init_bitmap_data(*s, w, h, true, colour);
  return s;
}

class HiBackingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    load_stage();
    render::set_output_scale(false, 1.0);
    // No fit above the scales the tests set: an earlier test may have left a larger one.
    render::set_output_fit(800, 600);
    files::settings().lanczos.store(true);
  }
  void TearDown() override {
    render::set_output_scale(false, 1.0);
    files::testing::restore_start_settings();
  }
};

TEST_F(HiBackingTest, CopySizesFollowTheScaleTheStageAndThePixelLimit) {
  const struct Case {
    double scale;
    std::uint32_t w, h;
    bool made;
    std::uint32_t hw, hh;
  } cases[] = {
      {1.05, 100, 100, false, 0, 0},   // below the 1.1 floor
      {2.0, 100, 100, true, 200, 200},
      {6.0, 100, 100, true, 400, 400},  // capped at 4
      {4.0, 200, 8000, false, 0, 0},    // 800 x 32000 is over 0x1000000 pixels
      {2.0, 1000, 700, false, 0, 0},    // larger than the stage both ways
      {1.1, 1000, 500, true, 1100, 550},
      {2.0, 0, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    render::set_output_scale(false, c.scale);
    auto s = store(c.w, c.h);
    EXPECT_EQ(make_hi_backing(*s), c.made) << c.scale << " " << c.w << "x" << c.h;
    if (!c.made) {
      EXPECT_EQ(s->hi, nullptr);
      continue;
    }
    ASSERT_NE(s->hi, nullptr);
    EXPECT_EQ(s->hi->width, c.hw);
    EXPECT_EQ(s->hi->height, c.hh);
    EXPECT_DOUBLE_EQ(s->hi->scale_x, double(c.hw) / c.w);
    EXPECT_EQ(s->hi->plane.v.size(), std::uint64_t{c.hw} * c.hh);
  }
}

TEST_F(HiBackingTest, TheWindowFitScaleCountsWhenItIsLarger) {
  render::set_output_scale(false, 1.0);
  render::set_output_fit(1600, 1200, 800, 600);  // fit 2
  auto s = store(10, 10);
  EXPECT_TRUE(make_hi_backing(*s));
  EXPECT_EQ(s->hi->width, 20u);
  render::set_output_fit(800, 600, 800, 600);
}

TEST_F(HiBackingTest, AFreshSingleColourBitmapGivesItsColourAndTheCountersFollow) {
  render::set_output_scale(false, 2.0);
  const std::uint64_t held = hi_bytes_held(), count = hi_count();
  const startup::HiCopyCounts made = hi_copy_counters();
  const std::uint64_t bitmap_held = bitmap_bytes_held();
  {
    auto s = store(30, 20, 0x80FF0000u);  // premultiplied 0x80800000
    ASSERT_TRUE(make_hi_backing(*s));
    render::wait_plane_writers(s->hi->plane);
    for (const std::uint32_t p : s->hi->plane.v) ASSERT_EQ(p, 0x80800000u);
    EXPECT_EQ(hi_bytes_held(), held + 4 * 60 * 40);
    EXPECT_EQ(hi_count(), count + 1);
    EXPECT_EQ(hi_copy_counters().copies, made.copies + 1);
    EXPECT_EQ(hi_copy_counters().bytes, made.bytes + 4 * 60 * 40);
    EXPECT_EQ(bitmap_bytes_held(), bitmap_held + 4 * (30 * 20 + 60 * 40));
    EXPECT_TRUE(make_hi_backing(*s));  // already there: nothing new
    EXPECT_EQ(hi_count(), count + 1);
  }
  EXPECT_EQ(hi_bytes_held(), held);
  EXPECT_EQ(hi_count(), count);
  EXPECT_EQ(bitmap_bytes_held(), bitmap_held);
  EXPECT_EQ(hi_copy_counters().copies, made.copies + 1);  // made during the run, not live
}

TEST_F(HiBackingTest, HooksReachTheCollectorAndTheScreenshotCounter) {
  install_hi_backing_hooks();
  EXPECT_EQ(memory::collect_hooks().pixel_bytes_held, &hi_bytes_held);
  EXPECT_EQ(memory::collect_hooks().take_made_sizes, &take_hi_made_list);
  EXPECT_EQ(startup::hi_copy_counts().copies, hi_copy_counters().copies);
  memory::collect_hooks() = {};
}

// Each switch is read once per process, so each row runs in a fresh child.
class HiBackingSwitchTest : public HiBackingTest {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HiBackingTest::SetUp();
  }
};

TEST_F(HiBackingSwitchTest, BackingScaleSwitchWinsUnlessTheModeIsExact) {
  EXPECT_EXIT(
      {
        ::setenv("SWDM_BACKING_SCALE", "3", 1);
        render::set_output_scale(false, 1.0);
        auto s = store(100, 100);
        const bool ok = make_hi_backing(*s) && s->hi->width == 300 && s->hi->height == 300;
        render::set_output_scale(true, 2.0);
        auto e = store(100, 100);
        std::exit(ok && !make_hi_backing(*e) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(HiBackingSwitchTest, OverTheBudgetTheSecondCopyIsRefusedWithALine) {
  EXPECT_EXIT(
      {
        ::setenv("SWDM_HI_BUDGET_MB", "1", 1);
        ::setenv("SWDM_TRACE_HI", "1", 1);
        render::set_output_scale(false, 2.0);
        auto a = store(200, 200);  // 640000 bytes each against 1048576
        auto b = store(200, 200);
        std::exit(make_hi_backing(*a) && !make_hi_backing(*b) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "\\[hi\\] no copy for 200x200: over the budget \\(0 MiB in use\\)");
}

TEST_F(HiBackingSwitchTest, TracedCopiesAreListedBySizeForTheCollector) {
  EXPECT_EXIT(
      {
        ::setenv("SWDM_TRACE_HI", "1", 1);
        render::set_output_scale(false, 2.0);
        auto a = store(100, 100);
        auto b = store(100, 100);
        auto c = store(30, 20);
        const bool made = make_hi_backing(*a) && make_hi_backing(*b) && make_hi_backing(*c);
        const std::vector<memory::MadeSize> list = take_hi_made_list();
        const bool listed = list.size() == 2 && list[0].width == 100 && list[0].height == 100 &&
                            list[0].count == 2 && list[1].width == 30 && list[1].count == 1;
        std::exit(made && listed && take_hi_made_list().empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A copy at any scale, made by hand so that scales below the floor can be tried.
void give_copy(BitmapStore& s, std::uint32_t hw, std::uint32_t hh) {
  auto hi = std::make_unique<HiBacking>();
  hi->width = hw;
  hi->height = hh;
  hi->scale_x = double(hw) / s.width;
  hi->scale_y = double(hh) / s.height;
  hi->plane = render::PlaneBuffer{render::PixelVector(std::uint64_t{hw} * hh, 0)};
  adopt_hi_backing(s, std::move(hi));
}

void random_fill(BitmapStore& s, unsigned seed) {
  std::mt19937 gen(seed);
  for (std::uint32_t& p : s.plane.v) {
    const std::uint32_t a = gen() & 0xFF, r = gen() % (a + 1), g = gen() % (a + 1), b = gen() % (a + 1);
    p = a << 24 | r << 16 | g << 8 | b;
  }
}

std::vector<std::uint32_t> copy_pixels_of(BitmapStore& s) {
  render::wait_plane_writers(s.hi->plane);
  return s.hi->plane.v;
}

TEST_F(HiBackingTest, BelowTheLanczosScaleTheNearestPixelsAreTaken) {
  auto s = store(25, 25);
  random_fill(*s, 3);
  give_copy(*s, 26, 26);  // 1.04 both ways
  draw_resampled(*s, {0, 0, 25, 25});
  const std::vector<std::uint32_t> hi = copy_pixels_of(*s);
  // Copy index i reads floor((i + 0.5) / 1.04): 0 -> 0, 12 -> 12, 13 -> 12, 25 -> 24.
  const struct Pair {
    int copy, logical;
  } map[] = {{0, 0}, {12, 12}, {13, 12}, {25, 24}};
  for (const Pair& y : map) {
    for (const Pair& x : map) {
      EXPECT_EQ(hi[std::size_t(y.copy) * 26 + x.copy], s->plane.v[std::size_t(y.logical) * 25 + x.logical])
          << x.copy << "," << y.copy;
    }
  }
}

// The copy as the renderer's Lanczos routine makes it over the whole copy.
std::vector<std::uint32_t> lanczos_picture(const BitmapStore& s, std::uint32_t hw, std::uint32_t hh) {
  const render::LanczosTable cols = render::lanczos_weights(0, int(hw), double(hw) / s.width, s.width);
  const render::LanczosTable rows = render::lanczos_weights(0, int(hh), double(hh) / s.height, s.height);
  std::vector<std::uint32_t> out(std::size_t(hw) * hh);
  render::LanczosScratch scratch;
  for (std::uint32_t y = 0; y < hh; ++y) {
    std::array<const std::uint32_t*, 6> r{};
    std::array<float, 6> w{};
    for (std::size_t k = 0; k < 6; ++k) {
      r[k] = s.plane.v.data() + std::size_t(rows.indices[y * 6 + k]) * s.width;
      w[k] = rows.weights[y * 6 + k];
    }
    render::lanczos_resample(r, w, cols, scratch, out.data() + std::size_t(y) * hw, hw);
  }
  return out;
}

TEST_F(HiBackingTest, FromTheLanczosScaleOnOneAxisTheRowsAreLanczos) {
  auto s = store(20, 16);
  random_fill(*s, 5);
  give_copy(*s, 21, 16);  // 1.05 across, 1 down
  // A part first: only its mapped rectangle (3, 2, 9, 7) of the copy is written.
  draw_resampled(*s, {3, 2, 9, 7});
  const std::vector<std::uint32_t> want = lanczos_picture(*s, 21, 16);
  std::vector<std::uint32_t> part = copy_pixels_of(*s);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 21; ++x) {
      const bool inside = x >= 3 && x < 9 && y >= 2 && y < 7;  // ceil(3.15 - 0.5) = 3, ceil(9.45 - 0.5) = 9
      const std::size_t k = std::size_t(y) * 21 + x;
      EXPECT_EQ(part[k], inside ? want[k] : 0u) << x << "," << y;
    }
  }
  draw_resampled(*s, {0, 0, 20, 16});
  EXPECT_EQ(copy_pixels_of(*s), want);
  // With the setting off the same copy is point-sampled.
  files::settings().lanczos.store(false);
  draw_resampled(*s, {0, 0, 20, 16});
  const std::vector<std::uint32_t> nearest = copy_pixels_of(*s);
  EXPECT_EQ(nearest[20], s->plane.v[19]);  // floor(20.5 / 1.05) = 19
  EXPECT_EQ(nearest[5], s->plane.v[5]);    // floor(5.5 / 1.05) = 5
  EXPECT_EQ(nearest[21 + 1], s->plane.v[20 + 1]);  // copy (1, 1): floor(1.5 / 1.05) = 1, row 1 at scale 1
}

// The refresh queued behind a busy logical plane reads what its writers leave.
TEST_F(HiBackingTest, BehindABusyPlaneTheRefreshSeesItsWriters) {
  if (!render::async_pixels_enabled()) GTEST_SKIP() << "pixel work runs at once in this run";
  for (const bool lanczos : {false, true}) {
    files::settings().lanczos.store(lanczos);
    auto s = store(40, 30);
    random_fill(*s, 9);
    give_copy(*s, 80, 60);
    const render::FillOp fill{5, 20, 3, 30, 0xFF00FF00u};
    render::queue_batch_op(s->plane, 40, 30, {}, 1, true,
                           [fill](const render::BandView& band, std::span<const render::PlaneView>) {
                             render::fill_rect_rows(band, fill);
                           });
    draw_resampled(*s, {0, 0, 40, 30});
    render::submit_open_batches();
    const std::vector<std::uint32_t> queued = copy_pixels_of(*s);
    render::wait_plane_idle(s->plane);
    draw_resampled(*s, {0, 0, 40, 30});  // idle planes: at once
    EXPECT_EQ(copy_pixels_of(*s), queued) << lanczos;
  }
}

TEST_F(HiBackingTest, ARefreshOfTheWholeCopyOfABusyPlaneDetachesIt) {
  if (!render::async_pixels_enabled()) GTEST_SKIP() << "pixel work runs at once in this run";
  auto s = store(16, 16, 0xFF0000FFu);
  give_copy(*s, 32, 32);
  draw_resampled(*s, {0, 0, 16, 16});
  // A reader of the copy that has not run yet holds the old buffer.
  render::PlaneBuffer reader{render::PixelVector(32 * 32, 0)};
  const render::PlaneRef source{&s->hi->plane, 32, 32};
  render::queue_batch_op(reader, 32, 32, std::span<const render::PlaneRef>(&source, 1), 1, false,
                         [](const render::BandView& band, std::span<const render::PlaneView> v) {
                           std::copy_n(v[0].pixels + std::size_t(band.y0) * 32, band.len, band.pixels);
                         });
  const std::uint32_t* old = s->hi->plane.v.data();
  for (std::uint32_t& p : s->plane.v) p = 0xFFFF0000u;
  draw_resampled(*s, {0, 0, 16, 16});
  EXPECT_NE(s->hi->plane.v.data(), old);
  render::submit_open_batches();
  render::wait_plane_writers(reader);
  for (const std::uint32_t p : reader.v) ASSERT_EQ(p, 0xFF0000FFu);
  for (const std::uint32_t p : copy_pixels_of(*s)) ASSERT_EQ(p, 0xFFFF0000u);
}

}  // namespace
}  // namespace orv::drawing
