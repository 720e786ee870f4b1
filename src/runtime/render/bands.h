#pragma once

#include <cstdint>

#include "runtime/render/pool.h"
#include "runtime/render/render_context.h"
#include "runtime/render/target_view.h"

// A draw split into row bands on a RenderPool. Every participating thread, the caller included,
// makes its own RenderContext once and then claims bands until none is left.
namespace orv::render {

using ContextMaker = CallbackRef<RenderContext()>;
using BandJob = CallbackRef<void(RenderContext& context, const TargetView& band)>;

// Work every band needs done before it starts: `count` items claimed one at a time by the
// draw's threads, then `finish` once, on the thread that ends the last item. The threads that
// come early wait for `finish` inside the draw's one pool job, so it costs no second wake-up.
// Once `finish` is done, `split` (when given) may place the band edges: it is handed the rows
// [top, bottom) and the columns [x0, x1) the bands cover, and an array of count + 1 edges holding
// the even split, which it may move; edges that do not rise from top to bottom are set back to
// the even split.
using BandSplit = CallbackRef<void(std::int64_t top, std::int64_t bottom, std::int64_t x0, std::int64_t x1,
                                   std::int64_t* edges, std::int64_t count)>;
struct BandPrelude {
  std::uint64_t count;
  IndexCallback item;
  PoolJob finish;
  const BandSplit* split = nullptr;
};

// How finely a draw is cut: `fine` for frames of many unevenly costly objects (stage frames),
// `coarse` where the objects cost alike and every band's repeated set-up counts (draws into
// bitmaps).
enum class BandShare : std::uint8_t { fine, coarse };

// The pool that runs draws on `threads` threads (at least 2): the global pool for the render
// thread count, else one kept per count, made on first use with threads - 1 workers.
RenderPool& pool_for_threads(std::uint64_t threads);

// Draws the rectangle [x0, x1) x [y0, y1) of a destination buffer in min(rows, 2 x threads)
// bands, or with a fine share on several threads up to 4 x threads bands of 16 rows or more. The buffer holds
// `length` pixels, `stride` a row, its first pixel at (origin_x, origin_y). A stride of 0 or
// below stops the program. A `prelude` is run first; it is skipped with the draw when no row
// is drawn.
void run_bands(std::uint32_t* pixels, std::uint64_t length, std::int32_t stride, std::int32_t origin_x,
               std::int32_t origin_y, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
               std::uint64_t threads, ContextMaker make_context, BandJob band_job,
               const BandPrelude* prelude = nullptr, BandShare share = BandShare::fine);

}  // namespace orv::render
