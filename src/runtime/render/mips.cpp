/*
 * Shrinks bitmaps by repeated 2 x 2 averaging, each level made from the one before it. select_mip
 * counts the halvings a draw needs, builds a private plane and rescales the matrix to match, while
 * library_mip_level keeps its planes in a shared cache. Cached planes are handed out as raw
 * pointers that are used after the lock is gone, so a stored plane is const, and a reset sets it
 * aside rather than freeing it.
 */
#include "runtime/render/mips.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "runtime/drawing/library_pixels.h"
#include "runtime/startup/switches.h"

namespace orv::render {
namespace {

// Rounds up without forming v + 1, which would wrap to 0 at the largest value: 5 gives 3, 0 gives
// 0.
constexpr std::uint32_t half_up(std::uint32_t v) noexcept { return v / 2 + (v & 1); }

struct MipCache {
  std::shared_mutex lock;
  std::map<std::pair<std::uint16_t, std::uint32_t>, std::unique_ptr<const MipPlane>> entries;
  // The sum over `entries` alone; dropped planes do not count.
  std::uint64_t pixels = 0;
  // The levels of libraries reset away: a draw may still hold one.
  std::vector<std::unique_ptr<const MipPlane>> dropped;
};

MipCache& mip_cache() {
  static MipCache* cache = new MipCache;  // lives for the process
  return *cache;
}

}  // namespace

void average_row_pairs(const std::uint32_t* row0, std::size_t len0, const std::uint32_t* row1, std::size_t len1,
                       std::uint32_t* out, std::size_t n) noexcept {
  n = std::min(n, std::min(len0, len1) / 2);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t p00 = row0[2 * i], p01 = row0[2 * i + 1], p10 = row1[2 * i], p11 = row1[2 * i + 1];
    // Two channels per word, each in a 16-bit field: four bytes plus 2 make at most 1022, so no
    // sum reaches its neighbour.
    const std::uint32_t rb =
        (((p00 & 0x00FF00FFu) + (p01 & 0x00FF00FFu) + (p10 & 0x00FF00FFu) + (p11 & 0x00FF00FFu) + 0x00020002u) >> 2) &
        0x00FF00FFu;
    const std::uint32_t ag = ((p00 >> 8) & 0x00FF00FFu) + ((p01 >> 8) & 0x00FF00FFu) + ((p10 >> 8) & 0x00FF00FFu) +
                             ((p11 >> 8) & 0x00FF00FFu);
    // Times 64 is a shift up by 8 and down by 2 in one, which leaves the means in the high bytes;
    // 0x80 is the rounding 2 times 64. The most a field can hold is 1020 * 64 + 128 = 65408, still
    // within 16 bits.
    out[i] = rb | ((ag * 64 + 0x00800080u) & 0xFF00FF00u);
  }
}

MipPlane halve_plane(const std::uint32_t* pixels, std::size_t count, std::uint32_t w, std::uint32_t h, bool avx2) {
  MipPlane out;
  out.width = half_up(w);
  out.height = half_up(h);
  // Too few pixels for w x h still gives a plane of the halved size, filled with 0.
  if (w == 0 || h == 0 || count < std::uint64_t{w} * h) {
    out.height = h == 0 ? 0 : out.height;
    out.pixels.assign(std::size_t{out.width} * out.height, 0);
    return out;
  }
  out.pixels.resize(std::size_t{out.width} * out.height);
  for (std::uint32_t k = 0; k < out.height; ++k) {
    const std::uint32_t* r0 = pixels + std::size_t{2 * k} * w;
    // With h = 5 the last step, k = 2, reads row 4 twice instead of a row past the end.
    const std::uint32_t* r1 = pixels + std::size_t{std::min(2 * k + 1, h - 1)} * w;
    std::uint32_t* o = out.pixels.data() + std::size_t{k} * out.width;
    if (avx2)
      average_row_pairs_avx2(r0, w, r1, w, o, w / 2);
    else
      average_row_pairs(r0, w, r1, w, o, w / 2);
    if (w & 1) {
      const std::uint32_t q0 = r0[w - 1], q1 = r1[w - 1];
      std::uint32_t v = 0;
      // The 2 x 2 mean with the column doubled, (2 q0 + 2 q1 + 2) >> 2, comes to the same value.
      for (int s = 0; s < 32; s += 8) v |= ((((q0 >> s) & 0xFF) + ((q1 >> s) & 0xFF) + 1) >> 1) << s;
      o[out.width - 1] = v;
    }
  }
  return out;
}

MipPlane halve_plane(const std::uint32_t* pixels, std::size_t count, std::uint32_t w, std::uint32_t h) {
  return halve_plane(pixels, count, w, h, startup::switches::use_avx2());
}

std::uint32_t mip_halvings(const MipMatrix& m, bool smooth, std::uint32_t w, std::uint32_t h) noexcept {
  // The mean scale over both axes: a draw squeezed by 8 one way and by 1 the other counts as about
  // 2.8.
  const double s = std::sqrt(std::fabs(m.a * m.d - m.c * m.b));
  // Written as !(s >= 2) so that a NaN scale also gives 0.
  if (!smooth || !(s >= 2) || w < 2 || h < 2) return 0;
  std::uint32_t n = 1, lw = half_up(w), lh = half_up(h);
  // A scale of 5 on a 100 x 100 bitmap: 5 / 2 is still at least 2, 5 / 4 is not, so n ends at 2.
  while (n < 32 && s / std::ldexp(1.0, static_cast<int>(n)) >= 2 && lw >= 2 && lh >= 2) {
    ++n;
    lw = half_up(lw);
    lh = half_up(lh);
  }
  return n;
}

std::optional<MipSelection> select_mip(const std::uint32_t* pixels, std::size_t count, std::uint32_t w,
                                       std::uint32_t h, const MipMatrix& inverse, bool smooth) {
  const std::uint32_t n = mip_halvings(inverse, smooth, w, h);
  if (n == 0 || pixels == nullptr || count < std::uint64_t{w} * h) return std::nullopt;
  MipSelection sel;
  sel.level = halve_plane(pixels, count, w, h);
  for (std::uint32_t k = 1; k < n; ++k) {
    MipPlane next = halve_plane(sel.level.pixels.data(), sel.level.pixels.size(), sel.level.width, sel.level.height);
    sel.level = std::move(next);
  }
  // The true size ratio, not a power of two: a width of 5 halves to 3, so rw is 0.6 and the level
  // still spans the whole bitmap.
  const double rw = static_cast<double>(sel.level.width) / w, rh = static_cast<double>(sel.level.height) / h;
  sel.inverse = {inverse.a * rw, inverse.b * rh, inverse.c * rw, inverse.d * rh, inverse.tx * rw, inverse.ty * rh};
  return sel;
}

const MipPlane* find_mip_level(std::uint16_t character_id, std::uint32_t level) {
  MipCache& c = mip_cache();
  std::shared_lock read(c.lock);
  const auto it = c.entries.find({character_id, level});
  return it == c.entries.end() ? nullptr : it->second.get();
}

const MipPlane* library_mip_level(std::uint16_t character_id, std::uint32_t level) {
  if (level == 0) return nullptr;
  if (const MipPlane* hit = find_mip_level(character_id, level)) return hit;
  const drawing::DecodedBitmap* full = drawing::library_bitmap_pixels(character_id);
  if (full == nullptr) return nullptr;
  const MipPlane* previous = nullptr;
  for (std::uint32_t k = 1; k <= level; ++k) {
    if (const MipPlane* have = find_mip_level(character_id, k)) {
      previous = have;
      continue;
    }
    // Halved with no lock held, so look-ups go on meanwhile; two threads may make the same level
    // at once.
    MipPlane made = previous == nullptr
                        ? halve_plane(full->pixels.data(), full->pixels.size(), full->width, full->height)
                        : halve_plane(previous->pixels.data(), previous->pixels.size(), previous->width,
                                      previous->height);
    MipCache& c = mip_cache();
    std::unique_lock write(c.lock);
    auto& slot = c.entries[{character_id, k}];
    // Another thread may have stored this level in between. Its plane stays, since callers may
    // hold it, and `made` is thrown away.
    if (slot == nullptr) {
      // Counted before the move takes the pixels out of `made`.
      c.pixels += made.pixels.size();
      slot = std::make_unique<const MipPlane>(std::move(made));
    }
    previous = slot.get();
  }
  return previous;
}

std::uint64_t mip_cache_pixels() {
  MipCache& c = mip_cache();
  std::shared_lock read(c.lock);
  return c.pixels;
}

void reset_mip_cache() {
  MipCache& c = mip_cache();
  std::unique_lock write(c.lock);
  for (auto& [key, level] : c.entries) c.dropped.push_back(std::move(level));
  c.entries.clear();
  c.pixels = 0;
}

}  // namespace orv::render
