/*
 * Checks how a stage is fitted into a requested picture and how the state used while drawing it is
 * set. Hand-worked sizes and margins come first; fit_stage_picture is then run with drawer
 * callbacks, which return known pixels, and PatternStage also records the scale and size it was
 * asked for. The remaining tests cover the band walk's state, set from a plan, and the output
 * settings. Those settings are shared and outlast a test, so the tests that write them end by
 * putting plain values back.
 */
#include "runtime/render/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "runtime/render/output_scale.h"
#include "support/picture_compare.h"
#include "support/temp_dir.h"

namespace orv::render {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The scale is the smaller of w / sw and h / sh, and want lists width, height, left and top
// margin. For 1000 x 698 it is 698 / 700, which gives 997 columns and a margin of 3 / 2, cut to 1.
// A result one pixel short of the request is stretched to fill it, and requests of zero or below
// come back as they are.
TEST(FitStage, SizesAndMarginsByHand) {
  const struct {
    std::int32_t w, h;
    double sw, sh;
    StageFit want;
  } rows[] = {
      {1000, 700, 1000, 700, {1000, 700, 0, 0}},  // exact aspect
      {500, 350, 1000, 700, {500, 350, 0, 0}},
      {1001, 700, 1000, 700, {1001, 700, 0, 0}},  // one pixel off on either axis fills the request
      {1000, 701, 1000, 700, {1000, 701, 0, 0}},
      {999, 700, 1000, 700, {999, 700, 0, 0}},    // s = 0.999: 999 x 699, one short in height
      {1002, 700, 1000, 700, {1000, 700, 1, 0}},  // two off: letterboxed and centred
      {1003, 700, 1000, 700, {1000, 700, 1, 0}},  // odd margins halve down
      {1000, 703, 1000, 700, {1000, 700, 0, 1}},
      {1000, 698, 1000, 700, {997, 698, 1, 0}},   // s = 698 / 700: 997.14 wide
      {10, 100, 0.4, 100, {1, 100, 4, 0}},        // a stage side rounding to 0 still makes 1 pixel
      {0, 0, 1000, 700, {0, 0, 0, 0}},
      {-5, -5, 1000, 700, {-5, -5, 0, 0}},
      {100, 0, 1000, 0, {100, 0, 0, 0}},          // h / sh = 0 / 0: the width's quotient is taken
  };
  for (const auto& r : rows) {
    EXPECT_EQ(fit_stage(r.w, r.h, r.sw, r.sh), r.want) << r.w << "x" << r.h << " of " << r.sw << "x" << r.sh;
  }
}

// A stage drawn as a distinct word per pixel, recording how it was asked.
struct PatternStage {
  struct Call {
    double sx, sy;
    std::int32_t w, h;
  };
  std::vector<Call> calls;
  // x goes into the bits above y, so pixels are distinct only while y stays below 256; a larger y
  // would run into x.
  static std::uint32_t at(std::int32_t x, std::int32_t y) {
    return 0xFF000000u | static_cast<std::uint32_t>(x) << 8 | static_cast<std::uint32_t>(y);
  }
  // The lambda keeps a pointer to this object, so the PatternStage must outlive the drawer.
  StageDrawer drawer() {
    return [this](double sx, double sy, std::int32_t w, std::int32_t h) {
      calls.push_back({sx, sy, w, h});
      Picture p(static_cast<std::size_t>(w) * h);
      for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) p[static_cast<std::size_t>(y) * w + x] = at(x, y);
      }
      return p;
    };
  }
};

TEST(FitStagePicture, BlackLetterboxAroundARedStage) {
  test::TempDir dir;
  const StageDrawer red = [](double, double, std::int32_t w, std::int32_t h) {
    return Picture(static_cast<std::size_t>(w) * h, 0xFFFF0000u);
  };
  // 20 x 10 into 25 x 10: 20 x 10 at column 2, margins of 2 and 3.
  const Picture got = fit_stage_picture(25, 10, 20, 10, OutputMode::native, red);
  // The margins are opaque black, not clear: alpha is 255 outside the stage too.
  std::vector<std::uint32_t> want(250, 0xFF000000u);
  for (int y = 0; y < 10; ++y) {
    for (int x = 2; x < 22; ++x) want[y * 25 + x] = 0xFFFF0000u;
  }
  EXPECT_TRUE(test::pictures_match(got, want, 25, 10, dir.path()));
}

// The stage is drawn once, straight at the fitted size. The scale 0.5 is exact in binary, so it
// can be compared without tolerance.
TEST(FitStagePicture, NativeModeDrawsAtTheFittedScale) {
  PatternStage stage;
  const Picture got = fit_stage_picture(500, 350, 1000, 700, OutputMode::native, stage.drawer());
  ASSERT_EQ(stage.calls.size(), 1u);
  EXPECT_EQ(stage.calls[0].sx, 0.5);
  EXPECT_EQ(stage.calls[0].sy, 0.5);
  EXPECT_EQ(stage.calls[0].w, 500);
  EXPECT_EQ(stage.calls[0].h, 350);
  EXPECT_EQ(got.size(), 500u * 350u);
}

// Exact mode draws the stage once at scale 1 and then repeats its pixels. Six columns from four
// take x * 2 / 3, cut down: 0, 0, 1, 2, 2, 3. The stage 0.4 wide is drawn one pixel wide; at scale
// 2 it fits 0.8, rounded to 1, one short of the request, so it fills both columns.
TEST(FitStagePicture, ExactModeEnlargesByNearestNeighbour) {
  test::TempDir dir;
  const struct {
    const char* name;
    std::int32_t w, h;
    double sw, sh;
    std::int32_t drawn_w, drawn_h;  // the stage is drawn at its own size
    std::int32_t (*source_x)(std::int32_t);
    std::int32_t (*source_y)(std::int32_t);
  } rows[] = {
      {"at the stage size, unchanged", 4, 3, 4, 3, 4, 3, [](std::int32_t x) { return x; },
       [](std::int32_t y) { return y; }},
      {"twice the size, 2 x 2 blocks", 8, 6, 4, 3, 4, 3, [](std::int32_t x) { return x / 2; },
       [](std::int32_t y) { return y / 2; }},
      {"a stage 0.4 wide, one pixel wide", 2, 6, 0.4, 3, 1, 3, [](std::int32_t) { return 0; },
       [](std::int32_t y) { return y / 2; }},
      {"three halves, column x * 2 / 3", 6, 3, 4, 2, 4, 2, [](std::int32_t x) { return x * 2 / 3; },
       [](std::int32_t y) { return y * 2 / 3; }},
  };
  for (const auto& r : rows) {
    PatternStage stage;
    const Picture got = fit_stage_picture(r.w, r.h, r.sw, r.sh, OutputMode::exact, stage.drawer());
    std::vector<std::uint32_t> want;
    for (std::int32_t y = 0; y < r.h; ++y) {
      for (std::int32_t x = 0; x < r.w; ++x) want.push_back(PatternStage::at(r.source_x(x), r.source_y(y)));
    }
    EXPECT_TRUE(test::pictures_match(got, want, static_cast<std::uint32_t>(r.w), static_cast<std::uint32_t>(r.h),
                                     dir.path()))
        << r.name;
    ASSERT_EQ(stage.calls.size(), 1u) << r.name;
    EXPECT_EQ(stage.calls[0].sx, 1.0) << r.name;
    EXPECT_EQ(stage.calls[0].sy, 1.0) << r.name;
    EXPECT_EQ(stage.calls[0].w, r.drawn_w) << r.name;
    EXPECT_EQ(stage.calls[0].h, r.drawn_h) << r.name;
  }
}

// With nothing to fill, the picture is empty and the drawer must not be called at all.
TEST(FitStagePicture, RequestSidesOfZeroOrBelowGiveNothing) {
  for (const auto& [w, h] : {std::pair{0, 0}, {-5, -5}, {0, 100}, {100, -5}}) {
    for (OutputMode mode : {OutputMode::native, OutputMode::exact}) {
      PatternStage stage;
      EXPECT_TRUE(fit_stage_picture(w, h, 1000, 700, mode, stage.drawer()).empty()) << w << "x" << h;
      EXPECT_TRUE(stage.calls.empty());
    }
  }
  PatternStage stage;
  // A NaN stage width must still give a picture of the requested size; its pixels are not checked.
  EXPECT_TRUE(fit_stage_picture(100, 100, kNaN, 700, OutputMode::native, stage.drawer()).size() == 100u * 100u);
}

TEST(BandWalkState, SetFromThePlanAlone) {
  RenderContext context = make_stage_context(1, 1);
  // Puts in values a fresh context does not have, so a field that set_band_walk_state leaves alone
  // shows up as stale.
  const auto dirty = [&] {
    context.walk.draw_path = {1, 2};
    context.walk.resume_path = {3};
    context.walk.snapshot_path = {4};
    context.walk.drawing = 0;
    context.walk.snapshot_taken = 0;
    context.walk.snapshot_stride = 9;
  };
  // An empty plan leaves the state of a fresh context.
  dirty();
  StillPlan empty;
  set_band_walk_state(empty, 100, context, true);
  EXPECT_TRUE(context.walk.draw_path.empty() && context.walk.resume_path.empty() && context.walk.snapshot_path.empty());
  EXPECT_EQ(context.walk.drawing, 1);
  EXPECT_EQ(context.walk.snapshot_taken, 1);
  EXPECT_EQ(context.walk.snapshot_pixels, nullptr);
  EXPECT_EQ(context.walk.snapshot_stride, 0);

  const std::vector<std::int32_t> reused_path = {0, 3};
  const std::vector<std::int32_t> planned_path = {0, 5, 1};
  std::vector<std::uint32_t> image(100);
  // The plan holds the addresses of the two paths and the image, so they must stay alive while it
  // is used.
  StillPlan plan;
  plan.reused = StillSnapshotRef{&reused_path, nullptr};
  plan.planned = StillSnapshotRef{&planned_path, image.data()};
  // With allow_skip the walk gets the reused path to resume at and starts with drawing 0. Without
  // it both are dropped together: the path is empty and drawing is 1.
  for (bool allow_skip : {true, false}) {
    dirty();
    set_band_walk_state(plan, 10, context, allow_skip);
    EXPECT_TRUE(context.walk.draw_path.empty());
    EXPECT_EQ(context.walk.resume_path, allow_skip ? reused_path : std::vector<std::int32_t>{});
    EXPECT_EQ(context.walk.drawing, allow_skip ? 0 : 1);
    // The planned snapshot is set up whatever allow_skip says.
    EXPECT_EQ(context.walk.snapshot_path, planned_path);
    EXPECT_EQ(context.walk.snapshot_taken, 0);
    EXPECT_EQ(context.walk.snapshot_pixels, image.data());
    // The stride is the width passed in, 10; the empty plan above got 100 and still left it at 0.
    EXPECT_EQ(context.walk.snapshot_stride, 10);
  }
}

// The fit is the smaller of w / sw and h / sh. The rows must run in this order: the last two store
// nothing and expect the value left by the fourth, while the third sets 1 in between, so the
// fourth has to store its own.
TEST(OutputFit, StoresOnlyAFiniteFitAboveZero) {
  const struct {
    std::uint32_t w, h;
    double sw, sh;
    double want;  // the fit factor afterwards
  } rows[] = {
      {1920, 1200, 1088, 612, 1920.0 / 1088},
      {1920, 1080, 0, 612, 1080.0 / 612},  // the infinite width quotient loses the minimum
      {1000, 1000, 1000, 1000, 1.0},
      {0, 1080, 0, 612, 1080.0 / 612},     // the NaN width quotient gives the height's
      {1920, 1080, 0, 0, 1080.0 / 612},    // a 0 x 0 stage keeps the earlier value
      {0, 0, 1088, 612, 1080.0 / 612},     // so does a 0 x 0 output
  };
  for (const auto& r : rows) {
    set_output_fit(r.w, r.h, r.sw, r.sh);
    EXPECT_EQ(output_settings().screen_scale, r.want) << r.w << "x" << r.h << " on " << r.sw << "x" << r.sh;
  }
  // A fit of 1 for the tests after this one: the backings take the larger of it and the scale.
  set_output_fit(1, 1, 1, 1);
}

// true selects exact mode and false native. The second call also leaves native mode at scale 1 for
// later tests.
TEST(OutputScale, ModeAndScaleStoredTogether) {
  set_output_scale(true, 2.0);
  EXPECT_EQ(output_settings().mode, OutputMode::exact);
  EXPECT_EQ(output_settings().scale, 2.0);
  set_output_scale(false, 1.0);
  EXPECT_EQ(output_settings().mode, OutputMode::native);
  EXPECT_EQ(output_settings().scale, 1.0);
}

}  // namespace
}  // namespace orv::render
