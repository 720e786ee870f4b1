// The window side of one pointer move: the stage mapping and the post, against the post alone
// (target at most 1.5x: the mapping must stay cheap beside the lock and the wake).
#include <benchmark/benchmark.h>

#include <memory>

#include "runtime/window/event_handler.h"
#include "runtime/window/game_link.h"

namespace {

using orv::window::GameLink;

struct StillShell final : orv::platform::WindowControl {
  orv::platform::SurfaceSize drawable_size() const override { return {1632, 918}; }
  double display_scale() const override { return 1.0; }
  void request_quit() override {}
  void set_client_size(std::int32_t, std::int32_t) override {}
  void set_full_screen(bool) override {}
};

// Both benchmarks empty the queue at the same rate, so it stays small and the cost is shared.
constexpr int kDrainEvery = 4096;

void drain(GameLink& link) {
  std::lock_guard lock(link.input_lock);
  link.input_queue.clear();
}

void BM_WindowInputEvent(benchmark::State& state) {
  auto link = std::make_shared<GameLink>();
  StillShell shell;
  orv::window::PlayerWindow window(link, shell, nullptr);
  window.surface_size = {1632, 918};
  window.stage_size = {{1088, 612}};
  float x = 0;
  int n = 0;
  for (auto _ : state) {
    window.on_mouse_move(x, 459.0f);
    x = x < 1600 ? x + 1.0f : 0.0f;
    if (++n == kDrainEvery) {
      n = 0;
      drain(*link);
    }
  }
}
BENCHMARK(BM_WindowInputEvent);

void BM_PostInputEventAlone(benchmark::State& state) {
  GameLink link;
  double x = 0;
  int n = 0;
  for (auto _ : state) {
    orv::window::post_input_event(link, orv::flash::pointer_event(orv::flash::kInputPointerMove, 0, x, 306.0));
    x = x < 1600 ? x + 1.0 : 0.0;
    if (++n == kDrainEvery) {
      n = 0;
      drain(link);
    }
  }
}
BENCHMARK(BM_PostInputEventAlone);

}  // namespace
