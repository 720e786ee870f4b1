// The window update's pacing on a fake clock: the settings read at every update, the limiter's
// waits, vertical sync asked of the context only on a change, and DisplayTime in smooth mode.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/files/settings.h"
#include "runtime/window/event_handler.h"

namespace orv::window {
namespace {

struct QuietShell final : platform::WindowControl {
  platform::SurfaceSize drawable_size() const override { return {}; }
  double display_scale() const override { return 1; }
  void request_quit() override {}
  void set_client_size(std::int32_t, std::int32_t) override {}
  void set_full_screen(bool) override {}
};

// Each update costs COST of monotonic time; sleeps and spins move it as asked.
struct UpdateClock final : PaceClock {
  double t = 100;
  std::vector<double> sleeps;
  double now() override { return t; }
  void sleep_until(double target) override {
    sleeps.push_back(target);
    t = std::max(t, target);
  }
  void pause() override { t += 0.00001; }
};

std::vector<int> g_intervals;
bool refusing_context(int interval) {
  g_intervals.push_back(interval);
  return false;
}

struct SettingsRestore {
  bool vsync = files::settings().vsync.load();
  std::uint32_t max_fps = files::settings().max_fps.load();
  ~SettingsRestore() {
    files::settings().vsync.store(vsync);
    files::settings().max_fps.store(max_fps);
  }
};

TEST(UpdatePacing, SettingsChangesActAtTheNextUpdate) {
  SettingsRestore restore;
  files::settings().vsync.store(true);
  files::settings().max_fps.store(0);
  auto link = std::make_shared<GameLink>();
  QuietShell shell;
  PlayerWindow window(link, shell, nullptr);
  UpdateClock clock;
  window.pace_clock = &clock;
  window.set_interval = refusing_context;
  g_intervals.clear();

  testing::internal::CaptureStderr();
  window.on_update();  // no limit: no wait, nothing asked of the context
  EXPECT_TRUE(clock.sleeps.empty());
  files::settings().vsync.store(false);
  files::settings().max_fps.store(60);
  std::vector<double> times;
  for (int i = 0; i < 4; ++i) {
    window.on_update();
    times.push_back(clock.t);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[window] vsync cannot be changed here before a restart\n");
  EXPECT_EQ(g_intervals, std::vector<int>{0});
  EXPECT_FALSE(window.vsync_applied);
  // Without a limit the schedule followed the update at 100; each limited update waits a sixtieth
  // past the one before.
  ASSERT_EQ(clock.sleeps.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(clock.sleeps[i], 100 + (i + 1) / 60.0 - 0.001, 1e-9) << i;
    EXPECT_NEAR(times[i], 100 + (i + 1) / 60.0, 0.00002) << i;
  }
  // Nothing posted outside smooth mode.
  EXPECT_TRUE(take_input(*link).empty());
}

TEST(UpdatePacing, SmoothModePostsTheSystemTimeEachUpdate) {
  SettingsRestore restore;
  files::settings().max_fps.store(0);
  auto link = std::make_shared<GameLink>();
  QuietShell shell;
  PlayerWindow window(link, shell, nullptr);
  window.post_display_time = true;
  const double before = platform::system_time_seconds();
  window.on_update();
  window.on_update();
  const double after = platform::system_time_seconds();
  const std::vector<flash::InputEvent> posted = take_input(*link);
  ASSERT_EQ(posted.size(), 2u);
  for (const flash::InputEvent& e : posted) {
    EXPECT_EQ(e.kind, kInputDisplayTime);
    EXPECT_GE(e.x(), before);
    EXPECT_LE(e.x(), after);
  }
  EXPECT_LE(posted[0].x(), posted[1].x());
}

}  // namespace
}  // namespace orv::window
