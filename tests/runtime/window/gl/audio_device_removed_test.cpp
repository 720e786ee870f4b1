// The window's event loop tells of a lost audio output device and goes on; a lost capture
// device is none of its business.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/window_shell.h"
#include "support/xvfb.h"

namespace orv::platform {
namespace {

// Ends the loop from its first update and ignores the other callbacks. control must be set before
// the loop runs, since on_update dereferences it.
struct QuitAfterOneTurn : WindowHandler {
  WindowControl* control = nullptr;
  int updates = 0;
  void on_update() override {
    if (++updates == 1) control->request_quit();
  }
  void on_draw() override {}
  void on_resize(float, float) override {}
  void on_mouse_move(float, float) override {}
  void on_mouse_wheel(float, float) override {}
  void on_mouse_down(std::uint8_t, float, float) override {}
  void on_mouse_up(std::uint8_t, float, float) override {}
  void on_mouse_leave() override {}
  void on_key_down(std::uint16_t, ShellModifiers, bool) override {}
  void on_key_up(std::uint16_t, ShellModifiers) override {}
  void on_touch(TouchPhase, std::uint64_t, float, float) override {}
  void on_deactivated() override {}
  void on_activated() override {}
  void on_close_requested() override {}
};

// Puts a made-up removal in SDL's own queue, so the loop meets it as it would a real one;
// iscapture tells a microphone from an output.
void push_removal(bool capture) {
  SDL_Event e{};
  e.type = SDL_AUDIODEVICEREMOVED;
  e.adevice.which = 2;
  e.adevice.iscapture = capture ? 1 : 0;
  SDL_PushEvent(&e);
}

TEST(WindowShellAudio, ARemovedOutputDeviceGivesOneLineAndTheLoopGoesOn) {
  test::Xvfb x;
  ASSERT_FALSE(x.display().empty()) << x.error();
  x.export_to_this_process();
  ShellConfig config;
  config.title = "audio";
  config.width = config.height = 32;
  config.swap_interval = 0;
  auto shell = open_window_shell(config);
  ASSERT_TRUE(shell) << shell.error();
  QuitAfterOneTurn handler;
  handler.control = shell->get();
  // SDL takes events only while its event subsystem runs, so these follow the opening of the
  // shell. Both are queued before the loop starts, and the exact match below fails if the capture
  // device gets a line too.
  push_removal(true);
  push_removal(false);
  ::testing::internal::CaptureStderr();
  (*shell)->run_event_loop(handler);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "audio: the audio output device was removed\n");
  // The one update shows that the removals did not end the loop before its turn.
  EXPECT_EQ(handler.updates, 1);
}

}  // namespace
}  // namespace orv::platform
