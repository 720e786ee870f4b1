// The game's cursor in the built program on an Xvfb display of its own: a registered picture
// becomes the X cursor with its hot spot and colours, Mouse.hide hides it, "hand" is the
// system's hand, an animation cycles through three cached cursors, and with the drawn-cursor
// switch the picture is drawn into the window at the pointer while the X cursor is hidden.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/game_output.h"
#include "support/paths.h"
#include "support/program_install.h"
#include "support/x11_probe.h"
#include "support/xvfb.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The fixture's quadrant colours (straight 0xAARRGGBB) and hot spot.
constexpr std::uint32_t kTopLeft = 0xFFFF0000, kTopRight = 0xFF00FF00, kBottomLeft = 0x800000FF,
                        kBottomRight = 0xC0FFFF00;
constexpr int kHotX = 3, kHotY = 5;
// Where the pointer goes, in window pixels.
constexpr int kPointerX = 200, kPointerY = 150;

struct Sample {
  int x, y;
  std::uint32_t argb;
};
// A point inside each quadrant of the picture.
constexpr Sample kSamples[] = {{4, 4, kTopLeft}, {27, 4, kTopRight}, {4, 27, kBottomLeft}, {27, 27, kBottomRight}};

int channel(std::uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }

// round(c * a / 255) per colour channel, alpha kept.
std::uint32_t premultiplied(std::uint32_t argb) {
  const std::uint32_t a = argb >> 24;
  std::uint32_t out = a << 24;
  for (const int shift : {16, 8, 0}) out |= ((static_cast<std::uint32_t>(channel(argb, shift)) * a + 127) / 255) << shift;
  return out;
}

// Premultiplied over an opaque 0xRRGGBB background.
std::uint32_t over(std::uint32_t argb, std::uint32_t background) {
  const std::uint32_t p = premultiplied(argb);
  const int a = channel(argb, 24);
  std::uint32_t out = 0;
  for (const int shift : {16, 8, 0}) {
    out |= static_cast<std::uint32_t>(channel(p, shift) + (channel(background, shift) * (255 - a) + 127) / 255) << shift;
  }
  return out;
}

bool near(std::uint32_t got, std::uint32_t want, int tolerance, std::initializer_list<int> shifts) {
  return std::ranges::all_of(shifts, [&](int s) { return std::abs(channel(got, s) - channel(want, s)) <= tolerance; });
}

bool transparent(const CursorPicture& c) {
  return std::ranges::all_of(c.argb, [](std::uint32_t p) { return (p >> 24) == 0; });
}

// Polls READ every 20 ms until DONE holds or TIMEOUT passes; the last value read.
template <typename T>
std::optional<T> poll(const std::function<std::optional<T>()>& read, const std::function<bool(const T&)>& done,
                      std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  std::optional<T> v;
  do {
    v = read();
    if (v && done(*v)) return v;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < until);
  return v;
}

class CursorRun {
 public:
  explicit CursorRun(bool drawn) : in_{orvantis_binary()} {
    if (x_.display().empty()) return;
    auto env = x_.env();
    env["SWDM_SAVE_DIR"] = (in_.cwd.path() / "saves" / "Local Store").string();
    env["SWDM_QUIT_AFTER"] = "60";
    env["SWDM_WINDOW_STATS"] = "1";
    for (const char* name : {"SWDM_FRAME_CLOCK", "SWDM_GPU_RENDER", "SWDM_INTERP", "SWDM_DRAWN_CURSOR"}) {
      env[name] = std::nullopt;
    }
    if (drawn) env["SWDM_DRAWN_CURSOR"] = "1";
    const fs::path swf = fixture_swf("cursor_picture");
    run_ = std::async(std::launch::async, [this, swf, env] {
      return in_.run({swf.string(), "--window", "544x306"}, env);
    });
    probe_.emplace(x_.display());
    window_ = probe_->find_window("Shardwick: Duskmarch", 20s);
  }
  ~CursorRun() {
    if (run_.valid()) (void)finish();
  }

  const std::string& display_error() const { return x_.error(); }
  unsigned long window() const { return window_; }
  X11Probe& probe() { return *probe_; }
  std::optional<CursorPicture> cursor_until(const std::function<bool(const CursorPicture&)>& done,
                                            std::chrono::milliseconds timeout = 10s) {
    return poll<CursorPicture>([this] { return probe_->cursor_image(); }, done, timeout);
  }
  RunResult finish() {
    if (window_ != 0) probe_->request_close(window_);
    return run_.get();
  }

 private:
  Xvfb x_;
  Install in_;
  std::optional<X11Probe> probe_;
  std::future<RunResult> run_;
  unsigned long window_ = 0;
};

// The keys of the "system cursor ... shown" lines after the fixture's trace MARK.
std::set<std::string> shown_keys_after(const std::string& err, const std::string& mark) {
  std::set<std::string> keys;
  std::istringstream in(err.substr(std::min(err.find(mark), err.size())));
  const std::string head = "[window] system cursor ";
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(head) && line.ends_with(" shown")) keys.insert(line.substr(head.size(), 16));
  }
  return keys;
}

TEST(CursorOnXvfb, PicturesBecomeSystemCursorsAndHideHandAndAnimationFollow) {
  CursorRun run(false);
  ASSERT_NE(run.window(), 0u) << run.display_error();
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(run.probe().move(run.window(), kPointerX, kPointerY));

  const std::optional<CursorPicture> pic =
      run.cursor_until([](const CursorPicture& c) { return c.width == 32 && c.height == 32; }, 20s);
  ASSERT_TRUE(pic && pic->width == 32 && pic->height == 32);
  EXPECT_EQ(pic->hot_x, kHotX);
  EXPECT_EQ(pic->hot_y, kHotY);
  for (const Sample& s : kSamples) {
    EXPECT_TRUE(near(pic->at(s.x, s.y), premultiplied(s.argb), 1, {24, 16, 8, 0}))
        << std::hex << pic->at(s.x, s.y) << " at " << std::dec << s.x << "," << s.y;
  }

  ASSERT_TRUE(run.probe().type_key("h", false));
  const std::optional<CursorPicture> hidden = run.cursor_until(transparent);
  EXPECT_TRUE(hidden && transparent(*hidden));

  ASSERT_TRUE(run.probe().type_key("s", false));
  ASSERT_TRUE(run.probe().type_key("b", false));
  const auto standard = [&](const CursorPicture& c) { return !transparent(c) && c != *pic; };
  const std::optional<CursorPicture> hand = run.cursor_until(standard);
  ASSERT_TRUE(hand && standard(*hand));
  ASSERT_TRUE(run.probe().type_key("r", false));
  const std::optional<CursorPicture> arrow =
      run.cursor_until([&](const CursorPicture& c) { return standard(c) && c != *hand; });
  ASSERT_TRUE(arrow);
  EXPECT_NE(*arrow, *hand);
  EXPECT_TRUE(standard(*arrow));

  // The animation: 16 x 16 opaque frames, a tenth of a second each.
  ASSERT_TRUE(run.probe().type_key("a", false));
  ASSERT_TRUE(run.cursor_until([](const CursorPicture& c) { return c.width == 16; }));
  std::set<std::uint32_t> frames;
  const auto until = std::chrono::steady_clock::now() + 1200ms;
  while (std::chrono::steady_clock::now() < until) {
    if (const std::optional<CursorPicture> c = run.probe().cursor_image(); c && c->width == 16) {
      frames.insert(c->at(8, 8));
    }
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(frames, (std::set<std::uint32_t>{0xFFFF00FF, 0xFF00FFFF, 0xFF808080}));

  const RunResult r = run.finish();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("system cursors unavailable"), std::string::npos) << r.err;
  // Three frames, three cursors made once and then looked up.
  const std::set<std::string> keys = shown_keys_after(r.err, "[trace] mode anim\n");
  EXPECT_EQ(keys.size(), 3u) << r.err;
}

TEST(CursorOnXvfb, TheDrawnCursorFollowsThePointerWhileTheSystemCursorIsHidden) {
  CursorRun run(true);
  ASSERT_NE(run.window(), 0u) << run.display_error();
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(run.probe().move(run.window(), kPointerX, kPointerY));

  // The picture's top-left corner lands at the pointer less the hot spot.
  const int x0 = kPointerX - kHotX, y0 = kPointerY - kHotY;
  const auto drawn = [&](const WindowPicture& p) {
    return p.width > x0 + 32 && p.height > y0 + 32 && near(p.at(x0 + 4, y0 + 4), kTopLeft, 2, {16, 8, 0});
  };
  const std::optional<WindowPicture> frame =
      poll<WindowPicture>([&] { return run.probe().grab(run.window()); }, drawn, 20s);
  ASSERT_TRUE(frame && drawn(*frame));
  // The stage's own colour, well away from the picture.
  const std::uint32_t background = frame->at(x0 + 200, y0 + 100);
  for (const Sample& s : kSamples) {
    const std::uint32_t want = over(s.argb, background);
    EXPECT_TRUE(near(frame->at(x0 + s.x, y0 + s.y), want, 2, {16, 8, 0}))
        << std::hex << frame->at(x0 + s.x, y0 + s.y) << " for " << want << " at " << std::dec << s.x << "," << s.y;
  }
  // Just outside the corner the stage shows.
  EXPECT_EQ(frame->at(x0 - 2, y0 - 2), background);
  EXPECT_EQ(frame->at(x0 + 34, y0 + 34), background);

  const std::optional<CursorPicture> x_cursor = run.cursor_until(transparent);
  EXPECT_TRUE(x_cursor && transparent(*x_cursor));
  const RunResult r = run.finish();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("system cursor "), std::string::npos) << r.err;
}

}  // namespace
}  // namespace orv::test
