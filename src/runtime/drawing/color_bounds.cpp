/*
 * Finds the smallest rectangle around the pixels that pass a masked colour comparison. The native
 * converts its arguments, readies the bitmap and its plane, then asks a yes/no row scan where
 * matches lie; a row is searched pixel by pixel only after that scan reports a hit. The scan has a
 * scalar and an AVX2 form, and both must agree with pixel_matches, or the box would depend on the
 * processor.
 */
#include "runtime/drawing/color_bounds.h"

#include <immintrin.h>

#include <algorithm>

#include "runtime/builtins/array.h"
#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/library_pixels.h"
#include "runtime/flash/geom.h"
#include "runtime/object/conv.h"
#include "runtime/render/unpremultiply.h"
#include "runtime/startup/switches.h"

namespace orv::drawing {

namespace {

// A multiple of 8, so only the last block of a scan can leave a tail for the scalar loop.
constexpr std::uint64_t kBlock = 256;

// Returns an index from the start of p, not from `from`. The caller asks only after the row scan
// found a hit in the same range, so -1 does not become an edge.
std::int64_t first_match(const std::uint32_t* p, std::int64_t from, std::int64_t to, const ColorTest& t) {
  for (std::int64_t i = from; i < to; ++i) {
    if (pixel_matches(p[i], t)) return i;
  }
  return -1;
}

std::int64_t last_match(const std::uint32_t* p, std::int64_t from, std::int64_t to, const ColorTest& t) {
  for (std::int64_t i = to - 1; i >= from; --i) {
    if (pixel_matches(p[i], t)) return i;
  }
  return -1;
}

// One channel un-premultiplied: (c * table[a] + 0x8000) >> 16, at most 255, in unsigned
// 32-bit arithmetic as the scalar rule.
[[gnu::target("avx2")]] inline __m256i unpremultiply_lane(__m256i c, __m256i t) {
  const __m256i v = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(c, t), _mm256_set1_epi32(0x8000)), 16);
  return _mm256_min_epu32(v, _mm256_set1_epi32(255));
}

// Each 32-bit lane comes back all ones where the pixel passes and zero where it fails, so results
// can be ORed together.
[[gnu::target("avx2")]] inline __m256i match_lanes(__m256i p, const ColorTest& t) {
  __m256i c = p;
  if (!t.alpha_only) {
    const __m256i bytes = _mm256_set1_epi32(0xFF);
    const __m256i a = _mm256_srli_epi32(p, 24);
    // One gather indexed by alpha fetches the factor that all three colour channels of a pixel
    // share.
    const __m256i tab = _mm256_i32gather_epi32(reinterpret_cast<const int*>(render::unpremultiply_table.data()), a, 4);
    const __m256i r = unpremultiply_lane(_mm256_and_si256(_mm256_srli_epi32(p, 16), bytes), tab);
    const __m256i g = unpremultiply_lane(_mm256_and_si256(_mm256_srli_epi32(p, 8), bytes), tab);
    const __m256i b = unpremultiply_lane(_mm256_and_si256(p, bytes), tab);
    c = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(a, 24), _mm256_slli_epi32(r, 16)),
                        _mm256_or_si256(_mm256_slli_epi32(g, 8), b));
    c = _mm256_blendv_epi8(c, p, _mm256_cmpeq_epi32(a, bytes));               // alpha 255: as stored
    c = _mm256_andnot_si256(_mm256_cmpeq_epi32(a, _mm256_setzero_si256()), c);  // alpha 0 reads 0
  }
  const __m256i eq = _mm256_cmpeq_epi32(_mm256_and_si256(c, _mm256_set1_epi32(static_cast<int>(t.mask))),
                                        _mm256_set1_epi32(static_cast<int>(t.colour)));
  // XOR with all ones inverts the answer when non-matching pixels are wanted.
  return t.find ? eq : _mm256_xor_si256(eq, _mm256_set1_epi32(-1));
}

}  // namespace

// A mask such as 0xFF000000 has no colour bits, and un-premultiplying leaves alpha unchanged, so
// the conversion can be skipped.
ColorTest make_color_test(std::uint32_t mask, std::uint32_t colour, bool find) noexcept {
  return {mask, colour, find, (mask & 0x00FFFFFFu) == 0};
}

bool pixel_matches(std::uint32_t p, const ColorTest& t) noexcept {
  const std::uint32_t c = t.alpha_only ? p : unpremultiply_argb(p);
  // A colour with bits outside the mask can never be equal: mask 0x000000FF with colour 0x00000100
  // fails for each pixel, so with find false each pixel passes.
  return ((c & t.mask) == t.colour) == t.find;
}

bool any_pixel_matches_scalar(const std::uint32_t* p, std::uint64_t n, const ColorTest& t) noexcept {
  for (std::uint64_t i = 0; i < n; ++i) {
    if (pixel_matches(p[i], t)) return true;
  }
  return false;
}

// ORs the lanes of a whole block and branches once per block. For n = 300 the first block is 32
// vectors; the second has 44 pixels, which are 5 vectors and 4 scalar tests.
[[gnu::target("avx2")]] bool any_pixel_matches_avx2(const std::uint32_t* p, std::uint64_t n,
                                                    const ColorTest& t) noexcept {
  for (std::uint64_t start = 0; start < n; start += kBlock) {
    const std::uint64_t end = std::min(n, start + kBlock);
    __m256i any = _mm256_setzero_si256();
    std::uint64_t i = start;
    for (; i + 8 <= end; i += 8) {
      any = _mm256_or_si256(any, match_lanes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)), t));
    }
    if (!_mm256_testz_si256(any, any)) return true;
    for (; i < end; ++i) {
      if (pixel_matches(p[i], t)) return true;
    }
  }
  return false;
}

bool color_scan_uses_avx2() noexcept { return startup::switches::use_avx2(); }

bool any_pixel_matches(const std::uint32_t* p, std::uint64_t n, const ColorTest& t) noexcept {
  return color_scan_uses_avx2() ? any_pixel_matches_avx2(p, n, t) : any_pixel_matches_scalar(p, n, t);
}

abi::NativeResult bitmap_data_get_color_bounds_rect(abi::Value receiver, const abi::Value* argv,
                                                    std::uint64_t argc) {
  std::uint32_t mask = 0, colour = 0;
  // Arguments are converted before the receiver is checked, so a throwing conversion comes first.
  // With no arguments mask and colour are 0 and find is true, which each pixel passes, giving the
  // whole bitmap.
  if (argc > 0) {
    const object::Result<std::uint32_t> m = builtins::to_uint32(argv[0]);
    if (!m) return object::native_threw();
    mask = *m;
  }
  if (argc > 1) {
    const object::Result<std::uint32_t> c = builtins::to_uint32(argv[1]);
    if (!c) return object::native_threw();
    colour = *c;
  }
  const bool find = argc > 2 ? object::to_boolean(argv[2]) : true;
  const Result<BitmapStore*> r = ready_bitmap_data(receiver);
  if (!r) return object::native_threw();
  BitmapStore& s = **r;
  const auto none = [] { return object::native_value(flash::new_rectangle(0, 0, 0, 0)); };
  if (s.width == 0 || s.height == 0) return none();
  // Loading and waiting come before the base pointer is taken, since the scan reads the plane
  // directly.
  ensure_library_pixels(s);
  render::wait_plane_idle(s.plane);
  const ColorTest t = make_color_test(mask, colour, find);
  const std::int64_t w = s.width, h = s.height;
  const std::uint32_t* base = s.plane.v.data();
  const auto row = [base, w](std::int64_t y) { return base + y * w; };
  const bool avx2 = color_scan_uses_avx2();
  const auto any = [avx2, &t](const std::uint32_t* p, std::int64_t n) {
    return avx2 ? any_pixel_matches_avx2(p, static_cast<std::uint64_t>(n), t)
                : any_pixel_matches_scalar(p, static_cast<std::uint64_t>(n), t);
  };
  std::int64_t top = 0;
  while (top < h && !any(row(top), w)) ++top;
  if (top == h) return none();
  // bottom is exclusive. Row top is known to match, so the loop stops there and the height is at
  // least 1.
  std::int64_t bottom = h;
  while (bottom - 1 > top && !any(row(bottom - 1), w)) --bottom;
  // left = w and right = 0 mean nothing found yet. Each row is tested only outside the box so far:
  // at width 100, a first row matching 30 to 59 gives left 30 and right 60, and later rows test 0
  // to 29 and 60 to 99. The loop ends early once the box spans the full width.
  std::int64_t left = w, right = 0;
  for (std::int64_t y = top; y < bottom && !(left == 0 && right == w); ++y) {
    const std::uint32_t* p = row(y);
    if (left > 0 && any(p, left)) left = first_match(p, 0, left, t);
    if (right < w && any(p + right, w - right)) right = last_match(p, right, w, t) + 1;
  }
  return object::native_value(flash::new_rectangle(static_cast<double>(left), static_cast<double>(top),
                                                   static_cast<double>(right - left),
                                                   static_cast<double>(bottom - top)));
}

}  // namespace orv::drawing
