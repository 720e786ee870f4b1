/*
 * Turns runs of 16.16 positions into source pixels. The scalar rows work out each position afresh
 * from the start of the run and set the result that the quicker paths must match bit for bit.
 * nearest_row and bilinear_row first test the run's range, then pick a cheaper loop or an AVX2
 * form, and fall back to the scalar row when the tests fail. The plane must have at least one
 * column and one row, since wrapping divides by the size and clamping needs a last index.
 */
#include "runtime/render/paint_bitmap_rows.h"

#include <algorithm>
#include <cmath>

namespace orv::render {
namespace {

// Position i of a run, in wrapping arithmetic so that absurd matrices stay defined; the
// indices are wrapped or clamped afterwards, so any value is safe.
std::int64_t fixed_at(std::int64_t base, std::int64_t step, std::int64_t i) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(base) +
                                   static_cast<std::uint64_t>(step) * static_cast<std::uint64_t>(i));
}

// Remainder in 0..n - 1 for positive n: C++ gives -1 % 5 = -1, which becomes 4.
std::int64_t euclid(std::int64_t i, std::int64_t n) noexcept {
  const std::int64_t r = i % n;
  return r < 0 ? r + n : r;
}

std::size_t place(std::int64_t i, std::uint32_t n, bool repeat) noexcept {
  return static_cast<std::size_t>(repeat ? euclid(i, n) : std::clamp<std::int64_t>(i, 0, std::int64_t{n} - 1));
}

// The four pixels weighed with 8-bit fractions, each channel's sum truncated once. The R/B and
// A/G channel pairs are carried in 64-bit words 32 bits apart, where the sums cannot meet.
inline std::uint32_t weigh_four(std::uint32_t p00, std::uint32_t p10, std::uint32_t p01, std::uint32_t p11,
                                std::uint32_t fx, std::uint32_t fy) noexcept {
  // The weights add up to 65536: fx = 64 and fy = 128 give 24576, 8192, 24576 and 8192. Four equal
  // pixels therefore come back unchanged.
  const std::uint64_t w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy), w01 = (256 - fx) * fy, w11 = fx * fy;
  const auto rb = [](std::uint32_t p) { return std::uint64_t{p & 0xFFu} | std::uint64_t{(p >> 16) & 0xFFu} << 32; };
  const auto ag = [](std::uint32_t p) { return std::uint64_t{(p >> 8) & 0xFFu} | std::uint64_t{p >> 24} << 32; };
  const std::uint64_t s_rb = rb(p00) * w00 + rb(p10) * w10 + rb(p01) * w01 + rb(p11) * w11;
  const std::uint64_t s_ag = ag(p00) * w00 + ag(p10) * w10 + ag(p01) * w01 + ag(p11) * w11;
  const auto b = static_cast<std::uint32_t>((s_rb >> 16) & 0xFF), r = static_cast<std::uint32_t>((s_rb >> 48) & 0xFF);
  const auto g = static_cast<std::uint32_t>((s_ag >> 16) & 0xFF), a = static_cast<std::uint32_t>((s_ag >> 48) & 0xFF);
  return a << 24 | r << 16 | g << 8 | b;
}

// Runs whose positions stay far from the 64-bit limits, where stepping cannot wrap.
constexpr std::int64_t kSafePosition = std::int64_t{1} << 50;
constexpr std::int64_t kSafeStep = std::int64_t{1} << 40;
// Within these bounds a position stays below 2^50 + 2^40 * 2^20, a little over 2^60, so plain
// signed arithmetic is enough.
constexpr std::int32_t kSafeCount = 1 << 20;

bool safe_run(const FixedStep& s, std::int32_t n) noexcept {
  return n <= kSafeCount && std::abs(s.u) < kSafePosition && std::abs(s.v) < kSafePosition &&
         std::abs(s.du) < kSafeStep && std::abs(s.dv) < kSafeStep;
}

// Whether every (pos + i step) >> 16 for i < n lies in [lo, hi), the positions running straight
// from the first to the last.
bool run_inside(std::int64_t pos, std::int64_t step, std::int32_t n, std::int64_t lo, std::int64_t hi) noexcept {
  // Needs n of at least 1; nearest_row returns early for less.
  const std::int64_t a = pos >> 16, b = (pos + step * (n - 1)) >> 16;
  return std::min(a, b) >= lo && std::max(a, b) < hi;
}

}  // namespace

std::int64_t to_fixed(double x) noexcept {
  // Tested first because the clamp lets a NaN through, and converting one to an integer is
  // undefined.
  if (std::isnan(x)) return 0;
  return static_cast<std::int64_t>(std::clamp(x * 65536.0, -1e15, 1e15));
}

void nearest_row_scalar(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, bool repeat, FixedStep s,
                        std::int32_t n, std::uint32_t* out) noexcept {
  for (std::int32_t i = 0; i < n; ++i) {
    const std::size_t col = place(fixed_at(s.u, s.du, i) >> 16, w, repeat);
    const std::size_t row = place(fixed_at(s.v, s.dv, i) >> 16, h, repeat);
    out[i] = pixels[row * w + col];
  }
}

void bilinear_row_scalar(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, bool repeat, FixedStep s,
                         std::int32_t n, std::uint32_t* out) noexcept {
  for (std::int32_t i = 0; i < n; ++i) {
    // U = 0x4000 (0.25) gives -0x4000: column -1 with fx = 192. Repeating, that mixes 64 parts of
    // the last column with 192 of the first; clamped, both taps are column 0.
    const std::int64_t u = fixed_at(s.u - 0x8000, s.du, i), v = fixed_at(s.v - 0x8000, s.dv, i);
    const std::int64_t c = u >> 16, r = v >> 16;
    const auto fx = static_cast<std::uint32_t>((u >> 8) & 0xFF), fy = static_cast<std::uint32_t>((v >> 8) & 0xFF);
    const std::size_t c0 = place(c, w, repeat), c1 = place(c + 1, w, repeat);
    const std::size_t r0 = place(r, h, repeat) * w, r1 = place(r + 1, h, repeat) * w;
    out[i] = weigh_four(pixels[r0 + c0], pixels[r0 + c1], pixels[r1 + c0], pixels[r1 + c1], fx, fy);
  }
}

void nearest_row(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, bool repeat, FixedStep s,
                 std::int32_t n, std::uint32_t* out) noexcept {
  if (n <= 0) return;
  // This comes before the loops below because they add steps in plain signed arithmetic, where an
  // overflow would be undefined.
  if (!safe_run(s, n)) {
    nearest_row_scalar(pixels, w, h, repeat, s, n, out);
    return;
  }
  std::int64_t u = s.u, v = s.v;
  if (repeat) {
    // Positions held modulo the plane's 16.16 size give the same wrapped indices.
    const std::int64_t wm = std::int64_t{w} << 16, hm = std::int64_t{h} << 16;
    u = euclid(u, wm);
    v = euclid(v, hm);
    // Reduced steps are not negative and stay below the size, so one subtraction after each
    // addition is enough. With w = 4 a step of -65536 becomes 196608: from column 0 the run goes
    // to 3, then 196608 + 196608 - 262144 = 131072, column 2.
    const std::int64_t du = euclid(s.du, wm), dv = euclid(s.dv, hm);
    for (std::int32_t i = 0; i < n; ++i) {
      out[i] = pixels[static_cast<std::size_t>(v >> 16) * w + static_cast<std::size_t>(u >> 16)];
      u += du;
      if (u >= wm) u -= wm;
      v += dv;
      if (v >= hm) v -= hm;
    }
    return;
  }
  if (run_inside(s.u, s.du, n, 0, w) && run_inside(s.v, s.dv, n, 0, h)) {
    if (s.dv == 0) {
      // A fixed row: its pixels are read in place.
      const std::uint32_t* row = pixels + static_cast<std::size_t>(v >> 16) * w;
      for (std::int32_t i = 0; i < n; ++i, u += s.du) out[i] = row[u >> 16];
      return;
    }
    for (std::int32_t i = 0; i < n; ++i, u += s.du, v += s.dv)
      out[i] = pixels[static_cast<std::size_t>(v >> 16) * w + static_cast<std::size_t>(u >> 16)];
    return;
  }
  const std::int64_t wl = std::int64_t{w} - 1, hl = std::int64_t{h} - 1;
  for (std::int32_t i = 0; i < n; ++i, u += s.du, v += s.dv) {
    const std::int64_t col = std::clamp<std::int64_t>(u >> 16, 0, wl), row = std::clamp<std::int64_t>(v >> 16, 0, hl);
    out[i] = pixels[static_cast<std::size_t>(row) * w + static_cast<std::size_t>(col)];
  }
}

void bilinear_row(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, bool repeat, FixedStep s,
                  std::int32_t n, std::uint32_t* out, bool avx2) noexcept {
  if (n <= 0) return;
  // Below this limit a position can take the half-pixel shift and one advance of eight steps
  // (under 2^29) without overflowing a signed 32-bit lane.
  constexpr std::int64_t kLane = (std::int64_t{1} << 30) - (std::int64_t{1} << 16);
  // Whole groups of sixteen: n = 37 gives 32, and the scalar row does the other 5.
  const std::int32_t wide = n & ~15;
  if (avx2 && !repeat && wide > 0 && w < (1u << 15) && h < (1u << 15) && std::abs(s.du) < (1 << 26) &&
      std::abs(s.dv) < (1 << 26) && std::abs(s.u) < kLane && std::abs(s.v) < kLane) {
    // Positions change evenly, so checking the first and last covers the run. The steps were
    // bounded just above, which keeps these 64-bit products from overflowing.
    const std::int64_t lu = s.u + s.du * (wide - 1), lv = s.v + s.dv * (wide - 1);
    if (std::abs(lu) < kLane && std::abs(lv) < kLane) {
      bilinear_row_clamped_avx2(pixels, w, h, s, wide, out);
      // The tail starts from s.u without the half-pixel shift, because the scalar row subtracts
      // 0x8000 itself.
      const FixedStep rest{s.u + s.du * wide, s.v + s.dv * wide, s.du, s.dv};
      bilinear_row_scalar(pixels, w, h, repeat, rest, n - wide, out + wide);
      return;
    }
  }
  bilinear_row_scalar(pixels, w, h, repeat, s, n, out);
}

}  // namespace orv::render
