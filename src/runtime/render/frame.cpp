#include "runtime/render/frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/flash/asset_library.h"
#include "runtime/flash/player.h"
#include "runtime/render/bands.h"
#include "runtime/render/fatal.h"
#include "runtime/render/node_boxes.h"
#include "runtime/render/pool.h"
#include "runtime/render/prepare.h"
#include "runtime/render/saturate.h"
#include "runtime/render/still_cache.h"
#include "runtime/render/walk.h"

namespace orv::render {
namespace {

// Makes every font of the library ready for drawing before the first frame, so the band workers
// only read font records; the library builds them once, and later calls are one atomic check.
void prepare_fonts_once() {
  if (flash::asset_library_loaded()) flash::prepare_all_fonts();
}

void copy_rows(const std::uint32_t* from, std::uint32_t* to, std::uint64_t count) {
  if (count != 0) std::memcpy(to, from, count * sizeof(std::uint32_t));
}

}  // namespace

void enlarge_nearest(const std::uint32_t* src, std::int32_t d, std::int32_t e, std::uint32_t* dst, std::int32_t fw,
                     std::int32_t fh) {
  std::vector<std::int32_t> columns(static_cast<std::size_t>(fw));
  for (std::int64_t x = 0; x < fw; ++x) columns[static_cast<std::size_t>(x)] = static_cast<std::int32_t>(x * d / fw);
  std::int64_t previous = -1;
  for (std::int64_t y = 0; y < fh; ++y) {
    const std::int64_t sy = y * e / fh;
    std::uint32_t* out = dst + y * fw;
    if (sy == previous) {
      // The same source row as the output row above: copy that row whole.
      copy_rows(out - fw, out, static_cast<std::uint64_t>(fw));
      continue;
    }
    const std::uint32_t* row = src + sy * d;
    if (fw == 2 * static_cast<std::int64_t>(d)) {
      // Twice the width: each source pixel becomes one 64-bit pair.
      for (std::int32_t x = 0; x < d; ++x) {
        const std::uint64_t pair = row[x] | static_cast<std::uint64_t>(row[x]) << 32;
        std::memcpy(out + 2 * static_cast<std::int64_t>(x), &pair, sizeof pair);
      }
    } else {
      for (std::int32_t x = 0; x < fw; ++x) out[x] = row[columns[static_cast<std::size_t>(x)]];
    }
    previous = sy;
  }
}

StageFit fit_stage(std::int32_t w, std::int32_t h, double sw, double sh) {
  const double qx = w / sw;
  const double qy = h / sh;
  // A NaN quotient gives the other.
  const double s = std::fmin(qx, qy);
  std::int32_t fw = sat_round_i32(sw * s);
  std::int32_t fh = sat_round_i32(sh * s);
  fw = std::clamp(fw, 1, std::max(w, 1));
  fh = std::clamp(fh, 1, std::max(h, 1));
  if (static_cast<std::int64_t>(w) - fw < 2 && static_cast<std::int64_t>(h) - fh < 2) {
    fw = w;
    fh = h;
  }
  return {fw, fh, static_cast<std::int32_t>((static_cast<std::int64_t>(w) - fw) / 2),
          static_cast<std::int32_t>((static_cast<std::int64_t>(h) - fh) / 2)};
}

Picture fit_stage_picture(std::int32_t w, std::int32_t h, double sw, double sh, OutputMode mode,
                          const StageDrawer& draw) {
  if (w <= 0 || h <= 0) return {};
  const StageFit fit = fit_stage(w, h, sw, sh);
  Picture picture;
  if (mode == OutputMode::native) {
    picture = draw(fit.width / sw, fit.height / sh, fit.width, fit.height);
  } else {
    // A stage side that rounds to 0 still makes one pixel, so the enlargement has a source.
    const std::int32_t d = std::max(sat_round_i32(sw), 1);
    const std::int32_t e = std::max(sat_round_i32(sh), 1);
    picture = draw(1.0, 1.0, d, e);
    if (fit.width != d || fit.height != e) {
      Picture enlarged(static_cast<std::size_t>(fit.width) * static_cast<std::size_t>(fit.height));
      enlarge_nearest(picture.data(), d, e, enlarged.data(), fit.width, fit.height);
      picture = std::move(enlarged);
    }
  }
  if (fit.width == w && fit.height == h) return picture;
  Picture boxed(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0xFF000000u);
  for (std::int32_t y = 0; y < fit.height; ++y) {
    copy_rows(picture.data() + static_cast<std::size_t>(y) * fit.width,
              boxed.data() + static_cast<std::size_t>(y + fit.y) * w + fit.x, static_cast<std::uint64_t>(fit.width));
  }
  return boxed;
}

Picture render_stage_to_size(std::int32_t w, std::int32_t h, std::uint64_t threads) {
  const flash::AssetLibrary& library = flash::asset_library();
  const OutputMode mode = output_settings().mode;
  return fit_stage_picture(w, h, library.stage_width, library.stage_height, mode,
                           [threads](double sx, double sy, std::int32_t pw, std::int32_t ph) {
                             Picture out;
                             render_stage_checked(out, sx, sy, pw, ph, threads);
                             return out;
                           });
}

Picture render_stage_image(std::int32_t w, std::int32_t h) { return render_stage_to_size(w, h, render_thread_count()); }

void render_stage_still(Picture& out, double sx, double sy, std::int32_t w, std::int32_t h, std::uint64_t threads,
                        bool use_still) {
  render_stage_still(out, sx, sy, w, h, threads, use_still, use_still && still_switches().stats);
}

void render_stage_still(Picture& out, double sx, double sy, std::int32_t w, std::int32_t h, std::uint64_t threads,
                        bool use_still, bool print_stats) {
  flash::Player* player = flash::player_if_present();
  if (player == nullptr) render_fatal("player not started");
  prepare_fonts_once();
  prepare_for_render(player->stage);
  const std::uint32_t background = static_cast<std::uint32_t>(player->background_color) | 0xFF000000u;
  const std::size_t count = w > 0 && h > 0 ? static_cast<std::size_t>(w) * static_cast<std::size_t>(h) : 0;
  if (count == 0) {
    out.clear();
    return;
  }
  // A picture that changes size is written once here, copied from a block of the background
  // (16 KiB, large enough for the library's string copy), instead of being cleared by the
  // resize and then filled by the bands.
  bool filled = false;
  if (out.size() != count) {
    constexpr std::size_t kBlock = 4096;
    thread_local std::vector<std::uint32_t> block;
    block.resize(kBlock);
    fill_pixels(block.data(), block.size(), background);
    out.clear();
    out.reserve(count);
    for (std::size_t left = count; left != 0;) {
      const std::size_t k = std::min(left, kBlock);
      out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(k));
      left -= k;
    }
    filled = true;
  }
  // Otherwise each band starts its own rows with the background (or the kept snapshot), so the
  // fill is spread over the threads with the drawing instead of running alone before it.
  StillPlan plan;
  StillFrame still;
  if (use_still) still.begin(plan, sx, sy, w, h, background, print_stats);
  // On several threads the objects are measured once, by the draw's threads before their bands,
  // so that each band walks only those reaching it; one thread draws its two bands without.
  thread_local NodeBoxes boxes;
  const bool measured = threads > 1;
  std::optional<NodeMeasure> measure;
  if (measured) {
    const RenderContext settings = make_stage_context(sx, sy);
    measure.emplace(boxes, settings, player->stage, settings.base_matrix);
  }
  const auto measure_block = [&](std::uint64_t b) { measure->measure_block(b); };
  const auto finish_measure = [&] { measure->finish(); };
  const BandPrelude prelude{measured ? measure->block_count() : 0, measure_block, finish_measure};
  // The table is this thread's; the band threads are handed its address, not their own copy.
  NodeBoxes* const table = measured ? &boxes : nullptr;
  const auto make_context = [sx, sy, table] {
    RenderContext c = make_stage_context(sx, sy);
    c.node_boxes = table;
    return c;
  };
  run_bands(
      out.data(), count, w, 0, 0, 0, 0, w, h, threads, make_context,
      [&](RenderContext& context, const TargetView& band) {
        render_stage_band(plan, w, background, context, band, filled);
      },
      measured ? &prelude : nullptr);
  if (use_still) still.finish(plan);
}

void set_band_walk_state(const StillPlan& plan, std::int32_t w, RenderContext& context, bool allow_skip) {
  WalkState& walk = context.walk;
  walk.reset();
  if (allow_skip && plan.reused) {
    walk.resume_path = *plan.reused->path;
    walk.drawing = 0;
  }
  if (plan.planned) {
    walk.snapshot_path = *plan.planned->path;
    walk.snapshot_taken = 0;
    walk.snapshot_pixels = plan.planned->image;
    walk.snapshot_stride = w;
  }
}

void render_stage_band(StillPlan& plan, std::int32_t w, std::uint32_t background, RenderContext& context,
                       const TargetView& band, bool filled) {
  object::AsObject* stage = flash::player().stage;
  const Matrix base = context.base_matrix;
  const flash::DisplayColorTransform identity;
  set_band_walk_state(plan, w, context, true);
  if (plan.reused) {
    const std::uint64_t from = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(band.origin_y);
    copy_rows(plan.reused->image + from, band.pixels, band.length);
  } else if (!filled) {
    fill_pixels(band.pixels, band.length, background);
  }
  render_display_object(context, stage, base, identity, band, true);
  if (context.walk.drawing == 0) {
    // The resume point lies outside this band: draw it from scratch.
    fill_pixels(band.pixels, band.length, background);
    set_band_walk_state(plan, w, context, false);
    render_display_object(context, stage, base, identity, band, true);
  }
  if (context.walk.snapshot_taken == 0) plan.failed.store(1, std::memory_order_relaxed);
  context.walk.reset();
}

}  // namespace orv::render
