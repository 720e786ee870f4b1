#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "abi/value.h"
#include "runtime/flash/display_node.h"
#include "runtime/object/object.h"
#include "runtime/render/color_transform.h"
#include "runtime/render/draw_item.h"
#include "runtime/render/pixel_bounds.h"
#include "runtime/render/plane_batch.h"
#include "runtime/render/render_context.h"
#include "runtime/render/target_view.h"

namespace orv::drawing {
struct BitmapStore;
}

// BitmapData.draw's drawing: a BitmapData, or a display object with its subtree, drawn into a
// plane under a matrix, a colour transform, a blend mode, a clip and a smoothing flag. Either
// recorded on the game thread as draw items for the pixel threads (draw_into_plane, replayed
// by run_draw_items_op), or drawn at once in row bands on the RenderPool
// (draw_into_plane_banded). Both give the same pixels.
namespace orv::render {

// One draw as BitmapData.draw asks for it.
struct DrawRequest {
  abi::Value source = abi::kNull;  // a BitmapData or a display object
  Matrix matrix;                   // source coordinates to destination pixels
  flash::DisplayColorTransform color;
  std::uint8_t blend = 0;  // the blend-mode byte; 1 ("layer") draws as 0
  PixelBounds clip;        // in destination pixels; clipped to the plane here
  bool smoothing = false;
  double pixel_scale = 1.0;
  bool high_quality = false;  // draw the sources' high-resolution backings
};

// A recorded draw: the body the pixel threads replay band by band. The clip is already inside
// the plane.
struct DrawItemsOp {
  std::vector<DrawItem> items;
  PixelBounds clip;
  double pixel_scale = 1.0;
  std::uint8_t high_quality = 0;
  std::uint8_t blend = 0;
  // Alpha 255 over each whole band afterwards, items or not; set by the caller (never here).
  std::uint8_t opaque = 0;
  // Of each item in order, when the recording measured them (draw_item_boxes): the pixels it
  // may touch. A band passes over the items whose box misses it, and the op's work is spread
  // over its bands by them.
  std::vector<PixelBounds> item_boxes;
};

// What draw_into_plane gives the caller to queue: the op, the pixels it touches and the stores
// its bitmap items read (item source index i is sources[i]).
struct RecordedDraw {
  DrawItemsOp op;
  std::uint64_t cost = 0;
  std::vector<drawing::BitmapStore*> sources;
};

// Records the draw for a destination store of w x h pixels. None when it cannot be deferred
// (the destination is the source or among the recorded sources; the subtree needs a layer, a
// mask, a clip layer or a BitmapData fill): the caller then draws at once. An empty clip, or an
// absent, disposed or empty source, gives a draw without items. Game thread; touches no
// destination pixel.
std::optional<RecordedDraw> draw_into_plane(drawing::BitmapStore& destination, std::uint32_t w, std::uint32_t h,
                                            const DrawRequest& request);

// The plane each of a recorded draw's sources is read from: the high-resolution backing for a
// high-quality draw of a store that has one, else the store's own plane. Give these to
// queue_batch_op with the op's body.
std::vector<PlaneRef> recorded_source_planes(const RecordedDraw& draw);

// Draws now into `pixels` (count pixels, w x h, stride w), in row bands on the RenderPool for a
// draw touching 16384 pixels or more. The caller has taken the plane for writing. A source that
// is the destination, or a subtree that shows it, is read from a copy taken first.
void draw_into_plane_banded(std::uint32_t* pixels, std::uint64_t count, std::uint32_t w, std::uint32_t h,
                            const DrawRequest& request);

// Whether a draw of `source` would show detail that only a high-resolution destination keeps:
// a live BitmapData with a backing, or a display object whose visible subtree (to depth 256)
// holds vector content or a bitmap with a backing.
bool source_has_hires_backing(abi::Value source);
// The subtree test of source_has_hires_backing.
bool has_hires_content(abi::Value value, std::uint32_t depth);

// The bitmap quad of a banded draw: w x h pixels under `matrix`, composited in `blend`.
struct BitmapQuad {
  const std::uint32_t* pixels = nullptr;
  std::uint32_t w = 0, h = 0;
  bool smoothing = false;
  Matrix matrix;
  RenderColorTransform ct;
  std::uint8_t blend = 0;
};

// The band jobs of the banded draws: a bitmap quad, and a subtree drawn as the walk's root.
void fill_rect_band(RenderContext& ctx, const TargetView& band, const BitmapQuad& quad);
void render_object_band(RenderContext& ctx, const TargetView& band, object::AsObject* source, const Matrix& m,
                        const flash::DisplayColorTransform& color);

// The thread count of large draws: SWDM_DRAW_THREADS read once (an unsigned number n gives
// max(n, 1)), else the render thread count.
std::uint64_t draw_thread_count();
// draw_thread_count's rule for one value of the switch (absent: nullptr).
std::uint64_t parse_draw_threads(const char* text, std::uint64_t render_threads);
// Replaces draw_thread_count's answer with n (0 gives the switch's value back); for the tests
// and benchmarks, between draws.
void override_draw_threads(std::uint64_t n) noexcept;
// The thread count of a draw touching `area`: 1 below 16384 pixels.
inline constexpr std::uint64_t kDrawSplitPixels = 16384;
std::uint64_t threads_for_area(const PixelBounds& area);
// The thread count this thread's last draw_into_plane_banded passed to run_bands, 1 for a
// whole-pixel copy (0 before any).
std::uint64_t last_banded_draw_threads() noexcept;

}  // namespace orv::render
