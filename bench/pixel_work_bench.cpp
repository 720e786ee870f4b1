// The pixel work layer against plain references measured in the same run. The parallel colour
// transforms are meant to run with SWDM_RENDER_THREADS=8.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "runtime/render/plane_batch.h"
#include "runtime/render/plane_batch_ops.h"
#include "runtime/render/work_queue.h"
#include "support/color_transform_reference.h"

namespace orv::render {
namespace {

constexpr std::uint32_t kGameW = 1088, kGameH = 612;

// Wraps a full plane as a single band from row 0 to h, so row functions can run on the calling
// thread without the queue. The view borrows v's memory: v must hold w * h pixels and must not be
// resized while the view is in use.
BandView whole(PixelVector& v, std::uint32_t w, std::uint32_t h) {
  return {v.data(), std::uint64_t{w} * h, w, h, 0, static_cast<std::int32_t>(h)};
}

// Builds the list once, on first use, from a fixed seed, so the batched and the direct benchmark
// draw the same 8 x 8 squares in the same order. The modulus keeps each square inside the plane: x
// is at most 1079, so x + 8 is at most 1087, below the width of 1088.
const std::vector<FillOp>& tiny_fills() {
  static const std::vector<FillOp> fills = [] {
    std::mt19937 rng(1);
    std::vector<FillOp> v;
    for (int i = 0; i < 100000; ++i) {
      const auto x = static_cast<std::int32_t>(rng() % (kGameW - 8));
      const auto y = static_cast<std::int32_t>(rng() % (kGameH - 8));
      v.push_back({y, y + 8, x, x + 8, static_cast<std::uint32_t>(rng()) | 0xFF000000u});
    }
    return v;
  }();
  return fills;
}

void BM_BatchedTinyFills(benchmark::State& state) {
  PlaneBuffer plane(PixelVector(kGameW * kGameH));
  const bool urgent = state.range(0) != 0;
  // The share of the time spent queuing, apart from the wait at the end.
  std::chrono::steady_clock::duration queuing{};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const FillOp& op : tiny_fills()) {
      queue_batch_op(plane, kGameW, kGameH, {}, 64, urgent, OpRows{op.y0, op.y1},
                     [op](const BandView& b, std::span<const PlaneView>) { fill_rect_rows(b, op); });
    }
    queuing += std::chrono::steady_clock::now() - start;
    wait_plane_idle(plane);
  }
  benchmark::DoNotOptimize(plane.v.data());
  // The total is divided by the ops of one iteration here and by the iterations in the library: 50
  // ms over 5 iterations of 100,000 ops gives 500, then 100 ns per op.
  state.counters["queue_ns_per_op"] = benchmark::Counter(
      std::chrono::duration<double, std::nano>(queuing).count() / static_cast<double>(tiny_fills().size()),
      benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BatchedTinyFills)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BatchedTinyFills_Sync(benchmark::State& state) {
  PixelVector plane(kGameW * kGameH);
  for (auto _ : state) {
    for (const FillOp& op : tiny_fills()) fill_rect_rows(whole(plane, kGameW, kGameH), op);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BatchedTinyFills_Sync)->Unit(benchmark::kMillisecond)->UseRealTime();

ColorTransformOp general_transform(std::uint32_t w, std::uint32_t h) {
  ColorTransformOp op;
  op.red_mul = 0.8, op.green_mul = 1.3, op.blue_mul = 0.5, op.alpha_mul = 0.9;
  op.red_off = 12, op.green_off = -30, op.blue_off = 40, op.alpha_off = 5;
  op.x1 = static_cast<std::int32_t>(w), op.y1 = static_cast<std::int32_t>(h);
  return op;
}

// Makes premultiplied pixels, in which no colour channel exceeds alpha: with a = 100 a channel is
// drawn from 0 to 100, and with a = 0 all three are 0. A given seed gives the same plane again,
// which lets paired benchmarks start from equal input.
PixelVector random_plane(std::uint64_t len, std::uint32_t seed) {
  std::mt19937 rng(seed);
  PixelVector v(len);
  for (auto& p : v) {
    const std::uint32_t a = rng() % 256;
    auto ch = [&] { return a == 0 ? 0u : static_cast<std::uint32_t>(rng() % (a + 1)); };
    p = a << 24 | ch() << 16 | ch() << 8 | ch();
  }
  return v;
}

constexpr std::uint32_t kSide = 1024;
constexpr int kPlanes = 64;

void BM_ParallelColorTransforms(benchmark::State& state) {
  std::vector<std::unique_ptr<PlaneBuffer>> planes;
  for (int i = 0; i < kPlanes; ++i) planes.push_back(std::make_unique<PlaneBuffer>(random_plane(kSide * kSide, i)));
  const ColorTransformOp op = general_transform(kSide, kSide);
  for (auto _ : state) {
    // The ops are queued on all planes before the first wait, so different planes can be worked on
    // at once. Waiting inside this loop would finish one plane before the next was queued.
    for (auto& p : planes) {
      queue_batch_op(*p, kSide, kSide, {}, 1, true,
                     [op](const BandView& b, std::span<const PlaneView>) { color_transform_rows(b, op); });
    }
    for (auto& p : planes) wait_plane_idle(*p);
  }
  state.counters["pixel_threads"] = static_cast<double>(pixel_thread_count());
}
BENCHMARK(BM_ParallelColorTransforms)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParallelColorTransforms_OneThread(benchmark::State& state) {
  std::vector<PixelVector> planes;
  for (int i = 0; i < kPlanes; ++i) planes.push_back(random_plane(kSide * kSide, i));
  const ColorTransformOp op = general_transform(kSide, kSide);
  for (auto _ : state) {
    for (auto& p : planes) color_transform_rows(whole(p, kSide, kSide), op);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ParallelColorTransforms_OneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JobRoundTrip(benchmark::State& state) {
  for (auto _ : state) {
    JobRef job = new_work_job(true);
    set_job_body(job, [] {});
    wait_job(*job);
  }
}
BENCHMARK(BM_JobRoundTrip)->UseRealTime();

// The reference: hand one item to another thread and wait for its answer.
void BM_JobRoundTrip_CondVar(benchmark::State& state) {
  std::mutex lock;
  std::condition_variable changed;
  // Both counters and stop are guarded by lock. asked runs one ahead of answered while an item is
  // outstanding, and the two are equal otherwise.
  std::uint64_t asked = 0, answered = 0;
  bool stop = false;
  std::thread worker([&] {
    std::unique_lock guard(lock);
    for (;;) {
      // The predicate reads the shared state, so a notify sent before the worker first sleeps is
      // not lost and a spurious wake-up goes back to sleep. The wait gives up the lock, which is
      // what lets the other side post an item.
      changed.wait(guard, [&] { return stop || asked != answered; });
      if (stop) return;
      answered = asked;
      changed.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock guard(lock);
    ++asked;
    changed.notify_all();
    changed.wait(guard, [&] { return answered == asked; });
  }
  {
    // Set under the lock, so the worker cannot test the predicate, miss the change and then sleep
    // through the notify. The join must come before the locals the worker uses go out of scope.
    std::lock_guard guard(lock);
    stop = true;
  }
  changed.notify_all();
  worker.join();
}
BENCHMARK(BM_JobRoundTrip_CondVar)->UseRealTime();

constexpr std::uint32_t kHdW = 1920, kHdH = 1080;

void BM_FillRectRows(benchmark::State& state) {
  PixelVector plane(kHdW * kHdH);
  const FillOp op{0, static_cast<std::int32_t>(kHdH), 0, static_cast<std::int32_t>(kHdW), 0xFF336699};
  for (auto _ : state) {
    fill_rect_rows(whole(plane, kHdW, kHdH), op);
    benchmark::ClobberMemory();
  }
  // The 64-bit cast comes first so that the whole product is 64-bit: at 8,294,400 bytes a pass,
  // 518 iterations already exceed 32 bits.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kHdW * kHdH * 4);
}
BENCHMARK(BM_FillRectRows);

void BM_FillRectRows_Memset(benchmark::State& state) {
  PixelVector plane(kHdW * kHdH);
  for (auto _ : state) {
    std::memset(plane.data(), 0x33, plane.size() * 4);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kHdW * kHdH * 4);
}
BENCHMARK(BM_FillRectRows_Memset);

void BM_ColorTransformRows(benchmark::State& state) {
  const PixelVector source = random_plane(kGameW * kGameH, 5);
  const ColorTransformOp op = general_transform(kGameW, kGameH);
  PixelVector check = source;
  // One untimed pass is compared pixel by pixel with the scalar formula before any timing; a
  // single difference reports an error and returns, so no speed is given for wrong output.
  color_transform_rows(whole(check, kGameW, kGameH), op);
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (check[i] != test::reference_transform_pixel(source[i], op)) {
      state.SkipWithError("differs from the scalar formula");
      return;
    }
  }
  PixelVector plane;
  for (auto _ : state) {
    state.PauseTiming();
    // Copies the source back with the clock stopped, so each pass transforms the same pixels and
    // not the result of the pass before.
    plane = source;
    state.ResumeTiming();
    color_transform_rows(whole(plane, kGameW, kGameH), op);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ColorTransformRows)->Unit(benchmark::kMicrosecond);

void BM_ColorTransformRows_Scalar(benchmark::State& state) {
  const PixelVector source = random_plane(kGameW * kGameH, 5);
  const ColorTransformOp op = general_transform(kGameW, kGameH);
  PixelVector plane;
  for (auto _ : state) {
    state.PauseTiming();
    plane = source;
    state.ResumeTiming();
    for (auto& p : plane) p = test::reference_transform_pixel(p, op);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ColorTransformRows_Scalar)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orv::render
