#include "runtime/render/filters.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <smmintrin.h>
#include <utility>

#include "platform/threads.h"
#include "runtime/render/fatal.h"
#include "runtime/render/filter_kernels.h"
#include "runtime/render/fresh_allocator.h"
#include "runtime/render/pool.h"
#include "runtime/render/shadow.h"
#include "runtime/render/unpremultiply.h"
#include "runtime/startup/switches.h"

namespace orv::render {

double capped_blur_size(double b) { return std::isnan(b) ? 255.0 : std::min(b, 255.0); }

void transpose_bytes(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::uint32_t h) {
  if (startup::switches::use_avx2())
    fk::transpose_bytes_wide(src, dst, w, h);
  else
    fk::transpose_bytes_tiled(src, dst, w, h);
}

namespace {

struct BoxParams {
  std::int64_t e;
  float frac;
  float inv;
};

BoxParams box_params(double s) {
  const double e = std::floor((s - 1) / 2);
  return {static_cast<std::int64_t>(e), static_cast<float>((s - 1) / 2 - e), 1.0f / static_cast<float>(s)};
}

// The scratch each thread reuses for the blur: running sums, the passed rows of a band with its
// reach, and a strip of rows turned on its side with its pass. They only grow, except that a
// buffer past kScratchKeep bytes is let go after the step that needed it.
struct BlurScratch {
  std::vector<std::int32_t> sums;
  std::vector<std::uint8_t> rows, turned, passed;
};

BlurScratch& blur_scratch() {
  thread_local BlurScratch scratch;
  return scratch;
}

constexpr std::size_t kScratchKeep = std::size_t{4} << 20;

template <class T>
T* grown(std::vector<T>& v, std::size_t n) {
  if (v.size() < n) v.resize(n);
  return v.data();
}

template <class T>
void trim(std::vector<T>& v) {
  if (v.size() * sizeof(T) > kScratchKeep) std::vector<T>().swap(v);
}

// Output rows [r0, r1) of a vertical box pass, w wide; src(r) gives row r of the source (only
// rows r0 - e - 1 .. r1 + e are asked for) and is the zero row outside the plane. The running
// sum starts as the window of row r0, so every band gives the bytes a pass from row 0 gives.
template <class Row>
void box_pass_band(Row src, std::uint8_t* dst, std::size_t w, std::int64_t r0, std::int64_t r1, const BoxParams& p) {
  std::int32_t* sums = grown(blur_scratch().sums, w);
  std::fill(sums, sums + w, 0);
  for (std::int64_t r = r0 - p.e; r <= r0 + p.e; ++r) fk::add_byte_row(sums, src(r), w);
  for (std::int64_t i = r0; i < r1; ++i)
    fk::box_pass_row_step(src(i - p.e - 1), src(i + p.e + 1), src(i - p.e), sums, dst + static_cast<std::size_t>(i) * w,
                          w, p.frac, p.inv);
}

void box_pass_job(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::uint32_t h, const BoxParams& p,
                  std::uint64_t c0, std::uint64_t c1, const std::uint8_t* zero) {
  const std::int64_t hh = h;
  const auto row = [&](std::int64_t r) -> const std::uint8_t* {
    return (r < 0 || r >= hh) ? zero : src + static_cast<std::size_t>(r) * w + c0;
  };
  // The band form with a row stride of w and a width of c1 - c0.
  std::int32_t* sums = grown(blur_scratch().sums, c1 - c0);
  const std::size_t n = c1 - c0;
  std::fill(sums, sums + n, 0);
  for (std::int64_t r = 0; r <= std::min<std::int64_t>(p.e, hh - 1); ++r) fk::add_byte_row(sums, row(r), n);
  for (std::int64_t i = 0; i < hh; ++i)
    fk::box_pass_row_step(row(i - p.e - 1), row(i + p.e + 1), row(i - p.e), sums,
                          dst + static_cast<std::size_t>(i) * w + c0, n, p.frac, p.inv);
}

// The columns of one block of a box pass over w x h.
std::uint64_t box_columns(std::uint32_t w, std::uint32_t h) {
  return h > 2048 ? 64 : std::max<std::uint64_t>(1, std::min<std::uint64_t>(131072 / h, w > 64 ? w : 64));
}

}  // namespace

void box_pass_rows(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::uint32_t h, double s) {
  if (w == 0 || h == 0) return;
  const BoxParams p = box_params(s);
  const std::vector<std::uint8_t> zero(w, 0);
  const std::uint64_t g = box_columns(w, h);
  if (w <= g || inside_pixel_job()) {
    box_pass_job(src, dst, w, h, p, 0, w, zero.data());
    return;
  }
  ClaimRange claim(g, w, [&](std::uint64_t c0, std::uint64_t c1) { box_pass_job(src, dst, w, h, p, c0, c1, zero.data()); });
  run_on_render_pool(global_render_pool(), claim);
}

namespace {

void transpose_block(const std::uint8_t* src, std::size_t ss, std::uint8_t* dst, std::size_t ds, std::size_t w,
                     std::size_t h) {
  if (startup::switches::use_avx2())
    fk::transpose_block_wide(src, ss, dst, ds, w, h);
  else
    fk::transpose_block_tiled(src, ss, dst, ds, w, h);
}

// One step of a blur over each of `count` planes at once: body(plane, start, end) on blocks of
// `block` units of [0, units) of every plane. The blocks of all the planes are claimed from one
// counter on the pool, so a single wait ends the step of every plane.
template <class Body>
void step_planes(std::size_t count, std::uint64_t units, std::uint64_t block, Body&& body) {
  const std::uint64_t per = (units + block - 1) / block, total = per * count;
  const auto run = [&](std::uint64_t i0, std::uint64_t i1) {
    for (std::uint64_t i = i0; i < i1; ++i) {
      const std::uint64_t start = i % per * block;
      body(static_cast<std::size_t>(i / per), start, std::min(units, start + block));
    }
  };
  if (total <= 1 || inside_pixel_job()) {
    run(0, total);
    return;
  }
  RenderPool& pool = global_render_pool();
  ClaimRange claim(1, total, run);
  run_claims_on_render_pool(pool, claim, pool.worker_count());
}

constexpr std::size_t kMaxPlanes = 4;
// The rows a band of a blur step covers at least, and at most the rows a horizontal pass turns
// at once.
constexpr std::int64_t kBandRows = 64;
constexpr std::size_t kStripRows = 128;

// The rows of a band: about two bands a thread over all the planes, so one thread takes each
// plane whole (no reach passed twice), but at least kBandRows and eight times the reach.
std::uint64_t band_rows(std::size_t count, std::uint32_t h, std::int64_t reach) {
  const std::uint64_t threads =
      inside_pixel_job() || inside_pool_job() ? 1 : global_render_pool().worker_count() + 1;
  const std::uint64_t per_plane = std::max<std::uint64_t>(1, (2 * threads + count - 1) / count);
  const std::uint64_t even = (h + per_plane - 1) / per_plane;
  return std::max<std::uint64_t>({even, static_cast<std::uint64_t>(kBandRows), static_cast<std::uint64_t>(8 * reach)});
}

// `passes` horizontal box passes over rows [a, b) of src (w wide), written to out from its
// start (rows w apart): each strip of rows is turned on its side in scratch, passed vertically
// and turned back, so it stays in the thread's cache.
void horizontal_passes(const std::uint8_t* src, std::uint8_t* out, std::size_t w, std::int64_t a, std::int64_t b,
                       const BoxParams& p, std::uint32_t passes, const std::uint8_t* zero) {
  BlurScratch& sc = blur_scratch();
  // Strips of about the same height, a multiple of 8 rows but for the last.
  const std::int64_t strips = (b - a + static_cast<std::int64_t>(kStripRows) - 1) / static_cast<std::int64_t>(kStripRows);
  const std::int64_t step = strips == 0 ? 1 : ((b - a + strips - 1) / strips + 7) / 8 * 8;
  for (std::int64_t r = a; r < b; r += step) {
    const auto n = static_cast<std::size_t>(std::min(step, b - r));
    std::uint8_t* turned = grown(sc.turned, n * w);
    std::uint8_t* passed = grown(sc.passed, n * w);
    transpose_block(src + static_cast<std::size_t>(r) * w, w, turned, n, w, n);
    for (std::uint32_t i = 0; i < passes; ++i) {
      box_pass_job(turned, passed, static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(w), p, 0, n, zero);
      std::swap(turned, passed);
    }
    transpose_block(turned, n, out + static_cast<std::size_t>(r - a) * w, w, n, w);
  }
}

void trim_blur_scratch() {
  BlurScratch& sc = blur_scratch();
  trim(sc.sums);
  trim(sc.rows);
  trim(sc.turned);
  trim(sc.passed);
}

// The blur of blur_bytes on `count` (at most four) planes of w x h bytes side by side, with a
// spare plane of the same size for each; whether the result ended in the spares. Each step
// passes row bands of every plane: a band's rows and the vertical pass's reach beyond them are
// passed horizontally into the thread's scratch, and the band's rows then vertically into the
// other plane. The reach is passed once by each band that reads it. A band's next step waits
// only for its own and its neighbours' last step, never for a whole step of every plane.
bool blur_planes(std::uint8_t* const* planes, std::uint8_t* const* spares, std::size_t count, std::uint32_t w,
                 std::uint32_t h, double bx, double by, std::uint32_t q) {
  if (w == 0 || h == 0 || q == 0 || count == 0 || count > kMaxPlanes) return false;
  bx = capped_blur_size(bx);
  by = capped_blur_size(by);
  const bool hx = bx > 1, vy = by > 1;
  if (!hx && !vy) return false;
  const std::vector<std::uint8_t> zero(std::max<std::size_t>(w, kStripRows), 0);
  const BoxParams px = box_params(bx), py = box_params(by);
  const std::int64_t hh = h;
  const std::size_t ww = w;

  if (!vy) {
    step_planes(count, h, band_rows(count, h, 0), [&](std::size_t k, std::uint64_t r0, std::uint64_t r1) {
      horizontal_passes(planes[k], spares[k] + r0 * ww, ww, static_cast<std::int64_t>(r0), static_cast<std::int64_t>(r1), px,
                        q, zero.data());
      trim_blur_scratch();
    });
    return true;
  }
  // Rows the vertical pass reads beyond a band, which a band's horizontal pass covers too.
  const std::int64_t reach = py.e + 1, halo = hx ? reach : 0;
  const std::uint64_t band = band_rows(count, h, reach);
  const std::uint64_t bands = (h + band - 1) / band, per_step = bands * count, total = per_step * q;
  std::uint8_t* const* const sides[2] = {planes, spares};
  // Task t is step t / per_step of band t % bands of plane t % per_step / bands. A band reads only
  // its own rows and the reach into its two neighbours (a band holds at least the reach), and
  // writes its rows of the other side, which the neighbours' previous steps read: so a task waits
  // for the previous step of its band and of its neighbours. Tasks are claimed in order, so every
  // task waited for is already claimed, and the caller alone finishes them all.
  const std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[total]);
  for (std::uint64_t t = 0; t < total; ++t) done[t].store(false, std::memory_order_relaxed);
  step_planes(1, total, 1, [&](std::size_t, std::uint64_t t, std::uint64_t) {
    const std::uint64_t step = t / per_step, k = t % per_step / bands, j = t % bands;
    if (step > 0) {
      for (std::uint64_t n = j == 0 ? 0 : j - 1; n <= std::min(bands - 1, j + 1); ++n) {
        const std::atomic<bool>& before = done[(step - 1) * per_step + k * bands + n];
        for (int spins = 0; !before.load(std::memory_order_acquire); ++spins) {
          if (spins < 64)
            platform::cpu_pause();
          else
            platform::yield_thread();
        }
      }
    }
    const std::uint8_t* src = sides[step % 2][k];
    std::uint8_t* dst = sides[(step + 1) % 2][k];
    const auto b0 = static_cast<std::int64_t>(j * band), b1 = std::min(hh, static_cast<std::int64_t>((j + 1) * band));
    if (hx) {
      const std::int64_t a = std::max<std::int64_t>(0, b0 - halo), b = std::min(hh, b1 + halo);
      std::uint8_t* rows = grown(blur_scratch().rows, static_cast<std::size_t>(b - a) * ww);
      horizontal_passes(src, rows, ww, a, b, px, 1, zero.data());
      box_pass_band(
          [&](std::int64_t r) { return r < 0 || r >= hh ? zero.data() : rows + static_cast<std::size_t>(r - a) * ww; },
          dst, ww, b0, b1, py);
    } else {
      box_pass_band(
          [&](std::int64_t r) { return r < 0 || r >= hh ? zero.data() : src + static_cast<std::size_t>(r) * ww; }, dst,
          ww, b0, b1, py);
    }
    trim_blur_scratch();
    done[t].store(true, std::memory_order_release);
  });
  return q % 2 == 1;
}

}  // namespace

void blur_bytes(std::vector<std::uint8_t>& plane, std::uint32_t w, std::uint32_t h, double bx, double by,
                std::uint32_t q) {
  const std::uint64_t len = std::uint64_t{w} * h;
  if (plane.size() < len) render_fatal("assertion failed: a blurred plane holds its w x h bytes");
  std::vector<std::uint8_t, FreshAllocator<std::uint8_t>> spare(len);
  std::uint8_t* const planes[1] = {plane.data()};
  std::uint8_t* const spares[1] = {spare.data()};
  if (blur_planes(planes, spares, 1, w, h, bx, by, q)) std::copy(spare.begin(), spare.end(), plane.begin());
}

namespace {

void split_channels(const std::uint32_t* __restrict px, std::uint8_t* __restrict a, std::uint8_t* __restrict r,
                    std::uint8_t* __restrict g, std::uint8_t* __restrict b, std::uint64_t n) {
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint32_t v = px[i];
    a[i] = static_cast<std::uint8_t>(v >> 24);
    r[i] = static_cast<std::uint8_t>(v >> 16);
    g[i] = static_cast<std::uint8_t>(v >> 8);
    b[i] = static_cast<std::uint8_t>(v);
  }
}

// Each colour held to at most its alpha, so the result is a valid premultiplied pixel.
void merge_channel_planes(std::uint32_t* __restrict out, const std::uint8_t* __restrict a,
                          const std::uint8_t* __restrict r, const std::uint8_t* __restrict g,
                          const std::uint8_t* __restrict b, std::uint64_t n) {
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint8_t al = a[i];
    out[i] = std::uint32_t{al} << 24 | std::uint32_t{std::min(r[i], al)} << 16 |
             std::uint32_t{std::min(g[i], al)} << 8 | std::min(b[i], al);
  }
}

// The SSE4.1 forms of the two, sixteen pixels a step, the last few by the scalar ones.
void split_channels_sse41(const std::uint32_t* px, std::uint8_t* a, std::uint8_t* r, std::uint8_t* g,
                          std::uint8_t* b, std::uint64_t n) {
  // Within each 4-pixel group: bytes B of the four, then G, R and A.
  const __m128i gather = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  std::uint64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i q[4];
    for (int k = 0; k < 4; ++k)
      q[k] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + i + 4 * k)), gather);
    // 32-bit groups: q[k] holds {B, G, R, A} of pixels 4k..4k+3; transpose the 4 x 4 of them.
    const __m128i t0 = _mm_unpacklo_epi32(q[0], q[1]), t1 = _mm_unpackhi_epi32(q[0], q[1]);
    const __m128i t2 = _mm_unpacklo_epi32(q[2], q[3]), t3 = _mm_unpackhi_epi32(q[2], q[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), _mm_unpacklo_epi64(t0, t2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(g + i), _mm_unpackhi_epi64(t0, t2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r + i), _mm_unpacklo_epi64(t1, t3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i), _mm_unpackhi_epi64(t1, t3));
  }
  split_channels(px + i, a + i, r + i, g + i, b + i, n - i);
}

void merge_channel_planes_sse41(std::uint32_t* out, const std::uint8_t* a, const std::uint8_t* r,
                                const std::uint8_t* g, const std::uint8_t* b, std::uint64_t n) {
  std::uint64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i vr = _mm_min_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i)), va);
    const __m128i vg = _mm_min_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(g + i)), va);
    const __m128i vb = _mm_min_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)), va);
    const __m128i bg0 = _mm_unpacklo_epi8(vb, vg), bg1 = _mm_unpackhi_epi8(vb, vg);
    const __m128i ra0 = _mm_unpacklo_epi8(vr, va), ra1 = _mm_unpackhi_epi8(vr, va);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi16(bg0, ra0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm_unpackhi_epi16(bg0, ra0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpacklo_epi16(bg1, ra1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 12), _mm_unpackhi_epi16(bg1, ra1));
  }
  merge_channel_planes(out + i, a + i, r + i, g + i, b + i, n - i);
}

void apply_blur(const drawing::RenderBlur& b, std::uint32_t* px, std::uint32_t w, std::uint32_t h) {
  if (b.q == 0 || (b.bx <= 1 && b.by <= 1)) return;
  const std::uint64_t len = std::uint64_t{w} * h;
  if (len == 0) return;
  // Four planes and their four spares in one buffer that the split and the blur fill.
  std::vector<std::uint8_t, FreshAllocator<std::uint8_t>> bytes(8 * len);
  std::uint8_t* planes[4];
  std::uint8_t* spares[4];
  for (std::size_t k = 0; k < 4; ++k) planes[k] = bytes.data() + k * len, spares[k] = bytes.data() + (4 + k) * len;
  par_for_pixel_chunks(px, len, 32768, [&](std::uint64_t off, std::uint32_t* in, std::uint64_t n) {
    split_channels_sse41(in, planes[0] + off, planes[1] + off, planes[2] + off, planes[3] + off, n);
  });
  if (blur_planes(planes, spares, 4, w, h, b.bx, b.by, b.q)) std::swap(planes, spares);
  par_for_pixel_chunks(px, len, 32768, [&](std::uint64_t off, std::uint32_t* out, std::uint64_t n) {
    merge_channel_planes_sse41(out, planes[0] + off, planes[1] + off, planes[2] + off, planes[3] + off, n);
  });
}

bool is_identity_row(const drawing::RenderMatrix& m, int row) {
  for (int k = 0; k < 5; ++k)
    if (m.m[static_cast<std::size_t>(row * 5 + k)] != (k == row ? 1.0f : 0.0f)) return false;
  return true;
}

inline std::uint32_t premul(std::uint32_t c, std::uint32_t a) { return (c * a + 127) / 255; }

inline std::uint32_t channel_of(float v) {
  v = v > 0.0f ? v : 0.0f;
  v = v < 255.0f ? v : 255.0f;
  return static_cast<std::uint32_t>(v + 0.5f);
}

}  // namespace

bool matrix_is_alpha_only(const drawing::RenderMatrix& m) {
  return is_identity_row(m, 0) && is_identity_row(m, 1) && is_identity_row(m, 2) && m.m[15] == 0.0f &&
         m.m[16] == 0.0f && m.m[17] == 0.0f;
}

void apply_alpha_table(const std::uint8_t* table, std::uint32_t* px, std::uint64_t n) {
  // The result colour byte for each input alpha and colour byte, each alpha's row made when a
  // pixel first needs it.
  std::uint8_t lut[256][256];
  bool made[256] = {};
  for (std::uint64_t b0 = 0; b0 < n; b0 += 256) {
    const std::uint64_t bn = std::min<std::uint64_t>(256, n - b0);
    std::uint32_t* blk = px + b0;
    if (table[255] == 255 && fk::all_opaque(blk, bn)) continue;
    if (table[0] == 0 && fk::all_clear(blk, bn)) continue;
    for (std::uint64_t i = 0; i < bn; ++i) {
      const std::uint32_t v = blk[i], a = v >> 24, na = table[a];
      std::uint8_t* row = lut[a];
      if (!made[a]) {
        for (std::uint32_t c = 0; c < 256; ++c) {
          const std::uint32_t straight = unpremultiply_channel(c, a);
          row[c] = static_cast<std::uint8_t>(na == 255 ? straight : premul(straight, na));
        }
        made[a] = true;
      }
      blk[i] = na << 24 | std::uint32_t{row[v >> 16 & 255]} << 16 | std::uint32_t{row[v >> 8 & 255]} << 8 | row[v & 255];
    }
  }
}

void apply_color_matrix(const drawing::RenderMatrix& mat, std::uint32_t* px, std::uint64_t n) {
  const float* m = mat.m.data();
  bool have_prev = false;
  std::uint32_t prev_in = 0, prev_out = 0;
  for (std::uint64_t b0 = 0; b0 < n; b0 += 256) {
    const std::uint64_t bn = std::min<std::uint64_t>(256, n - b0);
    std::uint32_t* blk = px + b0;
    if (fk::all_opaque(blk, bn)) {
      const std::uint32_t last_in = blk[bn - 1];
      fk::color_matrix_opaque_block(m, blk, bn);
      have_prev = true;
      prev_in = last_in;
      prev_out = blk[bn - 1];
      continue;
    }
    for (std::uint64_t i = 0; i < bn; ++i) {
      const std::uint32_t v = blk[i];
      if (have_prev && v == prev_in) {
        blk[i] = prev_out;
        continue;
      }
      const std::uint32_t a = v >> 24;
      const float ch[4] = {static_cast<float>(unpremultiply_channel(v >> 16 & 255, a)),
                           static_cast<float>(unpremultiply_channel(v >> 8 & 255, a)),
                           static_cast<float>(unpremultiply_channel(v & 255, a)), static_cast<float>(a)};
      std::uint32_t out[4];
      for (int k = 0; k < 4; ++k) {
        const float* r = m + 5 * k;
        const float s = (((r[0] * ch[0] + r[1] * ch[1]) + r[2] * ch[2]) + r[3] * ch[3]) + r[4];
        out[k] = channel_of(s);
      }
      const std::uint32_t na = out[3];
      const std::uint32_t res = na == 255 ? 0xFF000000u | out[0] << 16 | out[1] << 8 | out[2]
                                          : na << 24 | premul(out[0], na) << 16 | premul(out[1], na) << 8 |
                                                premul(out[2], na);
      blk[i] = res;
      prev_in = v;
      prev_out = res;
      have_prev = true;
    }
  }
}

namespace {

void apply_matrix(const drawing::RenderMatrix& m, std::uint32_t* px, std::uint64_t len) {
  if (matrix_is_alpha_only(m)) {
    std::uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(channel_of(static_cast<float>(i) * m.m[18] + m.m[19]));
    par_for_pixel_chunks(px, len, 65536,
                         [&](std::uint64_t, std::uint32_t* p, std::uint64_t n) { apply_alpha_table(table, p, n); });
    return;
  }
  par_for_pixel_chunks(px, len, 65536,
                       [&](std::uint64_t, std::uint32_t* p, std::uint64_t n) { apply_color_matrix(m, p, n); });
}

std::int64_t blur_reach(double b, std::uint32_t q) {
  b = capped_blur_size(b);
  return b > 1 ? static_cast<std::int64_t>(q) * (static_cast<std::int64_t>(std::floor((b - 1) / 2)) + 1) : 0;
}

}  // namespace

AlphaPatch blurred_alpha_patch(const std::uint32_t* pixels, std::uint32_t w, std::uint32_t h, double bx, double by,
                               std::uint32_t q) {
  AlphaPatch patch;
  if (w == 0 || h == 0) return patch;
  std::int64_t top = -1, bottom = 0, left = w, right = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint32_t* row = pixels + std::uint64_t{y} * w;
    std::int64_t l = -1, r = -1;
    for (std::uint32_t x = 0; x < w; ++x)
      if (row[x] >> 24) {
        if (l < 0) l = x;
        r = x;
      }
    if (l < 0) continue;
    if (top < 0) top = y;
    bottom = y + 1;
    left = std::min(left, l);
    right = std::max(right, r + 1);
  }
  if (top < 0) return patch;
  const std::int64_t rx = blur_reach(bx, q), ry = blur_reach(by, q);
  const std::int64_t x0 = std::max<std::int64_t>(0, left - rx), x1 = std::min<std::int64_t>(right + rx, w);
  const std::int64_t y0 = std::max<std::int64_t>(0, top - ry), y1 = std::min<std::int64_t>(bottom + ry, h);
  patch.x = static_cast<std::uint32_t>(x0);
  patch.y = static_cast<std::uint32_t>(y0);
  patch.w = static_cast<std::uint32_t>(x1 - x0);
  patch.h = static_cast<std::uint32_t>(y1 - y0);
  patch.data.assign(std::uint64_t{patch.w} * patch.h, 0);
  for (std::uint32_t r = 0; r < patch.h; ++r)
    fk::extract_alpha_row(pixels + (std::uint64_t{patch.y} + r) * w + patch.x, patch.data.data() + std::uint64_t{r} * patch.w,
                          patch.w);
  blur_bytes(patch.data, patch.w, patch.h, bx, by, q);
  return patch;
}

bool alpha_patch_row(const AlphaPatch& patch, std::int64_t y, std::int64_t ox, std::int64_t oy, std::uint8_t* out,
                     std::uint32_t n) {
  const std::int64_t r = y - oy - patch.y;
  if (r < 0 || r >= static_cast<std::int64_t>(patch.h)) {
    std::fill(out, out + n, 0);
    return false;
  }
  const std::int64_t nn = n, start = static_cast<std::int64_t>(patch.x) + ox;
  const std::int64_t lo = std::clamp<std::int64_t>(start, 0, nn);
  const std::int64_t hi = std::max(lo, std::min(start + static_cast<std::int64_t>(patch.w), nn));
  std::fill(out, out + lo, 0);
  std::fill(out + hi, out + n, 0);
  const std::uint8_t* src = patch.data.data() + static_cast<std::uint64_t>(r) * patch.w;
  for (std::int64_t c = lo; c < hi; ++c) out[c] = src[c - start];
  return hi > lo;
}

std::int64_t filter_offset(double d) {
  if (std::isnan(d)) return 0;
  constexpr double kLimit = 2147483648.0;
  const double r = std::round(d);
  return static_cast<std::int64_t>(std::clamp(r, -kLimit, kLimit));
}

void apply_filter(const drawing::RenderFilter& filter, std::uint32_t* pixels, std::uint32_t w, std::uint32_t h) {
  const std::uint64_t len = std::uint64_t{w} * h;
  switch (filter.index()) {
    case 0:
      apply_blur(std::get<0>(filter), pixels, w, h);
      return;
    case 1: {
      const auto& s = std::get<1>(filter);
      const AlphaPatch patch = blurred_alpha_patch(pixels, w, h, s.bx, s.by, s.q);
      apply_shadow_rows(s, patch, pixels, w, h);
      return;
    }
    case 2: {
      const auto& b = std::get<2>(filter);
      const AlphaPatch patch = blurred_alpha_patch(pixels, w, h, b.bx, b.by, b.q);
      apply_bevel_rows(b, patch, pixels, w, h);
      return;
    }
    case 3:
      apply_matrix(std::get<3>(filter), pixels, len);
      return;
    default:
      return;
  }
}

}  // namespace orv::render
