// One window update that switches an animated 32 x 32 cursor to a frame already in the cache:
// the picture's key, the cache lookup and the set on the back end, against a plain copy of the
// picture's 4 KiB (target at most 3x). On a shared machine compare the two in one interleaved
// run: --benchmark_filter='AnimatedCursorSwitch|CursorPictureCopy' --benchmark_repetitions=15
// --benchmark_enable_random_interleaving=true, pinned with taskset.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/window/cursor.h"
#include "support/fake_cursors.h"

namespace {

using orv::window::CursorImage;
using orv::window::CursorKind;

std::vector<CursorImage> animation() {
  std::vector<CursorImage> frames;
  for (std::uint32_t f = 0; f < 3; ++f) {
    CursorImage image{std::vector<std::uint32_t>(32 * 32), 3, 5, 32, 32};
    for (std::uint32_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = 0xFF000000u | ((i * 2654435761u >> 8) ^ f);
    frames.push_back(std::move(image));
  }
  return frames;
}

void BM_AnimatedCursorSwitch(benchmark::State& state) {
  const std::vector<CursorImage> frames = animation();
  orv::test::FakeCursors shell;
  shell.record_calls = false;
  orv::window::WindowCursor cursor = orv::window::make_window_cursor();
  cursor.print = [](std::string_view) {};
  for (const CursorImage& f : frames) {
    orv::window::take_cursor_picture(cursor, shell, f, 1, false);
    orv::window::apply_cursor_kind(cursor, shell, CursorKind::Custom, false);
  }
  std::size_t n = 0;
  for (auto _ : state) {
    orv::window::take_cursor_picture(cursor, shell, frames[n], 1, false);
    orv::window::apply_cursor_kind(cursor, shell, CursorKind::Custom, false);
    n = n == 2 ? 0 : n + 1;
    benchmark::DoNotOptimize(cursor.current_custom_cursor);
  }
  if (shell.created.size() != 3) state.SkipWithError("a frame was made again");
}
BENCHMARK(BM_AnimatedCursorSwitch);

void BM_CursorPictureCopy(benchmark::State& state) {
  const std::vector<CursorImage> frames = animation();
  std::vector<std::uint32_t> out(32 * 32);
  std::size_t n = 0;
  for (auto _ : state) {
    std::memcpy(out.data(), frames[n].pixels.data(), out.size() * sizeof(std::uint32_t));
    n = n == 2 ? 0 : n + 1;
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CursorPictureCopy);

}  // namespace

namespace {

// The key alone, the larger part of a switch.
void BM_CursorPictureKey(benchmark::State& state) {
  const std::vector<CursorImage> frames = animation();
  std::size_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(orv::window::cursor_picture_key(frames[n], 1));
    n = n == 2 ? 0 : n + 1;
  }
}
BENCHMARK(BM_CursorPictureKey);

}  // namespace
