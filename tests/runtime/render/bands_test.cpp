#include "runtime/render/bands.h"
#include "runtime/render/rect_bands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace orv::render {
namespace {

// Every pixel of the clip is raised by one and every band's rows are noted, so a row drawn
// twice or not at all shows in both.
struct BandRecord {
  std::mutex lock;
  std::vector<int> row_visits;
  std::set<std::thread::id> threads;
  std::multiset<std::thread::id> context_threads;
  std::atomic<int> contexts{0};
};

std::vector<std::uint32_t> banded_plane(std::uint64_t threads, BandRecord& record) {
  // A 37 x 50 buffer whose first pixel is at (5, 10); the rectangle reaches past its left edge.
  constexpr std::int32_t kStride = 37;
  constexpr std::int32_t kRows = 50;
  std::vector<std::uint32_t> plane(static_cast<std::size_t>(kStride) * kRows, 0);
  record.row_visits.assign(kRows, 0);
  run_bands(
      plane.data(), plane.size(), kStride, 5, 10, 0, 12, 30, 58, threads,
      [&] {
        ++record.contexts;
        {
          std::lock_guard guard(record.lock);
          record.context_threads.insert(std::this_thread::get_id());
        }
        return make_identity_context(1.0, false);
      },
      [&](RenderContext&, const TargetView& band) {
        {
          std::lock_guard guard(record.lock);
          record.threads.insert(std::this_thread::get_id());
          for (std::int32_t y = band.origin_y; y < band.origin_y + static_cast<std::int32_t>(band.length / kStride); ++y) {
            ++record.row_visits[y - 10];
          }
        }
        EXPECT_EQ(band.clip_x0, 5);
        EXPECT_EQ(band.clip_x1, 30);
        for (std::int32_t y = band.clip_y0; y < band.clip_y1; ++y) {
          for (std::int32_t x = band.clip_x0; x < band.clip_x1; ++x) *band.at(x, y) += 1 + x + 100 * y;
        }
      });
  return plane;
}

TEST(RunBands, EveryRowOnceWhateverTheThreadCount) {
  BandRecord reference;
  const std::vector<std::uint32_t> want = banded_plane(1, reference);
  EXPECT_EQ(reference.contexts, 1);
  for (std::int32_t y = 10; y < 60; ++y) {
    for (std::int32_t x = 5; x < 42; ++x) {
      const bool inside = x < 30 && y >= 12 && y < 58;
      ASSERT_EQ(want[(y - 10) * 37 + (x - 5)], inside ? static_cast<std::uint32_t>(1 + x + 100 * y) : 0u) << x << "," << y;
    }
  }
  for (std::uint64_t threads : {std::uint64_t{2}, std::uint64_t{3}, std::uint64_t{8}, render_thread_count()}) {
    BandRecord record;
    EXPECT_EQ(banded_plane(threads, record), want) << threads;
    for (int y = 0; y < 50; ++y) EXPECT_EQ(record.row_visits[y], y >= 2 && y < 48 ? 1 : 0) << threads << " row " << y;
    // One context per participating thread: the caller and the workers that joined in time.
    EXPECT_GE(record.contexts, 1) << threads;
    EXPECT_LE(record.contexts, static_cast<int>(threads)) << threads;
    EXPECT_EQ(std::set(record.context_threads.begin(), record.context_threads.end()).size(),
              record.context_threads.size())
        << threads;
    for (const std::thread::id& t : record.threads) EXPECT_EQ(record.context_threads.count(t), 1u) << threads;
    EXPECT_EQ(record.context_threads.count(std::this_thread::get_id()), 1u) << threads;
    EXPECT_LE(record.threads.size(), threads);
  }
}

// A draw on one thread keeps the work its band starts on that thread too: a 512 x 256 row
// operation, which on its own spreads over the pool, runs every row on the caller here, and
// the thread is again outside any pixel job afterwards.
TEST(RunBands, OneThreadDrawKeepsItsInnerRowWorkOnTheCaller) {
  constexpr std::int32_t kW = 512, kH = 256;
  std::vector<std::uint32_t> plane(static_cast<std::size_t>(kW) * kH, 0);
  ASSERT_GT(plan_rect_bands(kW, kH, false).bands, 1);
  std::mutex lock;
  std::set<std::thread::id> row_threads;
  int rows = 0;
  bool inside_band = false;
  run_bands(
      plane.data(), plane.size(), kW, 0, 0, 0, 0, kW, 1, 1, [] { return make_identity_context(1.0, false); },
      [&](RenderContext&, const TargetView&) {
        inside_band = inside_pixel_job();
        TargetView whole;
        whole.pixels = plane.data();
        whole.length = plane.size();
        whole.stride = kW;
        whole.clip_x1 = kW;
        whole.clip_y1 = kH;
        par_for_rect_bands(0, 0, kW, kH, whole, [&](std::int32_t, std::uint32_t* row, std::int32_t count) {
          std::lock_guard guard(lock);
          row_threads.insert(std::this_thread::get_id());
          ++rows;
          row[count - 1] = 1;
        });
      });
  EXPECT_TRUE(inside_band);
  EXPECT_FALSE(inside_pixel_job());
  EXPECT_EQ(rows, kH);
  EXPECT_EQ(row_threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

// The work before the bands: every item once, then the finish once, on the thread that ended
// the last item, and before any band starts on any thread.
TEST(RunBands, PreludeItemsOnceAndFinishBeforeEveryBand) {
  for (std::uint64_t threads : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{8}}) {
    for (std::uint64_t count : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{5}, std::uint64_t{40}}) {
      std::vector<std::atomic<int>> runs(count);
      std::atomic<int> finishes{0};
      std::atomic<bool> all_items_seen_by_finish{false};
      std::atomic<int> bands{0};
      std::atomic<int> early_bands{0};
      const auto item = [&](std::uint64_t i) { runs[i].fetch_add(1); };
      const auto finish = [&] {
        bool all = true;
        for (const std::atomic<int>& r : runs) all = all && r.load() == 1;
        all_items_seen_by_finish = all;
        finishes.fetch_add(1);
      };
      const BandPrelude prelude{count, item, finish};
      std::vector<std::uint32_t> plane(64 * 200, 0);
      run_bands(
          plane.data(), plane.size(), 64, 0, 0, 0, 0, 64, 200, threads, [] { return make_identity_context(1.0, false); },
          [&](RenderContext&, const TargetView&) {
            if (finishes.load() != 1) early_bands.fetch_add(1);
            bands.fetch_add(1);
          },
          &prelude);
      for (std::uint64_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << threads << " " << count << " " << i;
      EXPECT_EQ(finishes.load(), 1) << threads << " " << count;
      EXPECT_TRUE(all_items_seen_by_finish.load()) << threads << " " << count;
      EXPECT_EQ(early_bands.load(), 0) << threads << " " << count;
      EXPECT_GE(bands.load(), 2) << threads << " " << count;
    }
  }
}

// The cut of a draw into bands, worked out by hand from the rule: 2 per thread, or with the fine
// share up to 4 per thread of 16 rows or more; equal bands, the last one shorter.
TEST(RunBands, BandCountsFollowTheShare) {
  struct Case {
    std::int32_t rows;
    std::uint64_t threads;
    BandShare share;
    int bands;
    std::int32_t first_rows;
  };
  const Case cases[] = {
      {1024, 1, BandShare::fine, 2, 512},  {1024, 1, BandShare::coarse, 2, 512},
      {1024, 8, BandShare::fine, 32, 32},  {1024, 8, BandShare::coarse, 16, 64},
      {612, 8, BandShare::fine, 31, 20},   {612, 8, BandShare::coarse, 16, 39},
      {400, 8, BandShare::fine, 25, 16},   {400, 8, BandShare::coarse, 16, 25},
      {200, 8, BandShare::fine, 16, 13},   {5, 8, BandShare::coarse, 5, 1},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> plane(static_cast<std::size_t>(4) * static_cast<std::size_t>(c.rows), 0);
    std::mutex lock;
    std::vector<std::int32_t> heights;
    run_bands(
        plane.data(), plane.size(), 4, 0, 0, 0, 0, 4, c.rows, c.threads, [] { return make_identity_context(1.0, false); },
        [&](RenderContext&, const TargetView& band) {
          std::lock_guard guard(lock);
          heights.push_back(band.clip_y1 - band.clip_y0);
        },
        nullptr, c.share);
    EXPECT_EQ(static_cast<int>(heights.size()), c.bands) << c.rows << " rows, " << c.threads << " threads";
    EXPECT_EQ(*std::max_element(heights.begin(), heights.end()), c.first_rows) << c.rows << " rows";
  }
}

// A prelude's split places the band edges once the prelude is done; edges that do not rise from
// the first row to the last give the even split back (16 bands of 10 rows over 160 rows).
TEST(RunBands, APreludesSplitPlacesTheBandEdgesOrTheEvenSplitStays) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> moved;  // edges 1 .. 15 as the split sets them; empty: left alone
    std::vector<std::int32_t> want;   // the band tops, then the last band's end
  };
  std::vector<std::int32_t> even;
  for (std::int32_t y = 0; y <= 160; y += 10) even.push_back(y);
  std::vector<std::int64_t> uneven;
  std::vector<std::int32_t> uneven_want{0};
  for (std::int64_t b = 1; b < 16; ++b) {
    uneven.push_back(b * b / 2 + b);
    uneven_want.push_back(static_cast<std::int32_t>(b * b / 2 + b));
  }
  uneven_want.push_back(160);
  std::vector<std::int64_t> flat = uneven;
  flat[7] = flat[6];  // two edges on one row
  std::vector<std::int64_t> falling = uneven;
  falling[14] = 170;  // past the last row
  const Case cases[] = {
      {"left alone", {}, even},
      {"moved", uneven, uneven_want},
      {"an empty band", flat, even},
      {"past the end", falling, even},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::int64_t seen_top = -1, seen_bottom = -1, seen_count = -1;
    std::atomic<int> finishes{0};
    std::atomic<bool> split_before_finish{false};
    const auto item = [](std::uint64_t) {};
    const auto finish = [&] { finishes.fetch_add(1); };
    const auto move = [&](std::int64_t top, std::int64_t bottom, std::int64_t, std::int64_t, std::int64_t* edges,
                          std::int64_t count) {
      if (finishes.load() != 1) split_before_finish = true;
      seen_top = top, seen_bottom = bottom, seen_count = count;
      for (std::size_t b = 0; b < c.moved.size(); ++b) edges[b + 1] = c.moved[b];
    };
    const BandSplit split = move;
    const BandPrelude prelude{20, item, finish, &split};
    std::vector<std::uint32_t> plane(std::size_t{4} * 160, 0);
    std::mutex lock;
    std::vector<std::int32_t> tops;
    std::vector<int> row_visits(160, 0);
    run_bands(
        plane.data(), plane.size(), 4, 0, 0, 0, 0, 4, 160, 8, [] { return make_identity_context(1.0, false); },
        [&](RenderContext&, const TargetView& band) {
          std::lock_guard guard(lock);
          tops.push_back(band.clip_y0);
          for (std::int32_t y = band.clip_y0; y < band.clip_y1; ++y) ++row_visits[static_cast<std::size_t>(y)];
        },
        &prelude, BandShare::coarse);
    EXPECT_FALSE(split_before_finish.load());
    EXPECT_EQ(seen_top, 0);
    EXPECT_EQ(seen_bottom, 160);
    EXPECT_EQ(seen_count, 16);
    std::sort(tops.begin(), tops.end());
    tops.push_back(160);
    EXPECT_EQ(tops, c.want);
    EXPECT_EQ(std::count(row_visits.begin(), row_visits.end(), 1), 160);
  }
}

TEST(RunBands, EmptyRectanglesDrawNothing) {
  std::vector<std::uint32_t> plane(100, 0);
  int calls = 0;
  for (const auto& [x0, y0, x1, y1] : {std::array{0, 0, 0, 10}, {0, 5, 10, 5}, {10, 0, 5, 10}}) {
    run_bands(
        plane.data(), plane.size(), 10, 0, 0, x0, y0, x1, y1, 4, [&] { return make_identity_context(1.0, false); },
        [&](RenderContext&, const TargetView&) { ++calls; });
  }
  EXPECT_EQ(calls, 0);
}

TEST(RunBandsDeathTest, ZeroStrideStops) {
  std::vector<std::uint32_t> plane(100, 0);
  EXPECT_DEATH(run_bands(
                   plane.data(), plane.size(), 0, 0, 0, 0, 0, 10, 10, 2,
                   [] { return make_identity_context(1.0, false); }, [](RenderContext&, const TargetView&) {}),
               "chunk size must be non-zero");
}

TEST(ContextMakers, StartFromTheEmptyState) {
  const RenderContext stage = make_stage_context(2.0, 3.0);
  EXPECT_EQ(stage.base_matrix, (Matrix{2.0, 0, 0, 3.0, 0, 0}));
  EXPECT_EQ(stage.pixel_scale, 2.0);
  EXPECT_EQ(stage.mask_mode, 0);
  EXPECT_EQ(stage.walk.drawing, 1);
  EXPECT_EQ(stage.walk.snapshot_taken, 1);
  EXPECT_EQ(make_stage_context(2.0, std::nan("")).pixel_scale, 2.0);
  const RenderContext matrix = make_matrix_context({1, 2, 3, 4, 5, 6}, 0.5, true);
  EXPECT_EQ(matrix.base_matrix, (Matrix{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(matrix.high_quality, 1);
  EXPECT_EQ(matrix.interpolate, 0);
  EXPECT_EQ(make_identity_context(0.5, false).base_matrix, Matrix{});
}

}  // namespace
}  // namespace orv::render
