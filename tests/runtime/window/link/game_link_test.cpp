// The GameLink between the window and game threads: lost-wake safety, the stop with its
// deadline and its one-time timeout, and the close path's single window-size write.
#include "runtime/window/game_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "runtime/window/event_handler.h"

namespace orv::window {
namespace {

using namespace std::chrono_literals;

TEST(GameLink, APostRacingTheWaitersSleepIsNeverLost) {
  GameLink link;
  const auto start = std::chrono::steady_clock::now();
  // The post lands after the waiter has seen an empty queue and before it sleeps.
  wait_for_input(link, 5.0, [&] {
    std::thread poster([&] { post_input_event(link, resize_event(1, 1)); });
    poster.join();
  });
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(GameLink, TheWaitEndsOnAPostAndOtherwiseSleepsTheRemainder) {
  GameLink link;
  auto start = std::chrono::steady_clock::now();
  wait_for_input(link, 0.05);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 49ms);

  start = std::chrono::steady_clock::now();
  std::thread poster([&] {
    std::this_thread::sleep_for(20ms);
    post_input_event(link, resize_event(1, 1));
  });
  wait_for_input(link, 5.0);
  poster.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // With the queue not empty the wait returns at once.
  start = std::chrono::steady_clock::now();
  wait_for_input(link, 5.0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(take_input(link).size(), 1u);
}

std::size_t queued_quits(GameLink& link) {
  std::size_t n = 0;
  for (const flash::InputEvent& e : take_input(link)) n += e.kind == kInputQuit ? 1 : 0;
  return n;
}

TEST(StopGameThread, AlreadyDoneGivesTheCodeWithoutAPostTwice) {
  GameLink link;
  finish_game_thread(link, 7);
  EXPECT_EQ(stop_game_thread(link, 50ms), 7);
  EXPECT_EQ(stop_game_thread(link, 50ms), 7);
  EXPECT_EQ(queued_quits(link), 0u);
}

TEST(StopGameThread, AGameFinishingInTimeGivesItsCode) {
  GameLink link;
  std::thread game([&] {
    // The game thread answers the Quit it is sent.
    while (link.input_wake.load() == 0) std::this_thread::yield();
    finish_game_thread(link, 4);
  });
  EXPECT_EQ(stop_game_thread(link, 2000ms), 4);
  game.join();
  EXPECT_EQ(queued_quits(link), 1u);
}

TEST(StopGameThread, ANeverFinishingGameGivesZeroOnceThenAnswersAtOnce) {
  GameLink link;
  testing::internal::CaptureStderr();
  EXPECT_EQ(stop_game_thread(link, 50ms), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(stop_game_thread(link, 5000ms), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "the game did not stop in time\n");
  EXPECT_EQ(queued_quits(link), 1u);
}

// A shell that answers queries and records quit requests.
struct FakeShell final : platform::WindowControl {
  double scale = 1.0;
  int quits = 0;
  platform::SurfaceSize drawable_size() const override { return {}; }
  double display_scale() const override { return scale; }
  void request_quit() override { ++quits; }
  void set_client_size(std::int32_t, std::int32_t) override {}
  void set_full_screen(bool) override {}
};

std::vector<ClientSize> g_written;
void record_size(std::int32_t w, std::int32_t h) { g_written.push_back({w, h}); }

TEST(CloseWindow, WritesTheWindowedSizeOnceAlsoAfterFullScreen) {
  struct Case {
    double scale;
    bool full_screen_after;
    ClientSize want;
  };
  const Case cases[] = {
      {1.0, false, {900, 500}},
      {1.0, true, {640, 360}},  // full screen keeps the last windowed size
      {2.0, false, {900, 500}},  // logical pixels
      {0.01, false, {90, 50}},  // the scale counts as at least 0.1
  };
  for (const Case& c : cases) {
    auto link = std::make_shared<GameLink>();
    finish_game_thread(*link, 0);
    FakeShell shell;
    shell.scale = c.scale;
    PlayerWindow window(link, shell, nullptr);
    window.write_size = record_size;
    g_written.clear();
    window.on_resize(640 * c.scale, 360 * c.scale);
    window.full_screen = c.full_screen_after;
    window.on_resize(900 * c.scale, 500 * c.scale);
    window.on_close_requested();
    close_window(window);
    ASSERT_EQ(g_written.size(), 1u) << c.scale;
    EXPECT_EQ(g_written[0], c.want) << c.scale;
    EXPECT_EQ(shell.quits, 1);
    // Every resize told the game thread the physical size.
    const auto events = take_input(*link);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, kInputResize);
    EXPECT_EQ(events[1].code, surface_side(static_cast<float>(900 * c.scale)));
  }
}

TEST(CloseWindow, ADoneGameClosesTheWindowAtTheNextUpdateBeforeTheDeadline) {
  auto link = std::make_shared<GameLink>();
  FakeShell shell;
  PlayerWindow window(link, shell, nullptr);
  window.write_size = record_size;
  window.quit_deadline = 1e300;
  window.on_update();
  EXPECT_EQ(shell.quits, 0);
  finish_game_thread(*link, 3);
  window.on_update();
  EXPECT_EQ(shell.quits, 1);
  EXPECT_TRUE(window.closed);
}

}  // namespace
}  // namespace orv::window
