/*
 * Implements BitmapData.draw: it reads the script arguments, draws the source into the bitmap's
 * plane, and repeats the draw into the hi plane when the bitmap has one. Either draw is recorded
 * for the pixel threads or run at once by draw_plane, and both have to treat forced alpha alike.
 * Arguments are read before the bitmap is looked up, so a throw there leaves its pixels alone.
 * Pending pixel operations are flushed before the bitmap is used, and the bitmap is invalidated
 * after its pixels were drawn or queued.
 */
#include "runtime/drawing/draw.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/console.h"
#include "runtime/drawing/hi_backing.h"
#include "runtime/drawing/library_pixels.h"
#include "runtime/drawing/pixel_ops.h"
#include "runtime/drawing/pixel_thread_state.h"
#include "runtime/drawing/suppressed_target.h"
#include "runtime/files/settings.h"
#include "runtime/flash/bounds_in_matrix.h"
#include "runtime/flash/geom.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"
#include "runtime/render/gpu/limits.h"
#include "runtime/render/replay.h"
#include "runtime/render/saturate.h"
#include "runtime/render/work_queue.h"
#include "runtime/startup/number_text.h"
#include "runtime/startup/switches.h"

namespace orv::drawing {

namespace {

using startup::Switch;

// The limit is exclusive: an idle 316x316 bitmap (99856 pixels) is drawn at once, and a 317x317
// one (100489) is deferred when asynchronous pixels are on.
constexpr std::uint64_t kAtOncePixels = 99999;
constexpr std::size_t kMaxSourceRegions = 512;

NativeResult threw() { return object::native_threw(); }
NativeResult done() { return object::native_value(abi::kUndefined); }

// Gives an empty string for a value that is no object or has no class, so the trace lines can use
// it on any source.
std::string class_name_of(Value v) {
  if (!abi::is_object(v)) return {};
  const object::AsClass* cls = object::as_object(v)->cls;
  return cls != nullptr ? cls->qualified_name : std::string();
}

std::string number_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Accepts a turn with no scale, skew or mirroring: (a, b) has length 1, d equals a and c equals
// -b. The identity and a quarter turn (0, 1, -1, 0) pass; a mirror (-1, 0, 0, 1) fails because a
// and d differ.
bool pure_rotation(const flash::DisplayMatrix& m) {
  return std::fabs(std::sqrt(m.a * m.a + m.b * m.b) - 1) < 0.001 && std::fabs(m.a - m.d) < 1e-6 &&
         std::fabs(m.c + m.b) < 1e-6;
}

void force_alpha(render::PixelVector& v) {
  for (std::uint32_t& p : v) p |= 0xFF000000u;
}

// The lower clamp turns minus infinity into -1000000000 before the conversion; ceil_i32 does the
// same at the upper end. The opposite ends are left to sat_trunc_i32.
std::int32_t floor_i32(double v) { return render::sat_trunc_i32(std::floor(std::max(v, -1e9))); }
std::int32_t ceil_i32(double v) { return render::sat_trunc_i32(std::ceil(std::min(v, 1e9))); }

// The receiver's pixels for writing: present, realised, and idle.
render::PixelVector& bitmap_pixels(BitmapStore& s) {
  ensure_library_pixels(s);
  realize_bitmap(s);
  // Recorded work may still be writing this plane on other threads, so the caller gets the vector
  // only after the wait.
  render::wait_plane_idle(s.plane);
  return s.plane.v;
}

// The drawing into one plane: recorded for the pixel threads when allowed and possible, else at
// once. `pixels` gives the plane for writing at once.
template <class TakePlane>
void draw_plane(BitmapStore& s, render::PlaneBuffer& plane, std::uint32_t w, std::uint32_t h,
                const render::DrawRequest& request, bool deferred, bool forced, bool use_hi, TakePlane take) {
  // Recording can fail, and then the draw falls through to the immediate path. take is called only
  // there, because it waits for the plane and would cost the deferred path its benefit.
  if (deferred) {
    if (std::optional<render::RecordedDraw> rec = render::draw_into_plane(s, w, h, request)) {
      queue_draw_job(plane, w, h, std::move(*rec), forced, use_hi);
      return;
    }
  }
  render::PixelVector& v = take();
  render::draw_into_plane_banded(v.data(), v.size(), w, h, request);
  // The immediate counterpart of op.opaque, which queue_draw_job sets for a recorded draw.
  if (forced) force_alpha(v);
}

void trace_draw(double ms, Value source, const BitmapStore& s, const PixelRect& clip, const flash::DisplayMatrix& m,
                std::uint8_t blend) {
  // Clip edges can lie near both ends of the 32-bit range, so their difference is taken in 64 bits
  // and then limited to 0 through the bitmap's size.
  const auto limited = [](std::int64_t v, std::uint32_t hi) { return std::clamp<std::int64_t>(v, 0, hi); };
  std::string line = "[draw] " + startup::fixed_text(ms, 2) + " ms " + class_name_of(source) + " into " +
                     std::to_string(s.width) + "x" + std::to_string(s.height) + " clip " +
                     std::to_string(limited(std::int64_t{clip.x1} - clip.x0, s.width)) + "x" +
                     std::to_string(limited(std::int64_t{clip.y1} - clip.y0, s.height)) + " matrix (" +
                     number_text(m.a) + ", " + number_text(m.b) + ", " + number_text(m.c) + ", " + number_text(m.d) +
                     ", " + number_text(m.tx) + ", " + number_text(m.ty) + ") mode " + std::to_string(blend) +
                     " clip (" + std::to_string(clip.x0) + ", " + std::to_string(clip.y0) + ", " +
                     std::to_string(clip.x1) + ", " + std::to_string(clip.y1) + ")\n";
  platform::write_stderr(line);
}

}  // namespace

// Smoothing is the sixth argument; a call that leaves it out gets false.
bool draw_smoothing_arg(const Value* argv, std::uint64_t argc) { return argc >= 6 && object::to_boolean(argv[5]); }

// Compares the object's own class name only, so an instance of a subclass with another name
// doesn't match.
bool is_tree_parts(Value source) {
  if (!abi::is_object(source)) return false;
  const object::AsClass* cls = object::as_object(source)->cls;
  return cls != nullptr && cls->qualified_name == kTreePartsClass;
}

// Takes x, y, width and height and rounds the edges, not the size: x 0.4 with width 1.2 spans 0 to
// 2, although the width alone would round to 1.
PixelRect draw_clip_bounds(const std::array<double, 4>& r) noexcept {
  return {render::sat_round_i32(r[0]), render::sat_round_i32(r[1]), render::sat_round_i32(r[0] + r[2]),
          render::sat_round_i32(r[1] + r[3])};
}

// Returns the source's box after the matrix, or nothing when it can't be told: a disposed bitmap,
// a value without a display node, or a node whose box isn't finite. Callers must then treat the
// whole bitmap as changed.
std::optional<flash::Bounds> draw_source_bounds(const flash::DisplayMatrix& m, Value source) {
  if (pixel_ops_pending()) flush_pixel_ops();
  if (const BitmapStore* b = bitmap_store_of(source)) {
    if (b->disposed != 0) return std::nullopt;
    flash::Bounds out;
    const double w = b->width, h = b->height;
    // All four corners are needed because a rotation can make any of them the extreme. A 10x20
    // bitmap under (0, 1, -1, 0, 0, 0) covers x -20 to 0 and y 0 to 10.
    for (const auto& [x, y] : std::array<std::array<double, 2>, 4>{{{0, 0}, {w, 0}, {0, h}, {w, h}}}) {
      const double px = m.a * x + m.c * y + m.tx, py = m.b * x + m.d * y + m.ty;
      // A NaN corner is left out, so it can't take part in the comparisons below.
      if (std::isnan(px) || std::isnan(py)) continue;
      out.min_x = std::min(out.min_x, px);
      out.max_x = std::max(out.max_x, px);
      out.min_y = std::min(out.min_y, py);
      out.max_y = std::max(out.max_y, py);
    }
    return out;
  }
  if (!abi::is_object(source)) return std::nullopt;
  const object::AsObject* o = object::as_object(source);
  if (flash::display_node_of_object(o) == nullptr) return std::nullopt;
  const flash::Bounds b = flash::bounds_in_matrix(o, m, 1.0, false);
  if (!std::isfinite(b.min_x) || !std::isfinite(b.min_y) || !std::isfinite(b.max_x) || !std::isfinite(b.max_y)) {
    return std::nullopt;
  }
  return b;
}

// Adds a margin of five pixels, rounds outward and cuts to the limits: 10.2 to 20.6 becomes 5 to
// 26. A box outside the limits gives a rectangle whose end lies before its start.
PixelRect expand_clip_rect(const flash::Bounds& b, const PixelRect& limits) noexcept {
  return {std::max({0, limits.x0, floor_i32(b.min_x - 5)}), std::max({0, limits.y0, floor_i32(b.min_y - 5)}),
          std::min(ceil_i32(b.max_x + 5), limits.x1), std::min(ceil_i32(b.max_y + 5), limits.y1)};
}

void queue_draw_job(render::PlaneBuffer& target, std::uint32_t w, std::uint32_t h, render::RecordedDraw&& setup,
                    bool forced, bool use_hi) {
  // Without forced alpha, an empty clip or an empty item list means there is nothing to do. With
  // it the job is queued even so, because the alpha pass still has to run.
  if (setup.op.clip.empty() ? !forced : (setup.op.items.empty() && !forced)) return;
  setup.op.opaque = forced ? 1 : 0;
  // The source planes are collected before setup.op is moved into the shared operation below.
  const std::vector<render::PlaneRef> sources = render::recorded_source_planes(setup);
  const std::uint64_t cost = setup.cost;
  render::queue_draw_items_op(target, w, h, sources, cost, !use_hi,
                              std::make_shared<const render::DrawItemsOp>(std::move(setup.op)));
}

NativeResult bitmap_data_draw(Value receiver, const Value* argv, std::uint64_t argc) {
  // A suppressed target returns before the call is counted and before the arguments are checked,
  // so even a null source doesn't throw here.
  if (is_suppressed_draw_target(receiver)) return done();
  ++pixel_work_state().draw_calls;
  const auto arg = [&](std::uint64_t k) { return k < argc ? argv[k] : abi::kUndefined; };
  const Value source = arg(0);
  if (abi::is_nullish(source)) {
    object::throw_null_parameter("source");
    return threw();
  }
  const flash::GeomNumbers<6> mx = flash::arg_matrix(arg(1));
  if (mx.result == flash::GeomRead::kThrew) return threw();
  // Without a matrix argument the default DisplayMatrix stays in use; the colour transform below
  // works the same way.
  flash::DisplayMatrix m;
  if (mx.result == flash::GeomRead::kValue) m = {mx.v[0], mx.v[1], mx.v[2], mx.v[3], mx.v[4], mx.v[5]};
  const flash::GeomNumbers<8> ct = flash::arg_color_transform(arg(2));
  if (ct.result == flash::GeomRead::kThrew) return threw();
  flash::DisplayColorTransform color;
  if (ct.result == flash::GeomRead::kValue) color.v = ct.v;
  std::uint8_t blend = 0;
  if (argc >= 4 && !abi::is_nullish(argv[3])) {
    const object::Result<object::AsString*> name = object::to_string(argv[3]);
    if (!name) return threw();
    // An unknown mode name falls back to mode 0, the same as a missing or null argument, and
    // doesn't throw.
    blend = flash::blend_mode_from_name(object::to_utf8(*name)).value_or(0);
  }
  const flash::GeomNumbers<4> cr = flash::arg_rectangle(arg(4));
  if (cr.result == flash::GeomRead::kThrew) return threw();
  const bool smoothing = draw_smoothing_arg(argv, argc);

  if (pixel_ops_pending()) flush_pixel_ops();
  const Result<BitmapStore*> r = ready_bitmap_settled(receiver);
  if (!r) return threw();
  BitmapStore& s = **r;
  const auto w = static_cast<std::int32_t>(s.width), h = static_cast<std::int32_t>(s.height);
  const PixelRect clip = cr.result == flash::GeomRead::kValue ? draw_clip_bounds(cr.v) : PixelRect{0, 0, w, h};
  // The request keeps the clip as given, while source regions and dirty rectangles use this
  // version cut to the bitmap.
  const PixelRect clamped{std::max(0, clip.x0), std::max(0, clip.y0), std::min(clip.x1, w), std::min(clip.y1, h)};
  const bool tracing = startup::switches::present(Switch::TraceDraws);
  const auto start = std::chrono::steady_clock::now();

  const bool source_hi = render::source_has_hires_backing(source);
  // A copy refused here is not asked for again below: nothing the refusal read changes in between.
  const bool hi_refused = !s.hi && source_hi && !make_hi_backing(s);

  // Old regions go first; dropped after the push below, the new region would be hit by its own
  // rectangle.
  drop_overlapped_regions(s, clamped);
  // A region is kept only for an unscaled draw of an object while the GPU renderer is in use. At
  // the size limit new regions are not added, though the draw itself goes on.
  if (pure_rotation(m) && !clamped.empty() && render::gpu::gpu_renderer_in_use.load(std::memory_order_relaxed) &&
      abi::is_object(source) && s.source_regions.size() < kMaxSourceRegions) {
    // pure_rotation makes this angle meaningful: a = 0 and b = 1 give a quarter turn, pi / 2.
    s.source_regions.push_back({clamped, m.tx, m.ty, source, std::atan2(m.b, m.a)});
    bump_region_changes();
  }
  ensure_library_pixels(s);
  s.fill_version = 0;
  // In modes 10 and 11 a bitmap without transparency gets its alpha set back to 255 after the
  // draw, in the hi plane as well.
  const bool opaque_fix = (blend == 10 || blend == 11) && s.transparent == 0;

  const bool async = render::async_pixels_enabled();
  render::DrawRequest request;
  request.source = source;
  request.matrix = m;
  request.color = color;
  request.blend = blend;
  request.clip = {clip.x0, clip.y0, clip.x1, clip.y1};
  request.smoothing = smoothing;
  // Small draws also queue when the plane has work pending, which keeps them behind that work
  // without waiting for it.
  const bool deferred =
      async && (std::uint64_t{s.width} * s.height > kAtOncePixels || render::plane_has_pending_work(s.plane.pending));
  draw_plane(s, s.plane, s.width, s.height, request, deferred, opaque_fix, false,
             [&]() -> render::PixelVector& { return bitmap_pixels(s); });

  if (tracing) {
    // For a deferred draw this covers the recording, not the pixel work, and it leaves out the hi
    // draw below.
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    trace_draw(ms, source, s, clip, m, blend);
  }

  const bool tree = source_hi && !files::settings().sharp_trees.load(std::memory_order_relaxed) && is_tree_parts(source);
  // A source without hi backing still goes on to the hi draw when the bitmap has a hi plane;
  // otherwise the two planes would show different content.
  if (!source_hi) {
    if (!s.hi) {
      invalidate_bitmap(s);
      return done();
    }
  } else if (tree && s.hi) {
    const object::AsObject* o = object::as_object(source);
    const flash::Bounds b =
        flash::display_node_of_object(o) != nullptr ? flash::bounds_in_matrix(o, m, 1.0, false) : flash::Bounds{};
    // An inverted box means that no area is known, and touch_pixels is then skipped. In this
    // branch the hi draw is left out, and touch_pixels gets the source's box with the same
    // five-pixel margin.
    if (b.min_x <= b.max_x && b.min_y <= b.max_y) {
      touch_pixels(s, {std::max(clip.x0, floor_i32(b.min_x - 5)), std::max(clip.y0, floor_i32(b.min_y - 5)),
                       std::min(ceil_i32(b.max_x + 5), clip.x1), std::min(ceil_i32(b.max_y + 5), clip.y1)});
    }
    invalidate_bitmap(s);
    return done();
  } else if (!s.hi) {
    if (startup::switches::present(Switch::TraceHi)) {
      platform::write_stderr("[hi] draw " + class_name_of(source) + " into " + std::to_string(s.width) + "x" +
                             std::to_string(s.height) + " at (" + number_text(m.a) + ", " + number_text(m.d) + ", " +
                             number_text(m.tx) + ", " + number_text(m.ty) + ")\n");
    }
    // hi_refused is tested first so that a refusal from before the draw isn't followed by a second
    // attempt.
    if (hi_refused || !make_hi_backing(s)) {
      invalidate_bitmap(s);
      return done();
    }
  }

  // The hi draw.
  HiBacking& hi = *s.hi;
  // Uses the unscaled matrix, because the dirty rectangle is counted in the bitmap's own pixels
  // and not in those of the hi plane.
  const std::optional<flash::Bounds> bounds = draw_source_bounds(m, source);
  render::DrawRequest hreq = request;
  hreq.matrix = flash::matrix_concat({hi.scale_x, 0, 0, hi.scale_y, 0, 0}, m);
  const PixelRect hclip = map_rect_to_hi(hi, clip.x0, clip.y0, clip.x1, clip.y1);
  hreq.clip = {hclip.x0, hclip.y0, hclip.x1, hclip.y1};
  // With different scales the smaller one counts: 2 and 1.5 give 1.5.
  hreq.pixel_scale = std::min(hi.scale_x, hi.scale_y);
  hreq.high_quality = true;
  // Passes async where the first draw passes deferred, so the pixel limit doesn't apply and small
  // hi draws are recorded too.
  draw_plane(s, hi.plane, hi.width, hi.height, hreq, async, opaque_fix, true, [&]() -> render::PixelVector& {
    render::wait_plane_idle(hi.plane);
    return hi.plane.v;
  });
  if (bounds && !startup::switches::present(Switch::DrawSendsAll)) {
    const PixelRect dirty = expand_clip_rect(*bounds, clamped);
    // dirty_base is saved across invalidate_bitmap and put back before the rectangle is added, so
    // this draw reports only its own area. With unknown bounds, or with the DrawSendsAll switch,
    // the plain invalidation stands.
    const std::uint64_t base = s.dirty_base;
    invalidate_bitmap(s);
    s.dirty_base = base;
    add_dirty_rect(s, dirty);
  } else {
    invalidate_bitmap(s);
  }
  return done();
}

}  // namespace orv::drawing
