// The filters beside their references in the same run: the blur against a scalar blur built
// from the scalar row kernels, on one thread and on the pool; each shadow and bevel kernel's
// AVX2 form against its SSE4.1 form and that against the scalar one; the colour matrix's
// alpha-only table against the general form; a memo hit against filtering; the memo's key
// against memcpy of the same bytes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/system_info.h"
#include "runtime/render/filter_cache.h"
#include "runtime/render/filter_kernels.h"
#include "runtime/render/filters.h"
#include "runtime/render/pool.h"
#include "runtime/render/shadow_kernels.h"

namespace orv::render {
namespace {

constexpr std::uint32_t kW = 1088, kH = 612;

// Each pixel is premultiplied: a is 0 for about a quarter, 255 for about three in eight and random
// for the rest, and c() never exceeds a. With a = 100, for instance, a channel lies in 0 to 100. A
// fixed seed gives benchmarks that share it the same pixels.
std::vector<std::uint32_t> layer(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint32_t> p(std::size_t{w} * h);
  for (auto& v : p) {
    const std::uint32_t a = rng() % 4 == 0 ? 0 : (rng() % 2 ? 255 : rng() % 256);
    const auto c = [&] { return a ? rng() % (a + 1) : 0u; };
    v = a << 24 | c() << 16 | c() << 8 | c();
  }
  return p;
}

// The reference: the same passes through the scalar row kernels and a plain transpose.
void scalar_box_pass(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::uint32_t h, double s) {
  // A box of width s becomes e whole rows on each side of the centre plus a fraction of the next
  // one. For s = 10, (s - 1) / 2 is 4.5, so e is 4, frac 0.5 and inv 0.1: 9 whole rows and two
  // halves make 10.
  const double ed = std::floor((s - 1) / 2);
  const auto e = static_cast<std::int64_t>(ed);
  const float frac = static_cast<float>((s - 1) / 2 - ed), inv = 1.0f / static_cast<float>(s);
  std::vector<std::uint8_t> zero(w, 0);
  std::vector<std::int32_t> sums(w, 0);
  // Rows above or below the plane read as zeros, so the steps near the edges need no special case.
  const auto row = [&](std::int64_t r) { return r < 0 || r >= std::int64_t{h} ? zero.data() : src + r * w; };
  // Primes sums with the window of row 0, which is rows -e to e; the negative ones are zero and
  // can be left out. The bound of h - 1 covers a plane shorter than the window: with e = 4 and h =
  // 3 just rows 0 to 2 are added.
  for (std::int64_t r = 0; r <= std::min<std::int64_t>(e, h - 1); ++r) fk::add_byte_row_scalar(sums.data(), row(r), w);
  // Row i is handed the rows just outside its window and the one about to leave it; for i = 0 and
  // e = 4 these are -5, 5 and -4. Rows behind i are still read after dst row i is written, so src
  // and dst must not overlap.
  for (std::int64_t i = 0; i < h; ++i)
    fk::box_pass_row_step_scalar(row(i - e - 1), row(i + e + 1), row(i - e), sums.data(), dst + i * w, w, frac, inv);
}

// The result is h wide and w high, so its row stride is h: with w = 3 and h = 2, the byte at index
// 3 (r = 1, c = 0) lands at index 1.
void scalar_transpose(const std::uint8_t* s, std::uint8_t* d, std::uint32_t w, std::uint32_t h) {
  for (std::uint32_t r = 0; r < h; ++r)
    for (std::uint32_t c = 0; c < w; ++c) d[std::size_t{c} * h + r] = s[std::size_t{r} * w + c];
}

// Works on one byte plane per channel, alpha first (shift 24) and blue last (shift 0). The box
// pass only blurs down columns, so each of the q rounds transposes, blurs the former rows as
// columns with width and height swapped, transposes back and blurs the real columns.
void scalar_blur(std::vector<std::uint32_t>& px, std::uint32_t w, std::uint32_t h, double b, std::uint32_t q) {
  std::vector<std::uint8_t> ch(px.size()), tmp(px.size());
  for (int k = 0; k < 4; ++k) {
    for (std::size_t i = 0; i < px.size(); ++i) ch[i] = static_cast<std::uint8_t>(px[i] >> (24 - 8 * k));
    for (std::uint32_t i = 0; i < q; ++i) {
      scalar_transpose(ch.data(), tmp.data(), w, h);
      scalar_box_pass(tmp.data(), ch.data(), h, w, b);
      scalar_transpose(ch.data(), tmp.data(), h, w);
      scalar_box_pass(tmp.data(), ch.data(), w, h, b);
    }
  }
  benchmark::DoNotOptimize(ch.data());
}

// Holds the pixel-job flag on for its lifetime, which keeps the filters on the calling thread. The
// destructor clears the flag instead of restoring an earlier value, so two active ones must not be
// nested. With on false neither end touches it.
class Inline {
 public:
  explicit Inline(bool on) : on_(on) {
    if (on_) set_inside_pixel_job(true);
  }
  ~Inline() {
    if (on_) set_inside_pixel_job(false);
  }

 private:
  bool on_;
};

void BM_BlurScalarReference(benchmark::State& state) {
  const auto src = layer(kW, kH, 1);
  auto p = src;
  for (auto _ : state) {
    // Putting the layer back is the benchmark's own set-up, kept out of the timed blur.
    state.PauseTiming();
    std::copy(src.begin(), src.end(), p.begin());
    state.ResumeTiming();
    scalar_blur(p, kW, kH, 10, 3);
  }
}
BENCHMARK(BM_BlurScalarReference)->Unit(benchmark::kMillisecond);

void BM_Blur(benchmark::State& state) {
  const Inline one(state.range(0) == 1);
  // Seed, size, width 10 and three rounds match BM_BlurScalarReference, so the two times can be
  // compared directly.
  const auto src = layer(kW, kH, 1);
  const drawing::RenderFilter f = drawing::RenderBlur{10, 10, 3};
  auto p = src;
  for (auto _ : state) {
    // The filter works in place, so without a fresh copy each iteration would blur the result of
    // the last one.
    state.PauseTiming();
    std::copy(src.begin(), src.end(), p.begin());
    state.ResumeTiming();
    apply_filter(f, p.data(), kW, kH);
    benchmark::DoNotOptimize(p.data());
  }
}
// Wall time is needed here: the default CPU time counts the calling thread and would leave out
// work done by the pool.
BENCHMARK(BM_Blur)->ArgName("threads_1_or_pool")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The values serve both as benchmark arguments and as indexes into forms, so the two orders must
// agree.
enum Form { kScalar, kSse41, kAvx2 };

void BM_ShadowKernel(benchmark::State& state) {
  const auto form = static_cast<Form>(state.range(1));
  // Running AVX2 code on a processor without it would stop the program with an illegal
  // instruction, so the run is skipped before any kernel is called.
  if (form == kAvx2 && !platform::cpu_has_avx2()) {
    state.SkipWithError("no AVX2 here");
    return;
  }
  const int kernel = static_cast<int>(state.range(0));
  auto px = layer(kW, 64, 2);
  std::mt19937 rng(3);
  std::vector<std::uint8_t> a(px.size()), b(px.size());
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(rng()), b[i] = static_cast<std::uint8_t>(rng());
  sk::ShadowArgs s;
  s.rgb[0] = 0.2f, s.rgb[1] = 0.5f, s.rgb[2] = 0.9f;
  s.alpha = 0.75f;
  s.strength = 2;
  // The flags have to suit the kernel number: 1 is the inner shadow, 2 reaches the Any kernel
  // through knockout, and 4 reaches the bevel's Any kernel by adding the outer side to the inner.
  s.inner = kernel == 1;
  s.knockout = kernel == 2;
  sk::BevelArgs bv;
  for (int c = 0; c < 4; ++c) bv.hi[c] = 0.9f, bv.sh[c] = 0.3f;
  bv.strength = 1.5f;
  bv.has_inner = true;
  bv.has_outer = kernel == 4;
  // Picks kernel and form once per row of 1088 pixels, so the branches weigh little beside the
  // kernel and cost much the same for each form. The shadows take one mask, x; the bevels take
  // both.
  const auto run = [&](std::uint32_t* p, const std::uint8_t* x, const std::uint8_t* y, std::size_t n) {
    if (kernel < 3) {
      const auto k = kernel == 0 ? sk::ShadowKernel::Behind : kernel == 1 ? sk::ShadowKernel::Inner : sk::ShadowKernel::Any;
      if (form == kScalar) sk::shadow_scalar(k, s, p, x, n);
      if (form == kSse41) sk::shadow_sse41(k, s, p, x, n);
      if (form == kAvx2) sk::shadow_avx2(k, s, p, x, n);
    } else {
      const auto k = kernel == 3 ? sk::BevelKernel::Inner : sk::BevelKernel::Any;
      if (form == kScalar) sk::bevel_scalar(k, bv, p, x, y, n);
      if (form == kSse41) sk::bevel_sse41(k, bv, p, x, y, n);
      if (form == kAvx2) sk::bevel_avx2(k, bv, p, x, y, n);
    }
  };
  const auto src = px;
  for (auto _ : state) {
    state.PauseTiming();
    px = src;
    state.ResumeTiming();
    for (std::size_t r = 0; r < 64; ++r) run(px.data() + r * kW, a.data() + r * kW, b.data() + r * kW, kW);
    benchmark::DoNotOptimize(px.data());
  }
  static const char* names[] = {"shadow_behind", "inner_shadow", "shadow_any", "inner_bevel", "bevel_any"};
  static const char* forms[] = {"scalar", "sse41", "avx2"};
  state.SetLabel(std::string(names[kernel]) + "/" + forms[form]);
  state.SetItemsProcessed(state.iterations() * std::int64_t{kW} * 64);
}
BENCHMARK(BM_ShadowKernel)->ArgNames({"kernel", "form"})->ArgsProduct({{0, 1, 2, 3, 4}, {kScalar, kSse41, kAvx2}});

drawing::RenderMatrix matrix(bool alpha_only) {
  drawing::RenderMatrix m;
  if (alpha_only) {
    // The matrix is four rows of five, so 0, 6, 12 and 18 are its diagonal: colours are kept and
    // alpha is halved.
    m.m[0] = m.m[6] = m.m[12] = 1;
    m.m[18] = 0.5f;
  } else {
    const float v[20] = {0.3f, 0.6f, 0.1f, 0, 10, 0.2f, 0.5f, 0.3f, 0, -5, 0.1f, 0.1f, 0.8f, 0, 0, 0, 0, 0, 0.6f, 0};
    std::copy(v, v + 20, m.m.begin());
  }
  return m;
}

// 0: the alpha-only table; 1: the general form on the same plane with an alpha-only matrix.
void BM_ColorMatrix(benchmark::State& state) {
  // Holds both variants to one thread, so that the difference is the arithmetic and not the pool.
  const Inline one(true);
  const auto src = layer(kW, kH, 4);
  const drawing::RenderMatrix m = matrix(true);
  std::uint8_t table[256];
  // Halves alpha as matrix(true) does, adding 0.5 so that the cast rounds to nearest: 3 gives 2
  // and 255 gives 128.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(static_cast<float>(i) * 0.5f + 0.5f);
  for (auto _ : state) {
    state.PauseTiming();
    auto p = src;
    state.ResumeTiming();
    if (state.range(0) == 0)
      apply_alpha_table(table, p.data(), p.size());
    else
      apply_color_matrix(m, p.data(), p.size());
    benchmark::DoNotOptimize(p.data());
  }
  state.SetLabel(state.range(0) == 0 ? "alpha_only" : "general");
}
BENCHMARK(BM_ColorMatrix)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The general matrix on an opaque plane: 0 the vector form, 1 the scalar reference.
void BM_ColorMatrixOpaque(benchmark::State& state) {
  auto src = layer(kW, kH, 7);
  // The opaque kernels are for planes with alpha 255, where premultiplied and plain colours are
  // the same, so any colour bytes layer made remain valid.
  for (auto& v : src) v |= 0xFF000000u;
  const drawing::RenderMatrix m = matrix(false);
  for (auto _ : state) {
    state.PauseTiming();
    auto p = src;
    state.ResumeTiming();
    if (state.range(0) == 0)
      fk::color_matrix_opaque_block(m.m.data(), p.data(), p.size());
    else
      fk::color_matrix_opaque_block_scalar(m.m.data(), p.data(), p.size());
    benchmark::DoNotOptimize(p.data());
  }
  state.SetLabel(state.range(0) == 0 ? "general_vector" : "general_scalar");
}
BENCHMARK(BM_ColorMatrixOpaque)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 0: filtering the 256 x 256 layer; 1: a memo hit on it.
void BM_FilterCacheHit(benchmark::State& state) {
  const auto src = layer(256, 256, 5);
  const drawing::RenderFilter glow[] = {drawing::RenderShadow{0xFFFF8000u, 6, 6, 2, 2, false, false, true, 0, 0}};
  // Starts from an empty memo and filters once untimed, so that the hit variant finds its entry
  // from the first timed iteration.
  reset_filter_cache();
  auto warm = src;
  apply_filters_memo(glow, warm.data(), 256, 256);
  for (auto _ : state) {
    // The copy is timed in both variants. It can't be dropped: the call overwrites p, and a hit
    // needs the original pixels again.
    auto p = src;
    if (state.range(0) == 0)
      apply_filter(glow[0], p.data(), 256, 256);
    else
      apply_filters_memo(glow, p.data(), 256, 256);
    benchmark::DoNotOptimize(p.data());
  }
  // Drops the entry so that later benchmarks don't start with a warm memo.
  reset_filter_cache();
  state.SetLabel(state.range(0) == 0 ? "filter" : "hit");
}
BENCHMARK(BM_FilterCacheHit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// 0: memcpy of the plane; 1: the memo key over the same bytes.
void BM_FilterCacheKey(benchmark::State& state) {
  const auto src = layer(kW, kH, 6);
  // Allocated and zeroed before the loop, so the memcpy variant isn't charged for first touching
  // the pages.
  std::vector<std::uint32_t> dst(src.size());
  for (auto _ : state) {
    if (state.range(0) == 0) {
      std::memcpy(dst.data(), src.data(), src.size() * 4);
      benchmark::DoNotOptimize(dst.data());
    } else {
      benchmark::DoNotOptimize(filter_cache_key(src.data(), src.size(), kW, "[Blur { bx: 4.0, by: 4.0, q: 2 }]"));
    }
  }
  // Both variants read 1088 * 612 * 4 = 2,663,424 bytes per iteration, which makes their byte
  // rates comparable.
  state.SetBytesProcessed(state.iterations() * std::int64_t{kW} * kH * 4);
  state.SetLabel(state.range(0) == 0 ? "memcpy" : "key");
}
BENCHMARK(BM_FilterCacheKey)->Arg(0)->Arg(1);

}  // namespace
}  // namespace orv::render
