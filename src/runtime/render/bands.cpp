#include "runtime/render/bands.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/render/fatal.h"

namespace orv::render {
namespace {

constexpr std::int64_t kWakeNowPixels = 256 * 256;
constexpr std::int64_t kRowsPerExtraBand = 16;
// A prelude of this many items wakes the workers at once too.
constexpr std::uint64_t kWakeNowItems = 8;
constexpr std::uint32_t kSpinsBeforeYield = 256;
// A prelude's split places the edges of at most this many bands.
constexpr std::int64_t kMaxSplitBands = 256;

struct PoolRegistry {
  std::mutex lock;
  std::vector<std::pair<std::uint64_t, RenderPool*>> pools;
};

PoolRegistry& pool_registry() {
  static auto* registry = new PoolRegistry();
  return *registry;
}

}  // namespace

RenderPool& pool_for_threads(std::uint64_t threads) {
  if (threads == render_thread_count()) return global_render_pool();
  PoolRegistry& r = pool_registry();
  std::lock_guard guard(r.lock);
  for (auto& [count, pool] : r.pools) {
    if (count == threads) return *pool;
  }
  RenderPool& pool = start_render_pool(threads - 1);
  r.pools.emplace_back(threads, &pool);
  return pool;
}

void run_bands(std::uint32_t* pixels, std::uint64_t length, std::int32_t stride, std::int32_t origin_x,
               std::int32_t origin_y, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
               std::uint64_t threads, ContextMaker make_context, BandJob band_job, const BandPrelude* prelude,
               BandShare share) {
  if (x0 >= x1 || y0 >= y1) return;
  if (stride <= 0) render_fatal("chunk size must be non-zero");
  // Only rows that the buffer holds are drawn, so every clipped pixel lies inside its band.
  const std::int64_t buffer_rows = static_cast<std::int64_t>(length / static_cast<std::uint64_t>(stride));
  const std::int64_t top = std::max<std::int64_t>(y0, origin_y);
  const std::int64_t bottom = std::min<std::int64_t>(y1, origin_y + buffer_rows);
  const std::int64_t rows = bottom - top;
  if (rows <= 0) return;
  const std::int64_t wanted = static_cast<std::int64_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(threads, 1), 1u << 30));
  // Twice as many bands as threads. A fine share on several threads makes up to four times as
  // many where each keeps 16 rows or more: more bands even out the threads' shares of a frame
  // whose objects cost unevenly, while every band repeats the set-up of each object it meets.
  // The split depends only on the rows, the thread count and the share, so a size keeps its
  // band edges from frame to frame.
  const std::int64_t most = share == BandShare::fine ? 4 : 2;
  const std::int64_t extra = wanted > 1 ? std::min(most * wanted, rows / kRowsPerExtraBand) : 0;
  const std::int64_t bands = std::max<std::int64_t>(1, std::min(rows, std::max(2 * wanted, extra)));
  const std::int64_t rows_per_band = (rows + bands - 1) / bands;
  const std::int64_t band_count = (rows + rows_per_band - 1) / rows_per_band;
  const std::int64_t col0 = std::max<std::int64_t>(x0, origin_x);
  const std::int64_t col1 = std::min<std::int64_t>(x1, static_cast<std::int64_t>(origin_x) + stride);

  // The band edges of a draw whose prelude may move them, on this call's stack (a band may run
  // a draw of its own on this thread); the even split is computed as needed otherwise.
  std::array<std::int64_t, kMaxSplitBands + 1> edges;
  const bool may_split = prelude != nullptr && prelude->split != nullptr && band_count >= 2 && band_count <= kMaxSplitBands;
  const auto even_edges = [&] {
    for (std::int64_t b = 0; b <= band_count; ++b) edges[static_cast<std::size_t>(b)] = std::min(bottom, top + b * rows_per_band);
  };
  if (may_split) even_edges();
  std::int64_t* const edge = edges.data();
  const auto split_edges = [&] {
    if (!may_split) return;
    (*prelude->split)(top, bottom, col0, col1, edge, band_count);
    bool rising = edge[0] == top && edge[band_count] == bottom;
    for (std::int64_t b = 0; rising && b < band_count; ++b) rising = edge[b] < edge[b + 1];
    if (!rising) even_edges();
  };
  const std::uint64_t prelude_items = prelude != nullptr ? prelude->count : 0;
  if (prelude != nullptr && prelude_items == 0) {
    prelude->finish();
    split_edges();
  }
  std::atomic<std::uint64_t> next_item{0};
  std::atomic<std::uint64_t> items_done{0};
  std::atomic<bool> prelude_done{prelude_items == 0};
  std::atomic<std::int64_t> next{0};
  auto worker = [&] {
    RenderContext context = make_context();
    if (col0 < col1) {
      context.whole_target = PixelBounds{static_cast<std::int32_t>(col0), static_cast<std::int32_t>(top),
                                         static_cast<std::int32_t>(col1), static_cast<std::int32_t>(bottom)};
    }
    if (prelude_items != 0) {
      for (;;) {
        const std::uint64_t i = next_item.fetch_add(1, std::memory_order_relaxed);
        if (i >= prelude_items) break;
        prelude->item(i);
        if (items_done.fetch_add(1, std::memory_order_acq_rel) + 1 == prelude_items) {
          prelude->finish();
          split_edges();
          prelude_done.store(true, std::memory_order_release);
        }
        const std::uint64_t claimed = next_item.load(std::memory_order_relaxed);
        claim_progress(static_cast<std::uint64_t>(band_count) + (claimed < prelude_items ? prelude_items - claimed : 0));
      }
      // Every item is claimed; the threads still running one end it shortly.
      for (std::uint32_t spins = 0; !prelude_done.load(std::memory_order_acquire); ++spins) {
        if (spins >= kSpinsBeforeYield) std::this_thread::yield();
      }
    }
    for (;;) {
      const std::int64_t b = next.fetch_add(1, std::memory_order_relaxed);
      if (b >= band_count) break;
      const std::int64_t first = may_split ? edge[b] : top + b * rows_per_band;
      const std::int64_t last = may_split ? edge[b + 1] : std::min(bottom, first + rows_per_band);
      TargetView view;
      view.pixels = pixels + (first - origin_y) * stride;
      view.length = static_cast<std::uint64_t>((last - first) * stride);
      view.stride = stride;
      view.origin_x = origin_x;
      view.origin_y = static_cast<std::int32_t>(first);
      if (col0 < col1) {
        view.clip_x0 = static_cast<std::int32_t>(col0);
        view.clip_x1 = static_cast<std::int32_t>(col1);
        view.clip_y0 = static_cast<std::int32_t>(first);
        view.clip_y1 = static_cast<std::int32_t>(last);
      }
      band_job(context, view);
      const std::int64_t claimed = next.load(std::memory_order_relaxed);
      claim_progress(static_cast<std::uint64_t>(claimed < band_count ? band_count - claimed : 0));
    }
  };
  if (threads <= 1) {
    // A draw on one thread stays on it: the layer blits and filters inside its band would
    // otherwise spread over the whole pool.
    const PixelJobScope inside;
    worker();
  } else {
    // A draw this large is long enough for every worker: they are woken before the first band
    // rather than after it.
    const bool wake_now = rows * (col1 - col0) >= kWakeNowPixels || prelude_items >= kWakeNowItems;
    const std::uint64_t helpers = std::max(static_cast<std::uint64_t>(band_count), prelude_items) - 1;
    run_claims_on_render_pool(pool_for_threads(threads), worker, helpers, wake_now);
  }
}

}  // namespace orv::render
