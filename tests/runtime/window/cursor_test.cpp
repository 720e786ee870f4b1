/*
 * Tests the window side of the game's cursor: a picture taken by take_cursor_picture becomes a
 * cached system cursor, or is left to be drawn by the game, and apply_cursor_kind then brings the
 * shell to the wanted kind. FakeCursors stands for the shell and records its calls, so the tests
 * compare exact call sequences as well as the WindowCursor's fields. Order matters: the picture is
 * taken before the kind is applied, and both work on the same WindowCursor. The later tests cover
 * the pure helpers for scaling, unpremultiplying, hashing and the drawn rectangle.
 */
#include "runtime/window/cursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/system_info.h"
#include "runtime/render/gpu/gl_backend.h"
#include "runtime/window/picture_hash.h"
#include "support/fake_cursors.h"

namespace orv::window {
namespace {

using test::FakeCursors;

// The print hook is a plain function with no context argument, so the lines reach the running test
// through this global. It is null outside a test, and record_line must not be called then.
std::vector<std::string>* g_lines = nullptr;
void record_line(std::string_view line) { g_lines->emplace_back(line); }

// A w x h picture whose pixels are all SEED (distinct seeds, distinct pictures).
CursorImage picture(std::uint32_t seed, std::uint32_t w = 32, std::uint32_t h = 32, float hx = 0, float hy = 0) {
  return {std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h, 0xFF000000u | seed), hx, hy, w, h};
}

class CursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lines = &lines;
    c.print = &record_line;
  }
  void TearDown() override { g_lines = nullptr; }

  // One update: a new picture when given, then the kind.
  void update(CursorKind kind, const CursorImage* image = nullptr, bool drawn = false) {
    // A null image means that the picture taken earlier stays in use; only the kind is applied
    // again.
    if (image != nullptr) take_cursor_picture(c, shell, *image, shell.scale, drawn);
    apply_cursor_kind(c, shell, kind, stats);
  }
  std::uint64_t key(const CursorImage& image) const { return cursor_picture_key(image, shell.scale); }
  // The key includes the scale, so this finds only pictures that were taken at shell.scale.
  bool cached(const CursorImage& image) const {
    return std::ranges::find(c.cursor_cache, key(image), &CursorCacheEntry::key) != c.cursor_cache.end();
  }

  FakeCursors shell;
  WindowCursor c = make_window_cursor();
  std::vector<std::string> lines;
  bool stats = false;
};

TEST_F(CursorTest, StandardShapesAndHiding) {
  struct Row {
    CursorKind kind;
    std::vector<std::string> calls;  // from the arrow, shown
  };
  const Row rows[] = {
      {CursorKind::Arrow, {}},
      {CursorKind::Hand, {"shape 2"}},
      {CursorKind::IBeam, {"shape 5"}},
      {CursorKind::Hidden, {"hide"}},
      // A custom kind before any picture is the arrow.
      {CursorKind::Custom, {}},
  };
  for (const Row& row : rows) {
    FakeCursors fresh;
    WindowCursor w = make_window_cursor();
    apply_cursor_kind(w, fresh, row.kind, false);
    // Applying the same kind again must add no call, since the kind is applied on every update.
    apply_cursor_kind(w, fresh, row.kind, false);  // nothing more the second time
    EXPECT_EQ(fresh.calls, row.calls) << static_cast<int>(row.kind);
  }
  // Hidden to a shape shows the shell cursor first; hidden twice hides once.
  update(CursorKind::Hidden);
  update(CursorKind::Hidden);
  update(CursorKind::IBeam);
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"hide", "show", "shape 5"}));
  EXPECT_EQ(c.shell_cursor, 5);
}

TEST_F(CursorTest, AnimationFramesAreMadeOnceThenLookedUp) {
  const CursorImage frames[] = {picture(1), picture(2), picture(3)};
  for (int n = 0; n < 3; ++n) update(CursorKind::Custom, &frames[n]);
  EXPECT_EQ(shell.created_of_size(32, 32), 3u);
  const std::size_t sets = shell.count("set");
  // The loop above ended on frame 2 and this one starts on frame 0, so each of the 100 updates
  // changes the frame. All three cursors are cached by then, hence no new ones and none freed.
  for (int n = 0; n < 100; ++n) update(CursorKind::Custom, &frames[n % 3]);
  EXPECT_EQ(shell.created_of_size(32, 32), 3u);
  EXPECT_EQ(shell.freed.size(), 0u);
  // Every switch sets the frame's cursor.
  EXPECT_EQ(shell.count("set") - sets, 100u);
  // The last update, n = 99, showed frame 0.
  EXPECT_EQ(c.current_custom_cursor, shell.handle_of_created(0));
  EXPECT_EQ(c.shown_cursor, key(frames[0]));
}

TEST_F(CursorTest, NinthPictureEvictsTheOldestNotShown) {
  std::vector<CursorImage> pictures;
  for (std::uint32_t n = 0; n < 9; ++n) pictures.push_back(picture(n + 1));
  // This makes picture 0 both the oldest entry and the one shown, the case where evicting strictly
  // by age would free the cursor in use.
  update(CursorKind::Custom, &pictures[0]);
  ASSERT_EQ(c.shown_cursor, key(pictures[0]));
  // Seven more are made without being shown.
  for (std::size_t n = 1; n < 8; ++n) take_cursor_picture(c, shell, pictures[n], 1, false);
  ASSERT_EQ(c.cursor_cache.size(), 8u);
  ASSERT_TRUE(shell.freed.empty());
  take_cursor_picture(c, shell, pictures[8], 1, false);
  EXPECT_EQ(c.cursor_cache.size(), 8u);
  // The shown one stays; the first after it goes, and only its cursor is freed.
  EXPECT_TRUE(cached(pictures[0]));
  EXPECT_FALSE(cached(pictures[1]));
  EXPECT_TRUE(cached(pictures[8]));
  // Handles are numbered by creation here, so index 1 is the cursor of pictures[1], the oldest
  // entry that is not shown.
  EXPECT_EQ(shell.freed, (std::vector<platform::CursorHandle>{shell.handle_of_created(1)}));
  // Without a shown cursor the oldest goes.
  c.shown_cursor.reset();
  const CursorImage tenth = picture(10);
  take_cursor_picture(c, shell, tenth, 1, false);
  EXPECT_FALSE(cached(pictures[0]));
  // With nothing shown, picture 0 loses its protection and is again the oldest, so the tenth
  // picture pushes it out.
  EXPECT_EQ(shell.freed.back(), shell.handle_of_created(0));
}

TEST_F(CursorTest, EvictingTheCurrentCustomCursorClearsIt) {
  for (std::uint32_t n = 0; n < 8; ++n) take_cursor_picture(c, shell, picture(n + 1), 1, false);
  // The two fields are set by hand to a state where the oldest entry is the current cursor but not
  // marked as shown. The ninth picture then evicts it, and the current handle must go to 0 rather
  // than keep naming a freed cursor.
  c.current_custom_cursor = c.cursor_cache.front().handle;
  c.shown_cursor.reset();
  take_cursor_picture(c, shell, picture(9), 1, false);
  EXPECT_EQ(c.current_custom_cursor, 0u);
  EXPECT_EQ(shell.freed, (std::vector<platform::CursorHandle>{shell.handle_of_created(0)}));
}

TEST_F(CursorTest, Sequences) {
  const CursorImage pic = picture(7);
  {
    SCOPED_TRACE("hide then show with a custom cursor");
    update(CursorKind::Custom, &pic);
    const platform::CursorHandle h = c.current_custom_cursor;
    ASSERT_NE(h, 0u);
    shell.calls.clear();
    update(CursorKind::Hidden);
    // Leaving a custom cursor first gives the shell its own cursor back, "show" and "shape 0", and
    // only then hides it.
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"show", "shape 0", "hide"}));
    EXPECT_EQ(c.current_custom_cursor, 0u);
    shell.calls.clear();
    update(CursorKind::Custom);
    // Coming back from hidden takes two updates: the first only shows the shell cursor and sets
    // cursor_reshown, the second sets the custom cursor and clears the flag.
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"show"}));
    EXPECT_TRUE(c.cursor_reshown);
    shell.calls.clear();
    update(CursorKind::Custom);
    // The handle is the one from before hiding, so the cursor came from the cache and was not made
    // again.
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"set " + std::to_string(h)}));
    EXPECT_EQ(c.current_custom_cursor, h);
    EXPECT_FALSE(c.cursor_reshown);
  }
  {
    SCOPED_TRACE("hand, custom, hand");
    // The blocks share one shell and one WindowCursor, so this starts from the custom cursor left
    // by the block above. Later updates pass no picture because the first one is still held.
    update(CursorKind::Hand);
    const platform::CursorHandle h = c.current_custom_cursor;
    EXPECT_EQ(h, 0u);
    update(CursorKind::Custom);
    const platform::CursorHandle custom = c.current_custom_cursor;
    ASSERT_NE(custom, 0u);
    shell.calls.clear();
    update(CursorKind::Hand);
    // The way back to a standard shape also goes through "show" and "shape 0" before the wanted
    // shape 2.
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"show", "shape 0", "shape 2"}));
    EXPECT_EQ(c.current_custom_cursor, 0u);
    EXPECT_FALSE(c.shown_cursor);
  }
  {
    SCOPED_TRACE("a custom cursor set while the pointer is outside is given once it is in");
    shell.calls.clear();
    shell.pointer_over = false;
    update(CursorKind::Custom);
    EXPECT_EQ(shell.count("set"), 0u);
    shell.pointer_over = true;
    update(CursorKind::Custom);
    update(CursorKind::Custom);
    // Neither the update outside nor the second one inside adds a call: the cursor is set once, on
    // the first update with the pointer over the window.
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"set " + std::to_string(shell.handle_of_created(0))}));
  }
}

TEST_F(CursorTest, WithoutSystemCursorsThePictureIsDrawnAndTheShellHidden) {
  // The fake now refuses to make cursors, which drives the code to its fallback of drawing the
  // picture.
  shell.refuse = true;
  const CursorImage pic = picture(7, 32, 32, 3, 5);
  for (std::uint32_t n = 0; n < 3; ++n) {
    const CursorImage p = picture(n + 1);
    update(CursorKind::Custom, n == 0 ? &pic : &p);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"[window] system cursors unavailable: drawing the game's cursor\n"}));
  EXPECT_EQ(c.system_cursors, SystemCursors::Off);
  // Only the 1 x 1 probe was tried.
  EXPECT_EQ(shell.attempts, 1u);
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"hide"}));
  EXPECT_EQ(c.shell_cursor, kShellCursorHidden);
  EXPECT_TRUE(cursor_drawn(c, true));
  EXPECT_FALSE(cursor_drawn(c, false));
  // Back to a standard shape shows the shell cursor again.
  update(CursorKind::Hand);
  EXPECT_FALSE(cursor_drawn(c, true));
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"hide", "show", "shape 2"}));
}

TEST_F(CursorTest, DrawnCursorSwitchAndSizeCap) {
  struct Row {
    const char* what;
    CursorImage image;
    double scale;
    bool drawn_switch;
    bool system;  // shown as a system cursor
  };
  // The size after scaling counts, and either side can exceed the cap: 256 x 256 at 1 is still a
  // system cursor, but 200 x 200 at 1.5 would be 300 x 300 and is drawn instead.
  const Row rows[] = {
      {"256 x 256 at 1", picture(1, 256, 256), 1, false, true},
      {"300 x 10 at 1", picture(1, 300, 10), 1, false, false},
      {"10 x 300 at 1", picture(1, 10, 300), 1, false, false},
      {"200 x 200 at 1.5", picture(1, 200, 200), 1.5, false, false},
      {"32 x 32 with the drawn switch", picture(1), 1, true, false},
      {"2000 x 1 at 1.5", picture(1, 2000, 1), 1.5, false, false},
  };
  for (const Row& row : rows) {
    FakeCursors fresh;
    fresh.scale = row.scale;
    WindowCursor w = make_window_cursor();
    ASSERT_TRUE(take_cursor_picture(w, fresh, row.image, row.scale, row.drawn_switch));
    apply_cursor_kind(w, fresh, CursorKind::Custom, false);
    EXPECT_EQ(fresh.created.size(), row.system ? 1u : 0u) << row.what;
    EXPECT_EQ(cursor_drawn(w, true), !row.system) << row.what;
    // The texture keeps the picture's own width whatever the scale: 200 for the 200 x 200 row at
    // 1.5.
    EXPECT_EQ(w.cursor_texture_width, row.image.width) << row.what;
    // The drawn switch decides nothing: the next picture without it probes.
    EXPECT_EQ(w.system_cursors, row.drawn_switch ? SystemCursors::Undecided : SystemCursors::On) << row.what;
  }
  // A picture that does not hold its pixels is refused and nothing is kept.
  CursorImage short_picture = picture(1, 4, 4);
  // A 4 x 4 picture needs 16 pixels; with 15, reading by width and height would run past the end.
  short_picture.pixels.resize(15);
  EXPECT_FALSE(take_cursor_picture(c, shell, short_picture, 1, false));
  EXPECT_FALSE(c.cursor_picture);
}

TEST_F(CursorTest, ScaledCursorSizeAndHotSpot) {
  struct Row {
    std::uint32_t w, h;
    float hx, hy;
    double scale;
    std::int32_t cw, ch, chx, chy;
  };
  // Size and hot spot are multiplied by the scale and rounded, then the hot spot is held between 0
  // and side - 1. So x = 40 on a 32 wide cursor becomes 31 and y = -3 becomes 0, while 3 * 0.1 =
  // 0.3 would round to no cursor at all and is raised to 1.
  const Row rows[] = {
      {32, 32, 31, 31, 1.5, 48, 48, 47, 47},  // 46.5 rounds away from zero
      {32, 32, 3, 5, 1, 32, 32, 3, 5},
      {32, 16, 40, -3, 1, 32, 16, 31, 0},     // limited to the cursor
      {3, 3, 1, 1, 0.1, 1, 1, 0, 0},          // at least 1 x 1
      {5, 5, 2.5f, 2.5f, 1, 5, 5, 3, 3},
  };
  for (const Row& r : rows) {
    const std::optional<SystemCursorPicture> p = system_cursor_picture(picture(1, r.w, r.h, r.hx, r.hy), r.scale);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, r.cw);
    EXPECT_EQ(p->height, r.ch);
    EXPECT_EQ(p->hot_x, r.chx);
    EXPECT_EQ(p->hot_y, r.chy);
    EXPECT_EQ(p->argb.size(), static_cast<std::size_t>(r.cw) * r.ch);
  }
  // Through the shell: the made cursor is 48 x 48 at (47, 47).
  shell.scale = 1.5;
  const CursorImage pic = picture(1, 32, 32, 31, 31);
  update(CursorKind::Custom, &pic);
  ASSERT_EQ(shell.created_of_size(48, 48), 1u);
  EXPECT_EQ(shell.created.back().hot_x, 47);
  EXPECT_EQ(shell.created.back().hot_y, 47);
}

TEST_F(CursorTest, NearestSamplingThreeToFive) {
  // x * 3 / 5 for x = 0 .. 4, by hand.
  const std::array<std::uint32_t, 5> from = {0, 0, 1, 1, 2};
  CursorImage image{{}, 0, 0, 3, 3};
  // Nine distinct values, so that a wrong source pixel shows up. Alpha is 0xFF, so
  // unpremultiplying leaves them as they are.
  for (std::uint32_t n = 0; n < 9; ++n) image.pixels.push_back(0xFF000000u | (n + 1) * 0x10);
  const std::optional<SystemCursorPicture> p = system_cursor_picture(image, 5.0 / 3.0);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->width, 5);
  ASSERT_EQ(p->height, 5);
  for (std::uint32_t y = 0; y < 5; ++y) {
    for (std::uint32_t x = 0; x < 5; ++x) {
      // For example (4, 2) reads column from[4] = 2 of row from[2] = 1, which is pixel 1 * 3 + 2 =
      // 5, or 0xFF000060.
      EXPECT_EQ(p->argb[y * 5 + x], image.pixels[from[y] * 3 + from[x]]) << x << "," << y;
    }
  }
}

TEST_F(CursorTest, UnpremultiplyRows) {
  struct Row {
    std::uint32_t in, out;
  };
  // Each channel is (c * 255 + alpha / 2) / alpha, where the added half rounds to nearest. Alpha 0
  // has to be handled apart, as it would divide by zero. In the last row (255 * 255 + 32) / 64 is
  // 1016, which would spill into the next channel without the limit.
  const Row rows[] = {
      {0x80404040u, 0x80808080u},  // (0x40 * 255 + 64) / 128 = 128
      {0x01010101u, 0x01FFFFFFu},  // (255 + 0) / 1
      {0x00FFFFFFu, 0x00000000u},  // alpha 0
      {0x00000000u, 0x00000000u},
      {0xFF123456u, 0xFF123456u},  // opaque stays
      {0x80800000u, 0x80FF0000u},  // (128 * 255 + 64) / 128 = 255
      {0x40FF0000u, 0x40FF0000u},  // a channel above alpha is limited to 255
  };
  for (const Row& r : rows) EXPECT_EQ(unpremultiplied_cursor_pixel(r.in), r.out) << std::hex << r.in;
}

TEST_F(CursorTest, KeysSeparateEveryInput) {
  const CursorImage base = picture(1, 8, 8, 1, 2);
  // Entry 0 stays equal to the base, and each other entry changes one input. Entry 3 goes from 8 x
  // 8 to 4 x 16, which keeps the same 64 pixels, so only the sides can tell it apart.
  std::vector<CursorImage> variants(6, base);
  variants[1].pixels[63] ^= 1;
  variants[2].pixels.push_back(0);
  variants[3].width = 4;
  variants[3].height = 16;
  variants[4].hot_x = 1.5f;
  variants[5].hot_y = 3;
  std::vector<std::uint64_t> keys;
  for (const CursorImage& v : variants) keys.push_back(cursor_picture_key(v, 1));
  keys.push_back(cursor_picture_key(base, 2));
  // Equal contents in separate buffers give one key, which is what lets a repeated animation frame
  // find its cached cursor.
  EXPECT_EQ(cursor_picture_key(base, 1), cursor_picture_key(picture(1, 8, 8, 1, 2), 1));
  std::ranges::sort(keys);
  // Sorting puts equal keys side by side, so finding no equal neighbours proves all seven
  // distinct.
  EXPECT_EQ(std::ranges::adjacent_find(keys), keys.end());
}

TEST(PictureHash, AvxFormMatchesTheScalarOneAndSeesEveryWord) {
  if (!platform::cpu_has_avx2()) GTEST_SKIP() << "no AVX2";
  std::vector<std::uint32_t> words(1100);
  // A fixed xorshift seed gives the same words on every run. It must not be 0, because the three
  // shifts would then yield 0 for ever.
  std::uint32_t x = 2463534242u;
  for (std::uint32_t& w : words) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    w = x;
  }
  // Whole stripes of 16 words, with and without an odd stripe, and the tails after them.
  for (const std::size_t n : {0, 1, 15, 16, 17, 31, 32, 33, 48, 1024, 1031, 1100}) {
    const std::uint64_t scalar = picture_hash_scalar(words.data(), n);
    EXPECT_EQ(picture_hash_avx2(words.data(), n), scalar) << n;
    // There is no word to flip, and n - 1 would wrap around to a huge index.
    if (n == 0) continue;
    // Flipping any one bit of the first, middle or last word changes the hash in both forms.
    for (const std::size_t at : {std::size_t{0}, n / 2, n - 1}) {
      words[at] ^= 0x80000000u;
      EXPECT_NE(picture_hash_scalar(words.data(), n), scalar) << n << " " << at;
      EXPECT_NE(picture_hash_avx2(words.data(), n), scalar) << n << " " << at;
      // The flip is undone before the next position, so that the hash taken at the top of the loop
      // stays the right one to compare with.
      words[at] ^= 0x80000000u;
    }
  }
}

TEST_F(CursorTest, StatsLineNamesTheKey) {
  stats = true;
  const CursorImage pic = picture(3);
  update(CursorKind::Custom, &pic);
  update(CursorKind::Custom);
  char expected[64];
  std::snprintf(expected, sizeof expected, "[window] system cursor %016llx shown\n",
                static_cast<unsigned long long>(key(pic)));
  // One line for two updates: the second one leaves the same cursor shown and prints nothing.
  EXPECT_EQ(lines, (std::vector<std::string>{expected}));
}

TEST_F(CursorTest, DrawnRect) {
  render::gpu::GameCursorView v;
  v.pointer_x = 100;
  v.pointer_y = 50;
  v.width = 32;
  v.height = 32;
  v.hot_x = 3;
  v.hot_y = 5;
  v.window_width = 800;
  v.window_height = 600;
  struct Row {
    double scale;
    std::array<float, 4> rect;
  };
  // (x0, y0) = (100 - 3 s, 50 - 5 s); then (2 x0 / 800 - 1, 1 - 2 y0 / 600, 64 s / 800, -64 s / 600).
  const Row rows[] = {
      {1, {2 * 97 / 800.0f - 1, 1 - 2 * 45 / 600.0f, 64 / 800.0f, -64 / 600.0f}},
      {2, {2 * 94 / 800.0f - 1, 1 - 2 * 40 / 600.0f, 128 / 800.0f, -128 / 600.0f}},
  };
  // At scale 2 the corner is (100 - 6, 50 - 10) = (94, 40). The height is negative because window
  // y runs down while the target's y runs up.
  for (const Row& r : rows) {
    v.scale = r.scale;
    const std::optional<std::array<float, 4>> rect = render::gpu::game_cursor_rect(v);
    ASSERT_TRUE(rect);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR((*rect)[k], r.rect[k], 1e-6) << r.scale << " " << k;
  }
  // A window side of 0 counts as 1; a NaN hot spot draws nothing.
  v.scale = 1;
  v.window_width = 0;
  // With the width counted as 1 the left edge is 2 * 97 / 1 - 1 = 193, a finite number instead of
  // a division by zero.
  EXPECT_NEAR((*render::gpu::game_cursor_rect(v))[0], 2 * 97.0f - 1, 1e-3);
  v.hot_x = std::nanf("");
  EXPECT_FALSE(render::gpu::game_cursor_rect(v));
}

}  // namespace
}  // namespace orv::window
