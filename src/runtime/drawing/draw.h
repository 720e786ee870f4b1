#pragma once

// BitmapData.draw and drawWithQuality: a display object or a BitmapData drawn into the
// receiver, recorded for the pixel threads when the receiver is large or busy and drawn at
// once in row bands otherwise; a receiver with a high-resolution copy has the source drawn
// sharp into the copy too (the game's tree pictures only when the Settings ask for it).

#include <cstdint>
#include <optional>

#include "abi/value.h"
#include "runtime/drawing/bitmap_store.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/geometry.h"
#include "runtime/render/into_bitmap.h"

namespace orv::drawing {

using abi::NativeResult;

// draw(source, matrix, colorTransform, blendMode, clipRect, smoothing), and drawWithQuality,
// whose seventh argument is ignored.
NativeResult bitmap_data_draw(Value receiver, const Value* argv, std::uint64_t argc);

// ToBoolean of argument 5 when there are at least six, else false.
bool draw_smoothing_arg(const Value* argv, std::uint64_t argc);
// The source's own class is the game's tree-parts class.
bool is_tree_parts(Value source);
inline constexpr std::string_view kTreePartsClass = "com.velq.games.swdm.steam.mcDyn::McTreeParts";

// The source's bounds under the matrix: the corners of a live BitmapData, the finite bounds
// of a display object; none otherwise.
std::optional<flash::Bounds> draw_source_bounds(const flash::DisplayMatrix& m, Value source);
// The bounds grown by 5 pixels outwards, limited to `limits`; floors kept above -1e9 and ceils
// below 1e9, saturated to 32 bits (NaN gives 0).
PixelRect expand_clip_rect(const flash::Bounds& b, const PixelRect& limits) noexcept;
// The clip bounds of a clip rectangle (x, y, width, height): each side rounded half away from
// zero, saturated.
PixelRect draw_clip_bounds(const std::array<double, 4>& r) noexcept;

// Queues a recorded draw on the target plane: dropped when its clip is empty or it draws
// nothing, unless `forced` (then alpha 255 over the plane's bands afterwards). Urgent unless it
// draws into a high-resolution copy.
void queue_draw_job(render::PlaneBuffer& target, std::uint32_t w, std::uint32_t h, render::RecordedDraw&& setup,
                    bool forced, bool use_hi);

}  // namespace orv::drawing
