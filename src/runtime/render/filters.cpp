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

// The scratch each thread reuses for the blur: running sums, a band's source rows, two buffers
// for the rows a band task carries from pass to pass, and a strip of rows turned on its side
// with its pass. They only grow, except that a buffer past kScratchKeep bytes is let go after
// the task that needed it.
struct BlurScratch {
  std::vector<std::int32_t> sums;
  std::vector<std::uint8_t> source, rows[2], turned, passed;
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

// Output rows [r0, r1) of a vertical box pass, w wide, written to dst from its start (rows w
// apart); src(r) gives row r of the source (only rows r0 - e - 1 .. r1 + e are asked for) and
// is the zero row outside the plane. The running sum starts as the window of row r0, so every
// band gives the bytes a pass from row 0 gives.
template <class Row>
void box_pass_band(Row src, std::uint8_t* dst, std::size_t w, std::int64_t r0, std::int64_t r1, const BoxParams& p) {
  std::int32_t* sums = grown(blur_scratch().sums, w);
  std::fill(sums, sums + w, 0);
  for (std::int64_t r = r0 - p.e; r <= r0 + p.e; ++r) fk::add_byte_row(sums, src(r), w);
  for (std::int64_t i = r0; i < r1; ++i)
    fk::box_pass_row_step(src(i - p.e - 1), src(i + p.e + 1), src(i - p.e), sums,
                          dst + static_cast<std::size_t>(i - r0) * w, w, p.frac, p.inv);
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

constexpr std::size_t kMaxPlanes = 4;
// The rows a horizontal pass turns on its side at once.
constexpr std::size_t kStripRows = 128;
// The rows of a band at most when several threads share a blur, unless its reach needs more:
// with its reach and its scratch a task stays in the thread's L2. A blur on one thread passes
// each plane whole, up to kSoloBandBytes a band, so it passes no reach twice.
constexpr std::uint64_t kBandRows = 128;
constexpr std::uint64_t kSoloBandBytes = std::uint64_t{1} << 20;
// The bytes passed (plane bytes times steps) from which a blur wakes the pool's sleeping
// workers at once rather than after its first task.
constexpr std::uint64_t kWakeNowBytes = std::uint64_t{1} << 20;

// The pool's workers that join a blur: none inside a pixel or pool job, and no more than the
// processors this process may run on leave beside the caller, since a task whose thread is
// put aside holds up the end.
std::uint64_t blur_helpers() {
  if (inside_pixel_job() || inside_pool_job()) return 0;
  const std::uint64_t allowed = platform::allowed_processor_count();
  const std::uint64_t workers = global_render_pool().worker_count();
  return allowed == 0 ? workers : std::min(workers, allowed - 1);
}

// The rows of one band of a w x h plane: on several threads at most kBandRows, and enough
// bands that the tasks (one per band and plane) come out as a whole number of rounds of the
// threads; never less than twice the reach, which every task passes again beyond its rows.
std::uint64_t band_rows(std::size_t count, std::uint32_t w, std::uint32_t h, std::int64_t reach, std::uint64_t threads) {
  const std::uint64_t most = threads == 1 ? std::max<std::uint64_t>(kBandRows, kSoloBandBytes / w) : kBandRows;
  const std::uint64_t fewest = (h + most - 1) / most * count;
  const std::uint64_t tasks = (fewest + threads - 1) / threads * threads;
  const std::uint64_t per_plane = (tasks + count - 1) / count;
  return std::max<std::uint64_t>((h + per_plane - 1) / per_plane, 2 * static_cast<std::uint64_t>(reach));
}

// The first row of each band of `rows` rows of an h-row plane, then h.
std::vector<std::uint64_t> even_band_starts(std::uint32_t h, std::uint64_t rows) {
  std::vector<std::uint64_t> starts;
  for (std::uint64_t r = 0; r < h; r += rows) starts.push_back(r);
  starts.push_back(h);
  return starts;
}

}  // namespace

// On one thread the bands of band_rows. On several, as many bands as band_rows gives shrink
// from the top of the plane down, from three times the last band's rows to the last band's
// (each band's task passes the same reach again, whatever its rows): the tasks are claimed
// top down, so the threads end on short tasks and come to the end of the blur close
// together, and the last band's finish, which nothing follows, is short. A layout whose last
// band would be thinner than twice the reach and a row takes band_rows' bands.
std::vector<std::uint64_t> blur_band_starts(std::size_t count, std::uint32_t w, std::uint32_t h, std::int64_t reach,
                                            std::uint64_t threads) {
  if (h == 0) return {0};
  if (w == 0 || count == 0) return {0, h};
  const std::uint64_t rows = band_rows(count, w, h, reach, threads == 0 ? 1 : threads);
  if (threads <= 1) return even_band_starts(h, rows);
  // Band i of n weighs (n - 1) + 2 (n - 1 - i) (3 (n - 1) for the first, n - 1 for the last),
  // 2 n (n - 1) in all.
  const std::uint64_t n = (h + rows - 1) / rows;
  if (n < 2 || h / (2 * n) < 2 * static_cast<std::uint64_t>(reach) + 1) return even_band_starts(h, rows);
  std::vector<std::uint64_t> starts;
  std::uint64_t weight = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    starts.push_back(static_cast<std::uint64_t>(static_cast<unsigned __int128>(weight) * h / (2 * n * (n - 1))));
    weight += (n - 1) + 2 * (n - 1 - i);
  }
  starts.push_back(h);
  return starts;
}

namespace {

// prelude(i) for i in [0, preludes), then body(plane, r0, r1, read) on every band [r0, r1)
// that `starts` cuts (as blur_band_starts gives them) of each of `count` planes, where the body
// calls read() once it no longer reads its source; then finish(r0, r1) once per band, once
// every plane of the band and of its two neighbours has read its source (a band's source rows
// reach at most into its neighbours), by the thread that saw the last of these. The tasks are
// claimed preludes first, then band by band, from one counter on the pool, so a single wait
// ends them all; a body may wait for preludes, since each was claimed before it by a thread
// that runs it to its end.
template <class Prelude, class Body, class Finish>
void run_bands(std::size_t count, const std::vector<std::uint64_t>& starts, std::uint64_t helpers, bool wake_now,
               std::uint64_t preludes, Prelude&& prelude, Body&& body, Finish&& finish) {
  const std::uint64_t bands = starts.size() - 1, total = bands * count;
  const auto rows = [&](std::uint64_t j) { return std::pair{starts[j], starts[j + 1]}; };
  if (total + preludes <= 1 || helpers == 0) {
    for (std::uint64_t i = 0; i < preludes; ++i) prelude(i);
    // In order: a band's merge waits only for the next band's reads.
    const auto run = [&](std::uint64_t j) {
      const auto [r0, r1] = rows(j);
      for (std::size_t k = 0; k < count; ++k) body(k, r0, r1, [] {});
    };
    run(0);
    for (std::uint64_t j = 0; j < bands; ++j) {
      if (j + 1 < bands) run(j + 1);
      const auto [r0, r1] = rows(j);
      finish(r0, r1);
    }
    return;
  }
  struct BandState {
    std::atomic<std::uint32_t> read{0}, done{0};
    std::atomic<bool> finished{false};
  };
  const std::unique_ptr<BandState[]> state(new BandState[bands]);
  const auto full = static_cast<std::uint32_t>(count);
  const auto read_by = [&](std::uint64_t j) { return j >= bands || state[j].read.load() == full; };
  const auto try_finish = [&](std::uint64_t j) {
    if (j >= bands || state[j].done.load() != full || !read_by(j + 1) || (j > 0 && !read_by(j - 1))) return;
    if (state[j].finished.exchange(true)) return;
    const auto [r0, r1] = rows(j);
    finish(r0, r1);
  };
  ClaimRange claim(1, preludes + total, [&](std::uint64_t i0, std::uint64_t i1) {
    for (std::uint64_t ii = i0; ii < i1; ++ii) {
      if (ii < preludes) {
        prelude(ii);
        continue;
      }
      const std::uint64_t i = ii - preludes;
      const std::uint64_t j = i / count;
      const auto [r0, r1] = rows(j);
      body(static_cast<std::size_t>(i % count), r0, r1, [&] {
        if (state[j].read.fetch_add(1) + 1 != full) return;
        if (j > 0) try_finish(j - 1);
        try_finish(j + 1);
      });
      if (state[j].done.fetch_add(1) + 1 == full) try_finish(j);
    }
  });
  run_claims_on_render_pool(global_render_pool(), claim, helpers, wake_now);
}

// `passes` horizontal box passes over the n rows of src (w wide, rows w apart), written to out
// (likewise): each strip of rows is turned on its side in scratch, passed vertically and
// turned back, so it stays in the thread's cache. Strips are kStripRows high, and the last is
// a multiple of 16 rows that overlaps the one before, so the transposes run their tiled forms
// and the row kernels leave no scalar tail; a row passed twice gets the same bytes twice.
void horizontal_passes(const std::uint8_t* src, std::uint8_t* out, std::size_t w, std::size_t n, const BoxParams& p,
                       std::uint32_t passes, const std::uint8_t* zero) {
  BlurScratch& sc = blur_scratch();
  std::uint8_t* const turned0 = grown(sc.turned, std::min(n, kStripRows) * w);
  std::uint8_t* const passed0 = grown(sc.passed, std::min(n, kStripRows) * w);
  for (std::size_t r = 0; r < n;) {
    // A whole strip; else the rest rounded up to 16 rows, ending at the last row; else (a
    // first strip of fewer rows than that) the most rows a multiple of 16 holds.
    const std::size_t left = n - r, up = (left + 15) / 16 * 16;
    std::size_t m = kStripRows, r0 = r;
    if (left < kStripRows) {
      m = up <= n ? up : left >= 16 ? left / 16 * 16 : left;
      r0 = up <= n ? n - m : r;
    }
    std::uint8_t* turned = turned0;
    std::uint8_t* passed = passed0;
    transpose_block(src + r0 * w, w, turned, m, w, m);
    for (std::uint32_t i = 0; i < passes; ++i) {
      box_pass_job(turned, passed, static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(w), p, 0, m, zero);
      std::swap(turned, passed);
    }
    transpose_block(turned, m, out + r0 * w, w, m, w);
    r = r0 + m;
  }
}

void trim_blur_scratch() {
  BlurScratch& sc = blur_scratch();
  trim(sc.sums);
  trim(sc.source);
  trim(sc.rows[0]);
  trim(sc.rows[1]);
  trim(sc.turned);
  trim(sc.passed);
}

// The blur's row geometry: the plane's size, the two passes and the rows a vertical pass
// reads beyond the rows it writes.
struct BlurShape {
  std::size_t w;
  std::int64_t h;
  BoxParams px, py;
  bool hx;
  std::uint32_t q;
  std::int64_t reach;
  const std::uint8_t* zero;  // at least max(w, kStripRows) zero bytes
};

// Rows [b0, b1) of the whole blur of src written to dst (both w x h, rows w apart), for a blur
// with vertical passes; src holds the source's rows from row src_first on, as far as the
// band's reach (with `first_passed`, of the source's first horizontal pass instead). Every step
// runs over the task's rows widened by the reach of the vertical passes still to come, in the
// thread's scratch: the source is read once and the result written once.
void blur_band(const std::uint8_t* src, std::int64_t src_first, std::uint8_t* dst, const BlurShape& b, std::int64_t b0,
               std::int64_t b1, bool first_passed) {
  const std::size_t w = b.w;
  const std::int64_t h = b.h;
  const auto clip = [&](std::int64_t r) { return std::clamp<std::int64_t>(r, 0, h); };
  BlurScratch& sc = blur_scratch();
  // The rows of the last step's result, from row `first` on.
  const std::uint8_t* base = src;
  std::int64_t first = src_first;
  int spare = 0;
  const std::int64_t widest = b1 - b0 + 2 * static_cast<std::int64_t>(b.q) * b.reach;
  std::uint8_t* bufs[2] = {grown(sc.rows[0], static_cast<std::size_t>(widest) * w),
                           grown(sc.rows[1], static_cast<std::size_t>(widest) * w)};
  for (std::uint32_t step = 0; step < b.q; ++step) {
    const std::int64_t after = static_cast<std::int64_t>(b.q - 1 - step) * b.reach;
    const std::int64_t o0 = clip(b0 - after), o1 = clip(b1 + after);
    if (b.hx && !(first_passed && step == 0)) {
      const std::int64_t a0 = clip(o0 - b.reach), a1 = clip(o1 + b.reach);
      std::uint8_t* out = bufs[spare];
      horizontal_passes(base + static_cast<std::size_t>(a0 - first) * w, out, w, static_cast<std::size_t>(a1 - a0),
                        b.px, 1, b.zero);
      base = out;
      first = a0;
      spare ^= 1;
    }
    const bool last = step + 1 == b.q;
    std::uint8_t* out = last ? dst + static_cast<std::size_t>(o0) * w : bufs[spare];
    box_pass_band(
        [&](std::int64_t r) { return r < 0 || r >= h ? b.zero : base + static_cast<std::size_t>(r - first) * w; },
        out, w, o0, o1, b.py);
    base = out;
    first = o0;
    spare ^= 1;
  }
}

// Where a blur reads its planes: `count` (at most four) byte planes, or the channels of
// premultiplied pixels (A, R, G, B as planes 0 to 3), which each band reads for itself.
struct BlurSource {
  const std::uint8_t* const* planes;
  const std::uint32_t* pixels;
  std::size_t count;
};

// Rows [r0, r1) of channel k (0 = alpha) of w-wide pixels, as bytes; sixteen pixels a step.
void channel_rows(const std::uint32_t* px, std::size_t k, std::size_t w, std::int64_t r0, std::int64_t r1,
                  std::uint8_t* out) {
  const std::size_t n = static_cast<std::size_t>(r1 - r0) * w;
  const std::uint32_t* in = px + static_cast<std::size_t>(r0) * w;
  const auto b = static_cast<char>(3 - k);
  const __m128i pick = _mm_setr_epi8(b, static_cast<char>(b + 4), static_cast<char>(b + 8), static_cast<char>(b + 12),
                                     -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const auto four = [&](std::size_t i) {
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), pick);
  };
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i lo = _mm_unpacklo_epi32(four(i), four(i + 4)), hi = _mm_unpacklo_epi32(four(i + 8), four(i + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi64(lo, hi));
  }
  const int shift = 24 - 8 * static_cast<int>(k);
  for (; i < n; ++i) out[i] = static_cast<std::uint8_t>(in[i] >> shift);
}

// The blur of blur_bytes on every plane of the source, each written to its spare plane of
// w x h, and finished(r0, r1) called once the rows [r0, r1) of every spare are written and the
// source's rows [r0, r1) are no longer read; false, with no call, when nothing changes. The
// planes are cut into row bands (of `band` rows if not 0), and each band of each plane is a
// task of its own (blur_band) on the pool. On several threads the first horizontal pass runs
// first, on its own, in row chunks of every plane: no band then passes it again over its reach
// or reads the source, and a chunk reads the pixels of its rows once for all their channels.
using FinishedRows = CallbackRef<void(std::uint64_t r0, std::uint64_t r1)>;

// The rows of a chunk of a blur's first horizontal pass on several threads: enough for whole
// strips of 16 rows that keep the row kernels' calls long.
constexpr std::uint64_t kPreludeRows = 64;

// The chunks of `rows` rows of an h-row plane, the last one shorter (it is claimed last, and
// only the last bands wait for it).
struct RowChunks {
  std::uint64_t h, rows, count;
  RowChunks(std::uint64_t h, std::uint64_t rows)
      : h(h), rows(std::max<std::uint64_t>(1, rows)),
        count(std::max<std::uint64_t>(1, (h + this->rows - 1) / this->rows)) {}
  std::uint64_t start(std::uint64_t c) const { return c * rows; }
  std::uint64_t end(std::uint64_t c) const { return std::min(h, (c + 1) * rows); }
  std::uint64_t chunk_of(std::uint64_t r) const { return r / rows; }
};

// Spins, then yields, until the flag is up.
void wait_for_flag(const std::atomic<std::uint8_t>& done) {
  for (std::uint32_t spins = 0; done.load(std::memory_order_acquire) == 0; ++spins) {
    if (spins < 2048)
      platform::cpu_pause();
    else
      platform::yield_thread();
  }
}

bool blur_planes(const BlurSource& source, std::uint8_t* const* spares, std::uint32_t w, std::uint32_t h, double bx,
                 double by, std::uint32_t q, FinishedRows finished, std::uint64_t band = 0) {
  const std::size_t count = source.count;
  if (w == 0 || h == 0 || q == 0 || count == 0 || count > kMaxPlanes) return false;
  bx = capped_blur_size(bx);
  by = capped_blur_size(by);
  const bool hx = bx > 1, vy = by > 1;
  if (!hx && !vy) return false;
  const std::vector<std::uint8_t> zero(std::max<std::size_t>(w, kStripRows), 0);
  const BoxParams px = box_params(bx), py = box_params(by);
  const std::uint64_t helpers = blur_helpers();
  const bool wake_now = std::uint64_t{w} * h * count * q >= kWakeNowBytes;
  const BlurShape shape{w, h, px, py, hx, q, py.e + 1, zero.data()};
  const std::int64_t hh = h, reach = vy ? static_cast<std::int64_t>(q) * shape.reach : 0;
  // The first horizontal pass of each plane, in row chunks, on several threads.
  const bool pre = hx && vy && helpers > 0;
  const RowChunks chunks(h, pre ? kPreludeRows : h);
  std::vector<std::uint8_t, FreshAllocator<std::uint8_t>> passed(pre ? count * std::size_t{w} * h : 0);
  const std::unique_ptr<std::atomic<std::uint8_t>[]> chunk_done(
      pre ? new std::atomic<std::uint8_t>[chunks.count]() : nullptr);
  const auto plane_passed = [&](std::size_t k) { return passed.data() + k * std::size_t{w} * h; };
  run_bands(
      count, band != 0 ? even_band_starts(h, band) : blur_band_starts(count, w, h, reach, helpers + 1), helpers,
      wake_now, pre ? chunks.count : 0,
      [&](std::uint64_t c) {
        const std::uint64_t r0 = chunks.start(c), r1 = chunks.end(c);
        for (std::size_t k = 0; k < count; ++k) {
          const std::uint8_t* src = source.planes != nullptr ? source.planes[k] + r0 * w : nullptr;
          if (src == nullptr) {
            std::uint8_t* rows = grown(blur_scratch().source, static_cast<std::size_t>(r1 - r0) * w);
            channel_rows(source.pixels, k, w, static_cast<std::int64_t>(r0), static_cast<std::int64_t>(r1), rows);
            src = rows;
          }
          horizontal_passes(src, plane_passed(k) + r0 * w, w, r1 - r0, px, 1, zero.data());
        }
        trim_blur_scratch();
        chunk_done[c].store(1, std::memory_order_release);
      },
      [&](std::size_t k, std::uint64_t r0, std::uint64_t r1, auto&& read) {
        // The source rows the band reads: its own and the reach beyond them.
        const std::int64_t b0 = static_cast<std::int64_t>(r0), b1 = static_cast<std::int64_t>(r1);
        const std::int64_t s0 = std::max<std::int64_t>(0, b0 - reach), s1 = std::min(hh, b1 + reach);
        if (pre) {
          const std::uint64_t last = chunks.chunk_of(static_cast<std::uint64_t>(s1 - 1));
          for (std::uint64_t c = chunks.chunk_of(static_cast<std::uint64_t>(s0)); c <= last; ++c)
            wait_for_flag(chunk_done[c]);
          read();
          blur_band(plane_passed(k), 0, spares[k], shape, b0, b1, true);
          trim_blur_scratch();
          return;
        }
        const std::uint8_t* src = source.planes != nullptr ? source.planes[k] : nullptr;
        std::int64_t first = 0;
        if (src == nullptr) {
          std::uint8_t* rows = grown(blur_scratch().source, static_cast<std::size_t>(s1 - s0) * w);
          channel_rows(source.pixels, k, w, s0, s1, rows);
          read();
          src = rows;
          first = s0;
        }
        if (vy)
          blur_band(src, first, spares[k], shape, b0, b1, false);
        else
          horizontal_passes(src + static_cast<std::size_t>(b0 - first) * w, spares[k] + r0 * w, w, r1 - r0, px, q,
                            zero.data());
        if (source.planes != nullptr) read();
        trim_blur_scratch();
      },
      [&](std::uint64_t r0, std::uint64_t r1) { finished(r0, r1); });
  return true;
}

}  // namespace

void blur_bytes(std::vector<std::uint8_t>& plane, std::uint32_t w, std::uint32_t h, double bx, double by,
                std::uint32_t q) {
  blur_bytes_in_bands(plane, w, h, bx, by, q, 0);
}

void blur_bytes_in_bands(std::vector<std::uint8_t>& plane, std::uint32_t w, std::uint32_t h, double bx, double by,
                         std::uint32_t q, std::uint32_t band) {
  const std::uint64_t len = std::uint64_t{w} * h;
  if (plane.size() < len) render_fatal("assertion failed: a blurred plane holds its w x h bytes");
  std::vector<std::uint8_t, FreshAllocator<std::uint8_t>> spare(len);
  const std::uint8_t* const planes[1] = {plane.data()};
  std::uint8_t* const spares[1] = {spare.data()};
  // Copied back only once every band is done: a band thinner than the reach reads beyond its
  // neighbours.
  if (blur_planes({planes, nullptr, 1}, spares, w, h, bx, by, q, [](std::uint64_t, std::uint64_t) {}, band))
    std::copy(spare.begin(), spare.end(), plane.begin());
}

namespace {

void apply_blur(const drawing::RenderBlur& b, std::uint32_t* px, std::uint32_t w, std::uint32_t h) {
  if (b.q == 0 || (b.bx <= 1 && b.by <= 1)) return;
  const std::uint64_t len = std::uint64_t{w} * h;
  if (len == 0) return;
  // The four blurred planes; each band reads its channels from the pixels, and is merged back
  // into them once its own planes are blurred and its neighbours no longer read its pixels.
  std::vector<std::uint8_t, FreshAllocator<std::uint8_t>> bytes(4 * len);
  std::uint8_t* spares[4];
  for (std::size_t k = 0; k < 4; ++k) spares[k] = bytes.data() + k * len;
  blur_planes({nullptr, px, 4}, spares, w, h, b.bx, b.by, b.q, [&](std::uint64_t r0, std::uint64_t r1) {
    const std::uint64_t off = r0 * w;
    fk::merge_channel_planes(px + off, spares[0] + off, spares[1] + off, spares[2] + off, spares[3] + off,
                               (r1 - r0) * w);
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
