// The pixel work queue under concurrency: random job graphs, the background limit, what a
// waiter helps with, and random plane work checked against a sequential model. These also run
// under ThreadSanitizer; the thread counts are read once per process, so each count runs in a
// child process.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "runtime/render/plane_batch.h"
#include "runtime/render/plane_batch_ops.h"
#include "runtime/render/work_queue.h"
#include "support/child_test.h"
#include "support/eventually.h"

namespace orv::render {
namespace {

using namespace std::chrono_literals;

void expect_child_passes(const std::map<std::string, std::optional<std::string>>& env, const std::string& what) {
  const test::RunResult r = test::run_in_child(env);
  EXPECT_EQ(r.exit_code, 0) << what << "\n" << r.out << r.err;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << what << "\n" << r.out;
}

void run_at_thread_counts(std::initializer_list<const char*> counts) {
  for (const char* k : counts) expect_child_passes({{"SWDM_RENDER_THREADS", k}, {"SWDM_NO_ASYNC", std::nullopt}}, k);
}

using test::eventually;

// 10^4 jobs, urgent and background, each depending on a few recent jobs (often done already),
// sometimes on itself; bodies are set in shuffled groups so that many dependencies are made on
// jobs that have no body yet.
void run_random_graph(std::uint64_t seed) {
  constexpr int kJobs = 10000;
  struct Node {
    JobRef job;
    std::vector<int> prerequisites;
    std::atomic<int> runs{0};
    std::atomic<bool> finished{false};
  };
  auto nodes = std::make_unique<Node[]>(kJobs);
  std::atomic<int> early{0};
  std::mt19937_64 rng(seed);
  std::vector<int> unset;
  auto set_bodies = [&] {
    std::shuffle(unset.begin(), unset.end(), rng);
    for (int i : unset) {
      set_job_body(nodes[i].job, [&, i] {
        for (int p : nodes[i].prerequisites) {
          if (!nodes[p].finished.load()) early.fetch_add(1);
        }
        nodes[i].runs.fetch_add(1);
        nodes[i].finished.store(true);
      });
    }
    unset.clear();
  };
  std::size_t group = 1;
  for (int i = 0; i < kJobs; ++i) {
    Node& n = nodes[i];
    n.job = new_work_job(rng() % 2 == 0);
    const int deps = static_cast<int>(rng() % 4);
    for (int d = 0; d < deps; ++d) {
      const int back = static_cast<int>(rng() % 60);
      if (back == 0) {
        add_job_dependency(n.job, *n.job);
        continue;
      }
      if (back > i) continue;
      add_job_dependency(n.job, *nodes[i - back].job);
      n.prerequisites.push_back(i - back);
    }
    unset.push_back(i);
    if (unset.size() >= group) {
      set_bodies();
      group = 1 + rng() % 40;
    }
  }
  set_bodies();
  for (int i = 0; i < kJobs; ++i) wait_job(*nodes[i].job);
  EXPECT_EQ(early.load(), 0);
  for (int i = 0; i < kJobs; ++i) ASSERT_EQ(nodes[i].runs.load(), 1) << "job " << i;
  EXPECT_TRUE(eventually([] { return pending_jobs() == 0; }));
}

TEST(PixelWorkStress, RandomGraphRunsEveryBodyOnceAfterItsPrerequisites) {
  if (test::in_child_test()) {
    run_random_graph(1);
    return;
  }
  run_at_thread_counts({"3", "4", "16"});
}

// With n = 4 pixel threads (k = 6) one stays free for urgent work: at most 3 run background
// jobs. The first three meet, so the limit is reached; the waiter waits for an urgent job and
// never runs background work itself.
TEST(PixelWorkQueue, AtMostThreeBackgroundJobsAtOnceWithFourThreads) {
  if (!test::in_child_test()) {
    expect_child_passes({{"SWDM_RENDER_THREADS", "6"}}, "k = 6");
    return;
  }
  ASSERT_EQ(pixel_thread_count(), 4u);
  std::atomic<int> running{0}, most{0}, tickets{0};
  JobRef last = new_work_job(true);
  std::vector<JobRef> jobs;
  for (int i = 0; i < 20; ++i) jobs.push_back(new_work_job(false));
  for (const JobRef& j : jobs) add_job_dependency(last, *j);
  for (JobRef& j : jobs) {
    set_job_body(j, [&] {
      const int now = running.fetch_add(1) + 1;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      if (tickets.fetch_add(1) < 3) {
        eventually([&] { return running.load() >= 3; });
        std::this_thread::sleep_for(30ms);
      } else {
        std::this_thread::sleep_for(2ms);
      }
      running.fetch_sub(1);
    });
  }
  set_job_body(last, [] {});
  wait_job(*last);
  EXPECT_EQ(most.load(), 3);
}

// One pixel thread (k = 3), held by a gate job, so that only the waiter can run what is queued.
TEST(PixelWorkQueue, WaiterHelpsWithUrgentWorkAndWithBackgroundOnlyForBackgroundJobs) {
  if (!test::in_child_test()) {
    expect_child_passes({{"SWDM_RENDER_THREADS", "3"}}, "k = 3");
    return;
  }
  ASSERT_EQ(pixel_thread_count(), 1u);
  const auto me = std::this_thread::get_id();
  struct Gate {
    std::atomic<bool> started{false}, open{false};
  };
  auto hold_pixel_thread = [](Gate& gate) {
    JobRef job = new_work_job(true);
    set_job_body(job, [&gate] {
      gate.started.store(true);
      eventually([&] { return gate.open.load(); });
    });
    EXPECT_TRUE(eventually([&] { return gate.started.load(); }));
    return job;
  };
  auto recorded = [](std::atomic<std::thread::id>& where, Gate* opens = nullptr) {
    return [&where, opens] {
      where.store(std::this_thread::get_id());
      if (opens != nullptr) opens->open.store(true);
    };
  };

  // Waiting for an urgent job leaves the queued background job alone.
  Gate first;
  JobRef gate1 = hold_pixel_thread(first);
  std::atomic<std::thread::id> background_ran{};
  JobRef background = new_work_job(false);
  set_job_body(background, recorded(background_ran));
  JobRef urgent = new_work_job(true);
  add_job_dependency(urgent, *gate1);
  set_job_body(urgent, [] {});
  std::thread opener([&] {
    std::this_thread::sleep_for(50ms);
    first.open.store(true);
  });
  wait_job(*urgent);
  opener.join();
  EXPECT_NE(background_ran.load(), me);
  wait_job(*background);

  // Waiting for a background job runs queued urgent and background jobs; the background one
  // it runs is the one that lets the pixel thread go.
  Gate second;
  JobRef gate2 = hold_pixel_thread(second);
  std::atomic<std::thread::id> urgent_ran{}, opener_ran{};
  JobRef urgent2 = new_work_job(true);
  set_job_body(urgent2, recorded(urgent_ran));
  JobRef opens = new_work_job(false);
  set_job_body(opens, recorded(opener_ran, &second));
  JobRef target = new_work_job(false);
  add_job_dependency(target, *gate2);
  set_job_body(target, [] {});
  wait_job(*target);
  EXPECT_EQ(urgent_ran.load(), me);
  EXPECT_EQ(opener_ran.load(), me);
}

// Random plane work over four planes against the same sequence run as plain loops.
constexpr std::uint32_t kW = 256, kH = 256;

struct Model {
  std::vector<PixelVector> planes;
};

void copy_rows(const BandView& band, const PlaneView& src, std::int32_t y0, std::int32_t y1, std::int32_t x0,
               std::int32_t x1) {
  for (std::int32_t y = std::max(y0, band.y0); y < std::min(y1, band.y1); ++y) {
    const std::uint32_t* from = src.pixels + static_cast<std::uint64_t>(y) * src.w;
    std::uint32_t* to = band.row(y);
    for (std::int32_t x = x0; x < x1; ++x) to[x] = from[x];
  }
}

void run_plane_fuzz(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  const bool async = async_pixels_enabled();
  std::vector<std::unique_ptr<PlaneBuffer>> planes;
  Model model;
  for (int i = 0; i < 4; ++i) {
    planes.push_back(std::make_unique<PlaneBuffer>(PixelVector(kW * kH, 0)));
    model.planes.emplace_back(kW * kH, 0);
  }
  auto whole_model = [&](int i) { return BandView{model.planes[i].data(), kW * kH, kW, kH, 0, kH}; };
  auto whole_plane = [&](int i) { return BandView{planes[i]->v.data(), kW * kH, kW, kH, 0, kH}; };
  auto random_rect = [&](std::int32_t& y0, std::int32_t& y1, std::int32_t& x0, std::int32_t& x1) {
    y0 = static_cast<std::int32_t>(rng() % kH);
    y1 = y0 + 1 + static_cast<std::int32_t>(rng() % (kH - y0));
    x0 = static_cast<std::int32_t>(rng() % kW);
    x1 = x0 + 1 + static_cast<std::int32_t>(rng() % (kW - x0));
  };
  // Queued, or run at once after waiting as the drawing API does without asynchronous work.
  auto apply = [&](int dest, int src, std::uint64_t cost, OpBody body) {
    if (async) {
      PlaneRef sources[1] = {{planes[std::max(src, 0)].get(), kW, kH}};
      queue_batch_op(*planes[dest], kW, kH, std::span<const PlaneRef>(sources, src >= 0 ? 1 : 0), cost,
                     rng() % 2 == 0, std::move(body));
      return;
    }
    if (src >= 0) wait_plane_writers(*planes[src]);
    wait_plane_idle(*planes[dest]);
    PlaneView view{};
    if (src >= 0) view = {planes[src]->v.data(), kW * kH, kW, kH};
    body(whole_plane(dest), std::span<const PlaneView>(&view, src >= 0 ? 1 : 0));
  };

  for (int step = 0; step < 400; ++step) {
    const int dest = static_cast<int>(rng() % 4);
    const std::uint64_t kind = rng() % 20;
    std::int32_t y0, y1, x0, x1;
    random_rect(y0, y1, x0, x1);
    const std::uint64_t cost = static_cast<std::uint64_t>(y1 - y0) * static_cast<std::uint64_t>(x1 - x0);
    if (kind < 6) {
      const FillOp op{y0, y1, x0, x1, static_cast<std::uint32_t>(rng()) | 0xFF000000u};
      fill_rect_rows(whole_model(dest), op);
      apply(dest, -1, cost, [op](const BandView& b, std::span<const PlaneView>) { fill_rect_rows(b, op); });
    } else if (kind < 10) {
      ColorTransformOp op;
      op.red_mul = static_cast<double>(rng() % 300) / 100.0;
      op.green_off = static_cast<double>(rng() % 200) - 100.0;
      op.alpha_mul = static_cast<double>(rng() % 100) / 100.0;
      op.transparent = rng() % 2 == 0;
      op.y0 = y0, op.y1 = y1, op.x0 = x0, op.x1 = x1;
      color_transform_rows(whole_model(dest), op);
      apply(dest, -1, cost, [op](const BandView& b, std::span<const PlaneView>) { color_transform_rows(b, op); });
    } else if (kind < 15) {
      const int src = static_cast<int>((static_cast<std::uint64_t>(dest) + 1 + rng() % 3) % 4);
      const PlaneView model_src{model.planes[src].data(), kW * kH, kW, kH};
      copy_rows(whole_model(dest), model_src, y0, y1, x0, x1);
      apply(dest, src, cost, [=](const BandView& b, std::span<const PlaneView> s) { copy_rows(b, s[0], y0, y1, x0, x1); });
    } else if (kind < 17) {
      wait_plane_writers(*planes[dest]);
      ASSERT_EQ(planes[dest]->v, model.planes[dest]) << "read of plane " << dest << " at step " << step;
    } else if (kind < 19) {
      // A whole overwrite, written directly after detaching.
      detach_plane(*planes[dest]);
      wait_plane_idle(*planes[dest]);
      const auto color = static_cast<std::uint32_t>(rng());
      std::fill(planes[dest]->v.begin(), planes[dest]->v.end(), color);
      std::fill(model.planes[dest].begin(), model.planes[dest].end(), color);
    } else {
      // Dropped and made again.
      *planes[dest] = PlaneBuffer(PixelVector(kW * kH, 0));
      std::fill(model.planes[dest].begin(), model.planes[dest].end(), 0u);
    }
  }
  for (int i = 0; i < 4; ++i) {
    wait_plane_idle(*planes[i]);
    EXPECT_EQ(planes[i]->v, model.planes[i]) << "plane " << i;
  }
  planes.clear();
  EXPECT_TRUE(eventually([] { return pending_jobs() == 0; }));
}

TEST(PlaneWorkFuzz, RandomPlaneWorkMatchesTheSequentialModel) {
  if (test::in_child_test()) {
    for (std::uint64_t seed = 1; seed <= 6; ++seed) run_plane_fuzz(seed);
    return;
  }
  run_at_thread_counts({"2", "4", "8"});
  expect_child_passes({{"SWDM_RENDER_THREADS", "4"}, {"SWDM_NO_ASYNC", "1"}}, "no async");
}

}  // namespace
}  // namespace orv::render
