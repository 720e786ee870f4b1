/*
 * Turns the game's pictures into shell colour cursors where it can, and keeps the shell's pointer
 * in step with the kind the game wants. take_cursor_picture leaves in wanted_cursor the key of a
 * cached or new cursor, or nothing when the picture has to be drawn; apply_cursor_kind, called
 * after it, gives that cursor's handle to the shell and records it in shown_cursor. The cache owns
 * the handles, and current_custom_cursor and applied_custom_cursor are only copies, so eviction
 * clears a matching copy before it frees the handle.
 */
#include "runtime/window/cursor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cinttypes>
#include <cstdio>

#include "platform/console.h"
#include "runtime/window/picture_hash.h"

namespace orv::window {
namespace {

// Each step can be undone (xor with a right shift, product with an odd number), so different
// inputs give different outputs. 0 maps to 0.
std::uint64_t mix64(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

// round(v) half away from zero in 32-bit floats, as an integer limited to LO..HI; NaN gives LO.
std::int64_t rounded_within(float v, std::int64_t lo, std::int64_t hi) {
  const float r = std::round(v);
  // Written as a negation because every comparison with NaN is false, which sends NaN to LO.
  if (!(r >= static_cast<float>(lo))) return lo;
  // As a float, 4294967295 becomes 4294967296. Returning HI here keeps the result in range, and
  // what reaches the cast fits 64 bits.
  if (r >= static_cast<float>(hi)) return hi;
  return static_cast<std::int64_t>(r);
}

void print_stderr(std::string_view line) { platform::write_stderr(line); }

bool image_usable(const CursorImage& image) {
  // The product is taken in 64 bits, since two 32-bit sides can overflow 32. Extra pixels after
  // the picture are accepted.
  return image.width > 0 && image.height > 0 &&
         image.pixels.size() >= static_cast<std::uint64_t>(image.width) * image.height;
}

void add_to_cache(WindowCursor& c, platform::ShellCursors& shell, std::uint64_t key, platform::CursorHandle handle) {
  // A full cache gives up its oldest entry, or the second oldest when the oldest is the cursor
  // being shown, because the shell may still be using that handle.
  if (c.cursor_cache.size() >= kCursorCacheSize) {
    std::size_t index = 0;
    if (c.shown_cursor) {
      const auto it = std::ranges::find_if(c.cursor_cache, [&](const CursorCacheEntry& e) { return e.key != *c.shown_cursor; });
      if (it != c.cursor_cache.end()) index = static_cast<std::size_t>(it - c.cursor_cache.begin());
    }
    const platform::CursorHandle removed = remove_at(c.cursor_cache, index);
    // Both copies are cleared before the free, so apply_cursor_kind cannot hand a freed handle to
    // the shell.
    if (removed == c.current_custom_cursor) c.current_custom_cursor = 0;
    if (removed == c.applied_custom_cursor) c.applied_custom_cursor = 0;
    shell.free_cursor(removed);
  }
  c.cursor_cache.push_back({key, handle});
}

// The pointer refers into the vector and is good only until the next add_to_cache.
const CursorCacheEntry* cache_entry(const WindowCursor& c, std::uint64_t key) {
  const auto it = std::ranges::find(c.cursor_cache, key, &CursorCacheEntry::key);
  return it == c.cursor_cache.end() ? nullptr : &*it;
}

// Whether the shell can show colour cursors at all: a 1 x 1 one is tried once.
void decide_system_cursors(WindowCursor& c, platform::ShellCursors& shell) {
  const std::uint32_t probe = 0xFF000000u;
  // The trial cursor is freed at once; only whether it could be made matters. The answer replaces
  // Undecided, the one state in which take_cursor_picture calls this.
  if (const platform::CursorHandle h = shell.create_color_cursor(&probe, 1, 1, 0, 0); h != 0) {
    shell.free_cursor(h);
    c.system_cursors = SystemCursors::On;
    return;
  }
  c.print("[window] system cursors unavailable: drawing the game's cursor\n");
  c.system_cursors = SystemCursors::Off;
}

// A standard shape replaces the custom cursor at the shell, so the applied handle is forgotten and
// the same cursor is given again when it is next wanted.
void show_shell_shape(WindowCursor& c, platform::ShellCursors& shell, std::uint8_t shape) {
  shell.set_shape(shape);
  c.applied_custom_cursor = 0;
}

}  // namespace

WindowCursor make_window_cursor() {
  WindowCursor c;
  c.cursor_cache.reserve(kCursorCacheSize);
  // print has no default in the struct and is called without a null test, so it has to be set
  // before the cursor is used.
  c.print = &print_stderr;
  return c;
}

// The cache compares this key alone and never the pixels, so whatever changes the finished cursor
// has to be part of it. Floats enter by their bits, so hot spots 0 and -0 give different keys.
std::uint64_t cursor_picture_key(const CursorImage& image, double scale) {
  std::uint64_t h = picture_hash(image.pixels.data(), image.pixels.size());
  const std::uint64_t fields[] = {image.pixels.size(),
                                  std::uint64_t{image.width} << 32 | image.height,
                                  std::uint64_t{std::bit_cast<std::uint32_t>(image.hot_x)} << 32 |
                                      std::bit_cast<std::uint32_t>(image.hot_y),
                                  std::bit_cast<std::uint64_t>(scale)};
  // Each field spread by its own odd multiplier, then one mix over the sum.
  constexpr std::uint64_t kSpread[] = {0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0x85EBCA77C2B2AE63ull,
                                       0xD6E8FEB86659FD93ull};
  // The constant added and the multiplier both depend on the position, so equal values in two
  // fields contribute differently.
  for (std::size_t i = 0; i < 4; ++i) h += mix64(fields[i] + kSpread[i]) * kSpread[3 - i];
  return mix64(h);
}

std::uint32_t unpremultiplied_cursor_pixel(std::uint32_t p) {
  const std::uint32_t a = p >> 24;
  if (a == 0) return 0;
  // Adding a / 2 rounds to nearest: c = 64 at a = 128 gives (16320 + 64) / 128 = 128. A channel
  // larger than its alpha would pass 255, hence the limit.
  const auto channel = [a](std::uint32_t c) { return std::min((c * 255 + a / 2) / a, 255u); };
  return a << 24 | channel((p >> 16) & 0xFF) << 16 | channel((p >> 8) & 0xFF) << 8 | channel(p & 0xFF);
}

std::optional<SystemCursorPicture> system_cursor_picture(const CursorImage& image, double scale) {
  if (!image_usable(image)) return std::nullopt;
  const float s = static_cast<float>(scale);
  const std::int64_t cw = rounded_within(static_cast<float>(image.width) * s, 1, 4294967295);
  const std::int64_t ch = rounded_within(static_cast<float>(image.height) * s, 1, 4294967295);
  // Tested before the narrowing and the allocation, so the buffer holds at most 256 x 256 pixels.
  // A 200-pixel side at scale 1.5 becomes 300 and is refused.
  if (cw > kMaxSystemCursorSide || ch > kMaxSystemCursorSide) return std::nullopt;
  SystemCursorPicture out;
  out.width = static_cast<std::int32_t>(cw);
  out.height = static_cast<std::int32_t>(ch);
  out.argb.resize(static_cast<std::size_t>(cw * ch));
  const std::uint64_t w = image.width, h = image.height;
  for (std::int64_t y = 0; y < ch; ++y) {
    // Rounds down to a source row below h: 2 rows stretched to 3 read rows 0, 0 and 1.
    const std::uint64_t sy = static_cast<std::uint64_t>(y) * h / static_cast<std::uint64_t>(ch);
    for (std::int64_t x = 0; x < cw; ++x) {
      const std::uint64_t sx = static_cast<std::uint64_t>(x) * w / static_cast<std::uint64_t>(cw);
      out.argb[static_cast<std::size_t>(y * cw + x)] = unpremultiplied_cursor_pixel(image.pixels[sy * w + sx]);
    }
  }
  // The hot spot is scaled like the picture and kept inside it: 40 at scale 1.5 is 60, limited to
  // 47 when the cursor is 48 wide.
  out.hot_x = static_cast<std::int32_t>(rounded_within(image.hot_x * s, 0, cw - 1));
  out.hot_y = static_cast<std::int32_t>(rounded_within(image.hot_y * s, 0, ch - 1));
  return out;
}

// Ownership of the handle passes to the caller, who has to free it. An index past the end changes
// nothing and gives 0.
platform::CursorHandle remove_at(std::vector<CursorCacheEntry>& cache, std::size_t index) {
  if (index >= cache.size()) return 0;
  const platform::CursorHandle h = cache[index].handle;
  cache.erase(cache.begin() + static_cast<std::ptrdiff_t>(index));
  return h;
}

bool take_cursor_picture(WindowCursor& c, platform::ShellCursors& shell, const CursorImage& image, double scale,
                         bool drawn) {
  // Cleared first, so each way out that finds no system cursor leaves the picture to be drawn.
  c.wanted_cursor.reset();
  if (!image_usable(image)) return false;
  const std::uint64_t key = cursor_picture_key(image, scale);
  if (!drawn) {
    if (c.system_cursors == SystemCursors::Undecided) decide_system_cursors(c, shell);
    if (c.system_cursors == SystemCursors::On) {
      if (cache_entry(c, key) != nullptr) {
        c.wanted_cursor = key;
      } else if (const std::optional<SystemCursorPicture> picture = system_cursor_picture(image, scale)) {
        const platform::CursorHandle h =
            shell.create_color_cursor(picture->argb.data(), picture->width, picture->height, picture->hot_x, picture->hot_y);
        // A handle of 0 is not cached, so the same picture is tried again when it next arrives.
        if (h != 0) {
          add_to_cache(c, shell, key, h);
          c.wanted_cursor = key;
        }
      }
    }
  }
  // Kept even when a system cursor was made. Size and hot spot stay in unscaled picture pixels.
  c.cursor_texture_width = image.width;
  c.cursor_texture_height = image.height;
  c.cursor_hot_x = image.hot_x;
  c.cursor_hot_y = image.hot_y;
  c.cursor_picture = true;
  return true;
}

void apply_cursor_kind(WindowCursor& c, platform::ShellCursors& shell, CursorKind kind, bool stats) {
  c.cursor_kind = kind;
  if (kind == CursorKind::Custom && c.wanted_cursor) {
    // Coming back from hidden takes two calls: this one only shows the pointer and sets
    // cursor_reshown, and the next one clears the flag and picks the cursor.
    if (c.shell_cursor == kShellCursorHidden) {
      shell.show(true);
      c.shell_cursor = 0;
      c.cursor_reshown = true;
      c.shown_cursor.reset();
      return;
    }
    if (c.cursor_reshown) {
      c.cursor_reshown = false;
      c.shown_cursor.reset();
    }
    if (c.shown_cursor != c.wanted_cursor && c.system_cursors == SystemCursors::On) {
      if (const CursorCacheEntry* e = cache_entry(c, *c.wanted_cursor)) {
        c.current_custom_cursor = e->handle;
        c.shown_cursor = e->key;
        if (stats) {
          char line[64];
          std::snprintf(line, sizeof line, "[window] system cursor %016" PRIx64 " shown\n", e->key);
          c.print(line);
        }
      }
    }
    // SDL keeps a cursor given to it for its window; one set while the pointer was outside is
    // given again once the pointer is in.
    if (c.current_custom_cursor != 0 && c.applied_custom_cursor != c.current_custom_cursor &&
        shell.pointer_over_window()) {
      shell.set_cursor(c.current_custom_cursor);
      // Recorded only once the shell has it, so while the pointer is outside each later call tries
      // again.
      c.applied_custom_cursor = c.current_custom_cursor;
    }
    return;
  }

  // Leaving a system cursor first puts the shell back to a visible shape 0, so the comparison with
  // shell_cursor below starts from a known state.
  if (c.shown_cursor || c.cursor_reshown) {
    c.shown_cursor.reset();
    c.cursor_reshown = false;
    if (c.system_cursors == SystemCursors::On) c.current_custom_cursor = 0;
    shell.show(true);
    show_shell_shape(c, shell, 0);
    c.shell_cursor = 0;
  }
  std::uint8_t shape = static_cast<std::uint8_t>(kind);
  // A custom kind without a system cursor hides the shell's pointer when a picture is there to be
  // drawn, and otherwise falls back to shape 0.
  if (kind == CursorKind::Custom) shape = c.cursor_picture ? static_cast<std::uint8_t>(CursorKind::Hidden) : 0;
  if (shape == static_cast<std::uint8_t>(CursorKind::Hidden)) {
    if (c.shell_cursor != kShellCursorHidden) {
      shell.show(false);
      c.shell_cursor = kShellCursorHidden;
    }
    return;
  }
  if (c.shell_cursor != shape) {
    if (c.shell_cursor == kShellCursorHidden) shell.show(true);
    show_shell_shape(c, shell, shape);
    c.shell_cursor = shape;
  }
}

bool cursor_drawn(const WindowCursor& c, bool pointer_inside) {
  // wanted_cursor decides rather than shown_cursor, so the picture is not drawn during the call or
  // two before the shell gets its system cursor.
  return pointer_inside && c.cursor_kind == CursorKind::Custom && c.cursor_picture && !c.wanted_cursor;
}

}  // namespace orv::window
