#pragma once

// The window's side of the game's cursor: standard shapes and hiding through the shell, the
// game's pictures turned into system cursors kept in a cache of eight, and the picture kept for
// drawing over the frame when no system cursor shows it. Window thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/window_shell.h"
#include "runtime/window/game_link.h"

namespace orv::window {

inline constexpr std::size_t kCursorCacheSize = 8;
// A picture whose scaled size exceeds this on a side is drawn rather than made a system cursor.
inline constexpr std::uint32_t kMaxSystemCursorSide = 256;
inline constexpr std::uint8_t kShellCursorHidden = 255;

enum class SystemCursors : std::uint8_t { Off = 0, On = 1, Undecided = 2 };

struct CursorCacheEntry {
  std::uint64_t key = 0;
  platform::CursorHandle handle = 0;
};

using CursorLinePrinter = void (*)(std::string_view line);

struct WindowCursor {
  // The picture to show as a system cursor, and the one set now.
  std::optional<std::uint64_t> wanted_cursor;
  std::optional<std::uint64_t> shown_cursor;
  SystemCursors system_cursors = SystemCursors::Undecided;
  std::vector<CursorCacheEntry> cursor_cache;  // oldest first
  // The shell cursor was shown again for a custom cursor.
  bool cursor_reshown = false;
  // The picture held for drawing.
  std::uint32_t cursor_texture_width = 1;
  std::uint32_t cursor_texture_height = 1;
  float cursor_hot_x = 0;
  float cursor_hot_y = 0;
  bool cursor_picture = false;
  // The shape set on the shell, kShellCursorHidden while it is hidden.
  std::uint8_t shell_cursor = 0;
  CursorKind cursor_kind = CursorKind::Arrow;
  // The custom cursor the window shows while the pointer is in it, and the last one given to
  // the shell (a standard shape clears it).
  platform::CursorHandle current_custom_cursor = 0;
  platform::CursorHandle applied_custom_cursor = 0;
  CursorLinePrinter print;
};

WindowCursor make_window_cursor();

// The picture's identity at display scale SCALE: a hash of its pixels, pixel count, size, hot
// spot and the scale.
std::uint64_t cursor_picture_key(const CursorImage& image, double scale);

// A premultiplied 0xAARRGGBB word as straight alpha: alpha 0 gives 0, else each channel
// min((c * 255 + a / 2) / a, 255).
std::uint32_t unpremultiplied_cursor_pixel(std::uint32_t p);

// The system cursor made from a picture: straight-alpha pixels, size and hot spot.
struct SystemCursorPicture {
  std::vector<std::uint32_t> argb;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t hot_x = 0;
  std::int32_t hot_y = 0;
};

// The picture scaled by SCALE with nearest sampling; nothing when it is empty, holds fewer than
// width x height pixels, or would exceed kMaxSystemCursorSide on a side.
std::optional<SystemCursorPicture> system_cursor_picture(const CursorImage& image, double scale);

// Removes the entry at INDEX, moving the later ones down; its cursor handle.
platform::CursorHandle remove_at(std::vector<CursorCacheEntry>& cache, std::size_t index);

// A new picture from the game (SCALE the display scale, DRAWN the drawn-cursor switch): the
// system cursor looked up or made, and the picture kept for drawing. False when the picture is
// unusable (nothing is kept); the caller then uploads nothing.
bool take_cursor_picture(WindowCursor& c, platform::ShellCursors& shell, const CursorImage& image, double scale,
                         bool drawn);

// Applies the kind the game wants; STATS prints each system cursor shown.
void apply_cursor_kind(WindowCursor& c, platform::ShellCursors& shell, CursorKind kind, bool stats);

// Whether the picture is drawn over the frame rather than shown by the system.
bool cursor_drawn(const WindowCursor& c, bool pointer_inside);

}  // namespace orv::window
