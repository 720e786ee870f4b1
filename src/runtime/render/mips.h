#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/flash/display_node.h"
#include "runtime/render/fresh_allocator.h"

// Reduced copies of bitmaps (mip levels) for smoothed draws at half size or less: a plane halved
// by 2 x 2 block means, the number of halvings a draw needs, and the level with its rescaled
// inverse matrix. Library bitmaps keep their levels in a process-wide cache.
namespace orv::render {

using MipMatrix = flash::DisplayMatrix;  // target pixels to bitmap pixels

// A level's pixels; sizing it leaves them unset, for the halving writes every one.
using MipPixels = std::vector<std::uint32_t, FreshAllocator<std::uint32_t>>;

struct MipPlane {
  MipPixels pixels;
  std::uint32_t width = 0, height = 0;
};

// n = min(n, floor(length / 2)) means of the 2 x 2 blocks at columns 2i, 2i + 1 of two rows,
// per channel (sum + 2) >> 2. The AVX2 form (call only where the processor has it) gives the same
// bits eight pixels a step.
void average_row_pairs(const std::uint32_t* row0, std::size_t len0, const std::uint32_t* row1, std::size_t len1,
                       std::uint32_t* out, std::size_t n) noexcept;
void average_row_pairs_avx2(const std::uint32_t* row0, std::size_t len0, const std::uint32_t* row1, std::size_t len1,
                            std::uint32_t* out, std::size_t n) noexcept;

// The plane halved to ceil(w / 2) x ceil(h / 2): an odd last row averaged with itself, an odd
// last column by (q0 + q1 + 1) >> 1 of the rows' last pixels. `avx2` picks the row kernel.
MipPlane halve_plane(const std::uint32_t* pixels, std::size_t count, std::uint32_t w, std::uint32_t h, bool avx2);
// As above with the kernel the process uses.
MipPlane halve_plane(const std::uint32_t* pixels, std::size_t count, std::uint32_t w, std::uint32_t h);

// The halvings a draw at `inverse` needs (0 for none): only smoothed draws with a scale of at
// least 2 bitmap pixels per target pixel of bitmaps at least 2 x 2.
std::uint32_t mip_halvings(const MipMatrix& inverse, bool smooth, std::uint32_t w, std::uint32_t h) noexcept;

struct MipSelection {
  MipPlane level;
  MipMatrix inverse;
};

// The level a draw needs with its rescaled inverse matrix, or none.
std::optional<MipSelection> select_mip(const std::uint32_t* pixels, std::size_t count, std::uint32_t w,
                                       std::uint32_t h, const MipMatrix& inverse, bool smooth);

// A library bitmap's level `level` (1 or more), made on first use from its own pixels and kept for
// the process; null for an id that is no bitmap. Safe from any thread.
const MipPlane* library_mip_level(std::uint16_t character_id, std::uint32_t level);
// One look-up under the cache's read lock.
const MipPlane* find_mip_level(std::uint16_t character_id, std::uint32_t level);
// Pixels the cache holds.
std::uint64_t mip_cache_pixels();
// Empties the cache for a fresh library; the levels handed out stay allocated.
void reset_mip_cache();

}  // namespace orv::render
