// Plane and layer blits and the compositing row kernels, each beside its reference in the
// same run: memcpy of the same bytes, pixman's OVER and MULTIPLY on one thread, and the scalar
// row kernels. Threads 1 runs the blit inline on the calling thread; threads 0 uses the render
// pool with its k threads.

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/system_info.h"
#include "runtime/render/blit.h"
#include "runtime/render/composite_rows.h"
#include "runtime/render/pool.h"

namespace orv::render {
namespace {

// Times blits of whole 1920 by 1080 premultiplied planes and compositing kernels on short rows.
// The blended and multiply blits build their planes from the same seeds as the pixman benchmarks
// they are compared with, so both sides start from identical pixels. Where a benchmark has a
// thread argument, a ThreadChoice must be alive before its timed loop, since that object decides
// whether the blit may use the pool. The row benchmarks take another route: a static initialiser
// registers them, and all of them run through composite_row.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// One plane is 8,294,400 bytes. The 64-bit first factor keeps the later product with the iteration
// count in 64 bits too; 1,000 iterations already pass the 32-bit range.
constexpr std::int64_t kPlaneBytes = std::int64_t{kWidth} * kHeight * 4;

// Fills a plane from a fixed seed, so equal arguments give equal pixels within a build. Each
// colour channel is drawn from 0 to the pixel's alpha, which is the rule for premultiplied colour.
std::vector<std::uint32_t> plane(std::uint32_t seed, bool opaque) {
  std::mt19937 rng(seed);
  std::vector<std::uint32_t> p(static_cast<std::size_t>(kWidth) * kHeight);
  for (auto& px : p) {
    // Translucent alphas run from 40 to 219, so such a plane has no fully clear and no fully
    // opaque pixel that could take a shortcut.
    const std::uint32_t a = opaque ? 255 : 40 + rng() % 180;
    auto c = [&] { return rng() % (a + 1); };
    px = (a << 24) | (c() << 16) | (c() << 8) | c();
  }
  return p;
}

// The view borrows the vector's storage, so the vector must stay alive and keep its size while a
// blit uses it.
TargetView whole(std::vector<std::uint32_t>& p) {
  return {p.data(), p.size(), 0, 0, kWidth, kHeight, kWidth, 0, 0};
}

// Runs the blits of one benchmark on the calling thread alone when asked: entries of the pool
// run inline inside a pixel job.
class ThreadChoice {
 public:
  explicit ThreadChoice(const benchmark::State& state) : inline_(state.range(0) == 1) {
    // The destructor writes false instead of restoring an earlier value, so these guards must not
    // be nested. Without that reset, a later benchmark with argument 0 would still run inline.
    if (inline_) set_inside_pixel_job(true);
  }
  ~ThreadChoice() {
    if (inline_) set_inside_pixel_job(false);
  }

 private:
  bool inline_;
};

void set_plane_bytes(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * kPlaneBytes);
}

void BM_Memcpy1080p(benchmark::State& state) {
  const std::vector<std::uint32_t> src = plane(1, true);
  std::vector<std::uint32_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size() * 4);
    benchmark::ClobberMemory();
  }
  set_plane_bytes(state);
}
BENCHMARK(BM_Memcpy1080p)->UseRealTime();

void BM_BlitOverOpaque(benchmark::State& state) {
  const std::vector<std::uint32_t> src = plane(1, true);
  std::vector<std::uint32_t> dst = plane(2, false);
  const ThreadChoice threads(state);
  for (auto _ : state) {
    blit_plane_at(src.data(), src.size(), kWidth, 0, 0, kWidth, kHeight, 0, 0, {}, whole(dst), kBlendNormal);
    benchmark::ClobberMemory();
  }
  set_plane_bytes(state);
}
// Wall time is needed for the pool runs: the default clock counts the CPU time of the main thread
// alone and would leave out the work of the others.
BENCHMARK(BM_BlitOverOpaque)->Arg(1)->Arg(0)->UseRealTime();

// Wraps both vectors as pixman images without copying them. The cast only satisfies the C
// interface, as the source is just read, and the stride is in bytes, 7,680 a row. Creating the two
// image headers is part of each timed call.
void pixman_composite(pixman_op_t op, std::vector<std::uint32_t>& dst, const std::vector<std::uint32_t>& src) {
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight,
                                               const_cast<std::uint32_t*>(src.data()), kWidth * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, dst.data(), kWidth * 4);
  pixman_image_composite32(op, s, nullptr, d, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
  // Drops the headers only; pixman doesn't free bits that the caller supplied.
  pixman_image_unref(s);
  pixman_image_unref(d);
}

void BM_PixmanOver(benchmark::State& state) {
  const std::vector<std::uint32_t> src = plane(3, false);
  std::vector<std::uint32_t> dst = plane(4, false);
  for (auto _ : state) {
    pixman_composite(PIXMAN_OP_OVER, dst, src);
    benchmark::ClobberMemory();
  }
  set_plane_bytes(state);
}
BENCHMARK(BM_PixmanOver)->UseRealTime();

void BM_BlitOverBlended(benchmark::State& state) {
  const std::vector<std::uint32_t> src = plane(3, false);
  // The timed loop blends into this plane again and again, so its alpha climbs towards 255: source
  // 40 over destination 40 gives about 40 + 40 * 215 / 255 = 74. The comparison therefore works on
  // copies taken before the loop.
  std::vector<std::uint32_t> dst = plane(4, false);
  // One pass of each against the same destination: pixman's result is the expectation.
  std::vector<std::uint32_t> theirs = dst;
  pixman_composite(PIXMAN_OP_OVER, theirs, src);
  std::vector<std::uint32_t> ours = dst;
  blit_plane_at(src.data(), src.size(), kWidth, 0, 0, kWidth, kHeight, 0, 0, {}, whole(ours), kBlendNormal);
  std::int64_t differing = 0;
  // Adds one for a pixel that differs in any channel, however slightly. The count is reported as a
  // counter and doesn't fail the run.
  for (std::size_t i = 0; i < ours.size(); ++i) differing += ours[i] != theirs[i];
  const ThreadChoice threads(state);
  for (auto _ : state) {
    blit_plane_at(src.data(), src.size(), kWidth, 0, 0, kWidth, kHeight, 0, 0, {}, whole(dst), kBlendNormal);
    benchmark::ClobberMemory();
  }
  set_plane_bytes(state);
  state.counters["differing_pixels"] = static_cast<double>(differing);
}
BENCHMARK(BM_BlitOverBlended)->Arg(1)->Arg(0)->UseRealTime();

void BM_PixmanMultiply(benchmark::State& state) {
  const std::vector<std::uint32_t> src = plane(5, false);
  std::vector<std::uint32_t> dst = plane(6, false);
  for (auto _ : state) {
    pixman_composite(PIXMAN_OP_MULTIPLY, dst, src);
    benchmark::ClobberMemory();
  }
  set_plane_bytes(state);
}
BENCHMARK(BM_PixmanMultiply)->UseRealTime();

void BM_BlitLayerMultiply(benchmark::State& state) {
  const std::vector<std::uint32_t> layer = plane(5, false);
  std::vector<std::uint32_t> dst = plane(6, false);
  const ThreadChoice threads(state);
  for (auto _ : state) {
    blit_layer(layer.data(), layer.size(), 0, 0, kWidth, kHeight, {}, kBlendMultiply, whole(dst));
    benchmark::ClobberMemory();
  }
  set_plane_bytes(state);
  state.counters["threads"] = static_cast<double>(state.range(0) == 1 ? 1 : render_thread_count());
}
BENCHMARK(BM_BlitLayerMultiply)->Arg(1)->Arg(0)->UseRealTime();

// Rows of 1024 pixels, kept in the first-level cache, through each form of each kernel.
void composite_row(benchmark::State& state, const CompositeRowKernels& (*kernels)(), int op) {
  // The test has to come before any kernel runs, because AVX2 instructions fault on a CPU without
  // them.
  if (kernels == &avx2_row_kernels && !platform::cpu_has_avx2()) {
    state.SkipWithError("no AVX2 here");
    return;
  }
  std::mt19937 rng(7);
  std::vector<std::uint32_t> src(1024), dst(1024), start(1024);
  for (std::size_t i = 0; i < src.size(); ++i) {
    const std::uint32_t a = 40 + rng() % 180;
    src[i] = (a << 24) | ((rng() % (a + 1)) << 16) | ((rng() % (a + 1)) << 8) | (rng() % (a + 1));
    start[i] = 0xFF000000u | (rng() & 0xFFFFFF);
  }
  // The row is filled once, and later iterations work on what the previous one left, so no copy is
  // included in the time.
  dst = start;
  RenderColorTransform ct;
  ct.mul_r = 200, ct.mul_g = 300, ct.mul_b = 128, ct.mul_a = 230, ct.off_r = 10, ct.off_b = -20;
  const CompositeRowKernels& k = kernels();
  for (auto _ : state) {
    // The numbers follow the order of the names in the registration table below, where 3 is
    // alpha_only and 4 falls to the default. The branch is taken once per 1,024 pixels.
    switch (op) {
      case 0: k.over(dst.data(), src.data(), src.size()); break;
      case 1: k.add(dst.data(), src.data(), src.size()); break;
      case 2: k.multiply(dst.data(), src.data(), src.size()); break;
      case 3: k.scale(dst.data(), src.data(), src.size(), 160); break;
      default: k.transform(dst.data(), src.data(), src.size(), ct); break;
    }
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(src.size()));
}

// The variable exists for its initialiser, which registers 5 operations times 3 forms, 15
// benchmarks, before main starts.
const bool g_rows_registered = [] {
  const char* ops[] = {"over", "add", "multiply", "alpha_only", "transform"};
  const std::pair<const char*, const CompositeRowKernels& (*)()> forms[] = {
      {"scalar", scalar_row_kernels}, {"sse41", sse41_row_kernels}, {"avx2", avx2_row_kernels}};
  for (int op = 0; op < 5; ++op) {
    for (const auto& [name, kernels] : forms) {
      // Builds names such as BM_CompositeRow/over/scalar. Both values are captured by copy because
      // the lambda runs long after these loops have ended.
      benchmark::RegisterBenchmark((std::string("BM_CompositeRow/") + ops[op] + "/" + name).c_str(),
                                   [kernels = kernels, op](benchmark::State& s) { composite_row(s, kernels, op); });
    }
  }
  return true;
}();

}  // namespace
}  // namespace orv::render
