#pragma once

// The stage render, the entry of the software renderer:
//   fit the stage into the request -> prepare the frame (fonts, bitmaps, background)
//   -> row bands on the RenderPool, each walking the display list (walk -> shape -> raster
//   -> paint -> composite) -> exact-mode enlargement -> black letterbox.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "runtime/render/fill.h"
#include "runtime/render/output_scale.h"
#include "runtime/render/picture.h"
#include "runtime/render/render_context.h"
#include "runtime/render/target_view.h"

namespace orv::render {

// Where a stage of sw x sh units goes in a w x h request: the picture's size and its place.
struct StageFit {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const StageFit&, const StageFit&) = default;
};

// The scale is min(w / sw, h / sh) (a NaN quotient gives the other); each side is
// rounded, kept within 1 .. max(request, 1), and a picture within 1 pixel of the request on both
// axes fills it. The window's pointer mapping uses the same rule.
StageFit fit_stage(std::int32_t w, std::int32_t h, double sw, double sh);

// Draws the stage at (sx, sy) pixels per stage unit into a w x h picture.
using StageDrawer = std::function<Picture(double sx, double sy, std::int32_t w, std::int32_t h)>;

// The fitted, letterboxed picture of a stage of sw x sh units in a w x h request, its stage part
// drawn by `draw`: at the fitted size (native mode) or at the stage's own size and enlarged by
// nearest neighbour (exact mode). A side of 0 or below gives an empty picture.
Picture fit_stage_picture(std::int32_t w, std::int32_t h, double sw, double sh, OutputMode mode,
                          const StageDrawer& draw);

// Nearest-neighbour enlargement of a d x e picture into fw x fh: output column x takes source
// column x * d / fw, row y source row y * e / fh.
void enlarge_nearest(const std::uint32_t* src, std::int32_t d, std::int32_t e, std::uint32_t* dst, std::int32_t fw,
                     std::int32_t fh);

// The stage picture of exactly w x h pixels drawn on `threads` threads.
Picture render_stage_to_size(std::int32_t w, std::int32_t h, std::uint64_t threads);
// The same on the render thread count.
Picture render_stage_image(std::int32_t w, std::int32_t h);

// The stage at (sx, sy) into `out`, made w x h pixels (its storage reused), from a kept
// snapshot where one is valid.
void render_stage_checked(Picture& out, double sx, double sy, std::int32_t w, std::int32_t h, std::uint64_t threads);

// A snapshot of the frame before some point of the drawing order, reused or about to be taken.
struct StillSnapshotRef {
  const std::vector<std::int32_t>* path = nullptr;
  std::uint32_t* image = nullptr;  // w x h pixels
};

// What the bands of one frame do with snapshots. Shared read-only by the bands, except `failed`.
struct StillPlan {
  std::optional<StillSnapshotRef> reused;
  std::optional<StillSnapshotRef> planned;
  std::atomic<std::uint8_t> failed{0};
};

// The frame's preparation and its band run into `out` (w x h pixels).
void render_stage_still(Picture& out, double sx, double sy, std::int32_t w, std::int32_t h, std::uint64_t threads,
                        bool use_still);
// The same, printing the cache's line of the frame when print_stats is set (with use_still).
void render_stage_still(Picture& out, double sx, double sy, std::int32_t w, std::int32_t h, std::uint64_t threads,
                        bool use_still, bool print_stats);

// Sets a context's walk state up from the plan for a frame of width w.
void set_band_walk_state(const StillPlan& plan, std::int32_t w, RenderContext& context, bool allow_skip);

// One band of a stage render of width w. It writes every pixel of its rows: the band starts from
// the background (or the kept snapshot), so the rows may hold anything before.
void render_stage_band(StillPlan& plan, std::int32_t w, std::uint32_t background, RenderContext& context,
                       const TargetView& band);

}  // namespace orv::render
