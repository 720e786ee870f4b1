#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "fresh_player.h"
#include "runtime/render/frame.h"
#include "runtime/render/png.h"
#include "runtime/render/pool.h"
#include "runtime/render/unpremultiply.h"
#include "support/png_codec.h"

namespace orv::render {
namespace {

constexpr std::uint32_t kBackground = 0xFF2090C8u;

std::int64_t pixels_of(const benchmark::State& state) { return state.range(0) * state.range(1); }

void set_bytes(benchmark::State& state, std::int64_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
}

// The stage render's background fill of a kept picture, against memset of the same bytes.
void BM_BackgroundFill(benchmark::State& state) {
  Picture picture(static_cast<std::size_t>(pixels_of(state)));
  for (auto _ : state) {
    fill_pixels(picture.data(), picture.size(), kBackground);
    benchmark::DoNotOptimize(picture.data());
    benchmark::ClobberMemory();
  }
  set_bytes(state, pixels_of(state) * 4);
}
BENCHMARK(BM_BackgroundFill)->Args({1088, 612})->Args({1920, 1080});

void BM_BackgroundFillMemset(benchmark::State& state) {
  std::vector<std::uint32_t> buffer(static_cast<std::size_t>(pixels_of(state)));
  for (auto _ : state) {
    std::memset(buffer.data(), 0x5A, buffer.size() * 4);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  set_bytes(state, pixels_of(state) * 4);
}
BENCHMARK(BM_BackgroundFillMemset)->Args({1088, 612})->Args({1920, 1080});

// Exact mode at twice the stage size, against memcpy of the output bytes.
void BM_ExactEnlarge2x(benchmark::State& state) {
  std::vector<std::uint32_t> stage(1088 * 612);
  for (std::size_t i = 0; i < stage.size(); ++i) stage[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u);
  std::vector<std::uint32_t> out(2176 * 1224);
  for (auto _ : state) {
    enlarge_nearest(stage.data(), 1088, 612, out.data(), 2176, 1224);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  set_bytes(state, static_cast<std::int64_t>(out.size()) * 4);
}
BENCHMARK(BM_ExactEnlarge2x);

void BM_ExactEnlarge2xMemcpy(benchmark::State& state) {
  std::vector<std::uint32_t> from(2176 * 1224, 7);
  std::vector<std::uint32_t> out(2176 * 1224);
  for (auto _ : state) {
    std::memcpy(out.data(), from.data(), out.size() * 4);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  set_bytes(state, static_cast<std::int64_t>(out.size()) * 4);
}
BENCHMARK(BM_ExactEnlarge2xMemcpy);

// A busy premultiplied picture: gradients under noise, a quarter of it translucent.
const std::vector<std::uint32_t>& busy_picture() {
  static const std::vector<std::uint32_t> picture = [] {
    std::vector<std::uint32_t> p(1088 * 612);
    std::mt19937 rng(1);
    for (std::uint32_t y = 0; y < 612; ++y) {
      for (std::uint32_t x = 0; x < 1088; ++x) {
        const std::uint32_t a = (x + y) % 4 == 0 ? 128 + rng() % 128 : 255;
        const auto c = [&](std::uint32_t base) { return ((base + rng() % 24) % 256) * a / 255; };
        p[y * 1088 + x] = a << 24 | c(x / 5) << 16 | c(y / 3) << 8 | c((x + y) / 7);
      }
    }
    return p;
  }();
  return picture;
}

void BM_WritePng(benchmark::State& state) {
  const std::vector<std::uint32_t>& picture = busy_picture();
  for (auto _ : state) benchmark::DoNotOptimize(write_png(picture, 1088, 612));
}
BENCHMARK(BM_WritePng)->Unit(benchmark::kMillisecond);

// libpng over the same straight rows, unfiltered, at zlib level 6.
void BM_WritePngLibpng(benchmark::State& state) {
  const std::vector<std::uint32_t>& picture = busy_picture();
  std::vector<std::uint8_t> rgba(picture.size() * 4);
  for (std::size_t i = 0; i < picture.size(); ++i) {
    const std::uint32_t p = picture[i];
    const std::uint32_t a = p >> 24;
    rgba[4 * i] = static_cast<std::uint8_t>(unpremultiply_channel((p >> 16) & 255, a));
    rgba[4 * i + 1] = static_cast<std::uint8_t>(unpremultiply_channel((p >> 8) & 255, a));
    rgba[4 * i + 2] = static_cast<std::uint8_t>(unpremultiply_channel(p & 255, a));
    rgba[4 * i + 3] = static_cast<std::uint8_t>(a);
  }
  for (auto _ : state) benchmark::DoNotOptimize(test::libpng_write(rgba, 1088, 612, {.level = 6}));
}
BENCHMARK(BM_WritePngLibpng)->Unit(benchmark::kMillisecond);

// A background-only stage render on k threads; BM_BackgroundFill is its reference.
void BM_StageRenderEmpty(benchmark::State& state) {
  static const bool started = [] {
    bench::fresh_player();
    return true;
  }();
  benchmark::DoNotOptimize(started);
  const auto w = static_cast<std::int32_t>(state.range(0));
  const auto h = static_cast<std::int32_t>(state.range(1));
  Picture out;
  for (auto _ : state) {
    render_stage_checked(out, 1.0, 1.0, w, h, render_thread_count());
    benchmark::DoNotOptimize(out.data());
  }
  set_bytes(state, pixels_of(state) * 4);
}
BENCHMARK(BM_StageRenderEmpty)->Args({1088, 612})->Args({1920, 1080})->UseRealTime();

}  // namespace
}  // namespace orv::render
