#include "runtime/render/into_bitmap.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "runtime/drawing/bitmap_store.h"
#include "runtime/drawing/graphics.h"
#include "runtime/drawing/graphics_data.h"
#include "runtime/drawing/library_pixels.h"
#include "runtime/flash/asset_library.h"
#include "runtime/flash/bounds_in_matrix.h"
#include "runtime/flash/frame_hooks.h"
#include "runtime/flash/geometry.h"
#include "runtime/flash/geometry_node.h"
#include "runtime/render/bands.h"
#include "runtime/render/bitmap_leaf.h"
#include "runtime/render/blit.h"
#include "runtime/render/color_transform.h"
#include "runtime/render/composite.h"
#include "runtime/render/device_rect.h"
#include "runtime/render/mips.h"
#include "runtime/render/pool.h"
#include "runtime/render/node_boxes.h"
#include "runtime/render/prepare.h"
#include "runtime/render/profile.h"
#include "runtime/render/recorded_box.h"
#include "runtime/render/replay.h"
#include "runtime/render/source_area.h"
#include "runtime/render/walk.h"
#include "runtime/render/work_queue.h"

namespace orv::render {
namespace {

thread_local std::uint64_t t_last_banded_threads = 0;
std::atomic<std::uint64_t> g_draw_threads_override{0};

void flush_pending_pixel_ops() {
  if (auto flush = flash::frame_hooks().flush_pixel_ops) flush();
}

void prepare_fonts_once() {
  if (flash::asset_library_loaded()) flash::prepare_all_fonts();
}

// The request's clip held to a w x h plane; (0, 0, 0, 0) when nothing is left.
PixelBounds plane_clip(const PixelBounds& c, std::uint32_t w, std::uint32_t h) noexcept {
  const std::int32_t pw = static_cast<std::int32_t>(std::min<std::uint32_t>(w, 0x7FFFFFFFu));
  const std::int32_t ph = static_cast<std::int32_t>(std::min<std::uint32_t>(h, 0x7FFFFFFFu));
  return meet(c, PixelBounds{0, 0, pw, ph});
}

// The pixel bounds of a box grown by `grow` on every side; empty for unordered or not-finite
// bounds.
PixelBounds grown_pixel_bounds(double x0, double y0, double x1, double y1, double grow) noexcept {
  if (!(x0 <= x1) || !(y0 <= y1)) return {};
  return rect_to_pixel_bounds(x0 - grow, y0 - grow, x1 + grow, y1 + grow);
}

// The box the quad (0, 0)-(w, h) covers under m, grown by `grow`.
PixelBounds quad_pixel_bounds(const Matrix& m, double w, double h, double grow) noexcept {
  const double xs[] = {0, w, w, 0}, ys[] = {0, 0, h, h};
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (int i = 0; i < 4; ++i) {
    const double x = m.a * xs[i] + m.c * ys[i] + m.tx, y = m.b * xs[i] + m.d * ys[i] + m.ty;
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  }
  return grown_pixel_bounds(x0, y0, x1, y1, grow);
}

PixelBounds object_pixel_bounds(const flash::Bounds& k, double grow) noexcept {
  if (k.empty()) return {};
  return grown_pixel_bounds(k.min_x, k.min_y, k.max_x, k.max_y, grow);
}

// Source coordinates to destination pixels for a subtree drawn as the walk's root: its own
// placement undone, then the draw matrix.
Matrix root_base_matrix(const object::AsObject* source, const Matrix& m) {
  return flash::matrix_concat(m, flash::matrix_invert(flash::concatenated_matrix(source)));
}

std::uint8_t draw_blend(std::uint8_t blend) noexcept { return blend == kBlendLayer ? std::uint8_t{kBlendNormal} : blend; }

TargetView plane_target(std::uint32_t* pixels, std::uint64_t count, std::uint32_t w,
                        const PixelBounds& clip) noexcept {
  TargetView t;
  t.pixels = pixels;
  t.length = count;
  t.stride = static_cast<std::int32_t>(std::min<std::uint32_t>(w, 0x7FFFFFFFu));
  t.clip_x0 = clip.x0;
  t.clip_y0 = clip.y0;
  t.clip_x1 = clip.x1;
  t.clip_y1 = clip.y1;
  return t;
}

// The pixels a store is drawn from at this quality, after waiting for their writers; none for
// a plane too short for its size.
struct StoreView {
  const std::uint32_t* pixels = nullptr;
  std::uint64_t count = 0;
  std::uint32_t w = 0, h = 0;
};

std::optional<StoreView> resolve_store(drawing::BitmapStore& s, bool high_quality) {
  if (const drawing::HiBacking* hi = drawn_backing(s, high_quality)) {
    wait_plane_writers(s.hi->plane);
    return StoreView{hi->plane.v.data(), hi->plane.v.size(), hi->width, hi->height};
  }
  wait_plane_writers(s.plane);
  if (s.plane.v.size() < std::uint64_t{s.width} * s.height) return std::nullopt;
  return StoreView{s.plane.v.data(), s.plane.v.size(), s.width, s.height};
}

// A BitmapData drawn now: a whole-pixel copy, or the quad in bands.
void draw_store_now(drawing::BitmapStore& s, std::uint32_t* pixels, std::uint64_t count, std::uint32_t w,
                    const PixelBounds& clip, const DrawRequest& request) {
  drawing::realize_bitmap(s);
  if (s.width == 0 || s.height == 0) return;
  drawing::ensure_library_pixels(s);
  wait_plane_idle(s.plane);
  const std::optional<StoreView> view = resolve_store(s, request.high_quality);
  if (!view) return;
  const Matrix m = store_draw_matrix(s, request.matrix, request.high_quality);
  // A store drawn into itself is read from a copy taken before the first write.
  std::vector<std::uint32_t> copy;
  const std::uint32_t* src = view->pixels;
  if (src == pixels) {
    copy.assign(view->pixels, view->pixels + std::uint64_t{view->w} * view->h);
    src = copy.data();
  }
  const RenderColorTransform ct = color_transform_to_fixed(request.color.v);
  const std::uint8_t blend = draw_blend(request.blend);
  const TargetView target = plane_target(pixels, count, w, clip);
  std::int32_t ox = 0, oy = 0;
  if (whole_pixel_offset(m, ox, oy)) {
    t_last_banded_threads = 1;
    // An opaque bitmap's own pixels all have alpha 255: drawn normally and untransformed, they
    // replace what is under them.
    if (s.transparent == 0 && view->pixels == s.plane.v.data() && blend == kBlendNormal &&
        classify_transform(ct).identity) {
      copy_opaque_plane_at(src, std::uint64_t{view->w} * view->h, static_cast<std::int32_t>(view->w), 0, 0,
                           static_cast<std::int32_t>(view->w), static_cast<std::int32_t>(view->h), ox, oy, target);
      return;
    }
    blit_plane_at(src, std::uint64_t{view->w} * view->h, static_cast<std::int32_t>(view->w), 0, 0,
                  static_cast<std::int32_t>(view->w), static_cast<std::int32_t>(view->h), ox, oy, ct, target, blend);
    return;
  }
  BitmapQuad quad{src, view->w, view->h, request.smoothing, m, ct, blend};
  // A reduced level is made once for all bands; each band then finds no further reduction.
  const double det = m.a * m.d - m.b * m.c;
  std::optional<MipSelection> mip;
  if (std::isfinite(det) && std::fabs(det) >= 1e-12) {
    const MipMatrix inverse{m.d / det, -m.b / det, -m.c / det, m.a / det, 0, 0};
    mip = select_mip(src, std::uint64_t{view->w} * view->h, view->w, view->h, inverse, request.smoothing);
  }
  if (mip) {
    const double rw = static_cast<double>(mip->level.width) / view->w;
    const double rh = static_cast<double>(mip->level.height) / view->h;
    quad.pixels = mip->level.pixels.data();
    quad.w = mip->level.width;
    quad.h = mip->level.height;
    quad.matrix = Matrix{m.a / rw, m.b / rw, m.c / rh, m.d / rh, m.tx, m.ty};
  }
  const PixelBounds touched = meet(quad_pixel_bounds(m, view->w, view->h, 0), clip);
  const std::uint64_t threads = threads_for_area(touched);
  t_last_banded_threads = threads;
  const auto make = [&] { return make_identity_context(request.pixel_scale, request.high_quality); };
  const auto job = [&](RenderContext& ctx, const TargetView& band) { fill_rect_band(ctx, band, quad); };
  run_bands(pixels, count, target.stride, 0, 0, clip.x0, clip.y0, clip.x1, clip.y1, threads, make, job, nullptr, BandShare::coarse);
}

// The pixel vector, among those of the stores a subtree draws from (its Bitmaps' and its
// Graphics' bitmap fills', plain or high-resolution), that holds `pixels`; null when none does.
PixelVector* vector_holding(abi::Value store_value, const std::uint32_t* pixels) {
  drawing::BitmapStore* s = drawing::bitmap_store_of(store_value);
  if (s == nullptr) return nullptr;
  if (s->plane.v.data() == pixels) return &s->plane.v;
  if (s->hi != nullptr && s->hi->plane.v.data() == pixels) return &s->hi->plane.v;
  return nullptr;
}

PixelVector* vector_holding(object::AsObject* o, const std::uint32_t* pixels, std::uint32_t depth) {
  if (depth > kMaxWalkDepth || o == nullptr) return nullptr;
  const flash::DisplayNode* node = flash::display_node_of_object(o);
  if (node == nullptr) return nullptr;
  if (node->kind == flash::kKindBitmap) {
    if (PixelVector* v = vector_holding(node->bitmap.bitmap_data, pixels)) return v;
  }
  if (const drawing::GraphicsData* g = drawing::graphics_data_of(node->graphics)) {
    for (const abi::Value b : g->cached_bitmaps) {
      if (PixelVector* v = vector_holding(b, pixels)) return v;
    }
  }
  if (PixelVector* v = vector_holding(node->mask, pixels, depth + 1)) return v;
  for (object::AsObject* child : node->children) {
    if (PixelVector* v = vector_holding(child, pixels, depth + 1)) return v;
  }
  return nullptr;
}

// While a subtree that shows the destination itself is drawn into it, the store reads a copy
// of the destination taken before the first write: its vector is swapped with the copy, so the
// bands write the caller's buffer while every read sees the old pixels.
class SelfReadCopy {
 public:
  SelfReadCopy(object::AsObject* source, const std::uint32_t* pixels) : vector_(vector_holding(source, pixels, 0)) {
    if (vector_ == nullptr) return;
    held_ = *vector_;
    vector_->swap(held_);
  }
  ~SelfReadCopy() {
    if (vector_ != nullptr) vector_->swap(held_);
  }
  SelfReadCopy(const SelfReadCopy&) = delete;
  SelfReadCopy& operator=(const SelfReadCopy&) = delete;

 private:
  PixelVector* vector_;
  PixelVector held_;
};

// A display object drawn now, straight into the plane or through one layer for blend modes
// above 1.
void draw_object_now(object::AsObject* source, std::uint32_t* pixels, std::uint64_t count, std::uint32_t w,
                     const PixelBounds& clip, const DrawRequest& request) {
  const PhaseStart prepare = begin_phase();
  const std::uint64_t bitmaps_before = bitmap_preparations();
  const std::uint64_t revision_before = flash::display_revision();
  prepare_fonts_once();
  prepare_for_render(source);
  end_phase(RenderPhase::prepare, prepare);
  // The preparation visits every BitmapData the tree can draw: when it met none and the tree did
  // not change meanwhile (an opaqueBackground's valueOf may change it), nothing drawn can show
  // the destination, and the tree is not walked again to look for it.
  const bool may_show_destination =
      bitmap_preparations() != bitmaps_before || flash::display_revision() != revision_before;
  const Matrix base = root_base_matrix(source, request.matrix);
  const std::uint8_t blend = draw_blend(request.blend);
  // Blend modes above 1 draw into a layer grown by 1, of the box's whole area; straight into the
  // plane the box only chooses the thread count, so it is joined only until it reaches enough
  // pixels for several threads.
  const PixelBounds area =
      blend < kBlendMultiply
          ? source_area_reaching(source, request.matrix, request.pixel_scale, clip, kDrawSplitPixels)
          : meet(object_pixel_bounds(flash::bounds_in_matrix(source, request.matrix, request.pixel_scale, false), 1),
                 clip);
  if (blend >= kBlendMultiply && area.empty()) return;
  const std::uint64_t threads = threads_for_area(area);
  t_last_banded_threads = threads;
  // On several threads the objects are measured once here, so that each band walks only those
  // reaching it.
  thread_local NodeBoxes boxes;
  const bool measured = threads > 1;
  std::optional<NodeMeasure> measure;
  if (measured) {
    measure.emplace(boxes, make_matrix_context(base, request.pixel_scale, request.high_quality), source,
                    request.matrix);
  }
  const auto measure_block = [&](std::uint64_t b) { measure->measure_block(b); };
  const auto finish_measure = [&] { measure->finish(); };
  // The bands are cut to meet about the same box area each, as the measure found it. The split
  // may run on a worker, so it is handed this thread's table, not the worker's own.
  NodeBoxes& own_boxes = boxes;
  const auto split_rows = [&own_boxes](std::int64_t top, std::int64_t bottom, std::int64_t x0, std::int64_t x1,
                                       std::int64_t* edges, std::int64_t count) {
    own_boxes.split_rows(top, bottom, x0, x1, edges, count);
  };
  const BandSplit split = split_rows;
  const BandPrelude prelude{measured ? measure->block_count() : 0, measure_block, finish_measure, &split};
  const BandPrelude* first = measured ? &prelude : nullptr;
  // The table is this thread's; the band threads are handed its address, not their own copy.
  NodeBoxes* const table = measured ? &boxes : nullptr;
  const auto make = [&] {
    RenderContext c = make_matrix_context(base, request.pixel_scale, request.high_quality);
    c.node_boxes = table;
    return c;
  };
  const auto job = [&](RenderContext& ctx, const TargetView& band) {
    render_object_band(ctx, band, source, request.matrix, request.color);
  };
  const std::int32_t stride = static_cast<std::int32_t>(std::min<std::uint32_t>(w, 0x7FFFFFFFu));
  const SelfReadCopy copy(may_show_destination ? source : nullptr, pixels);
  if (blend < kBlendMultiply) {
    const PhaseStart draw = begin_phase();
    run_bands(pixels, count, stride, 0, 0, clip.x0, clip.y0, clip.x1, clip.y1, threads, make, job, first, BandShare::coarse);
    end_phase(RenderPhase::draw_render, draw);
    return;
  }
  const PixelBounds& r = area;
  const std::uint64_t len = area_of(r);
  std::vector<std::uint32_t> layer(len, 0);
  const PhaseStart draw = begin_phase();
  run_bands(layer.data(), len, r.x1 - r.x0, r.x0, r.y0, r.x0, r.y0, r.x1, r.y1, threads, make, job, first, BandShare::coarse);
  end_phase(RenderPhase::draw_render, draw);
  blit_layer(layer.data(), len, r.x0, r.y0, r.x1, r.y1, RenderColorTransform{}, blend,
             plane_target(pixels, count, w, clip));
}

std::optional<RecordedDraw> record_store(drawing::BitmapStore& destination, drawing::BitmapStore& s,
                                         RecordedDraw draw, const DrawRequest& request) {
  drawing::realize_bitmap(s);
  if (&s == &destination) return std::nullopt;
  if (s.width == 0 || s.height == 0) return draw;
  drawing::ensure_library_pixels(s);
  const drawing::HiBacking* hi = drawn_backing(s, request.high_quality);
  const Matrix m = store_draw_matrix(s, request.matrix, request.high_quality);
  const double w = hi != nullptr ? hi->width : s.width, h = hi != nullptr ? hi->height : s.height;
  const PixelBounds items_clip = draw.op.clip;
  draw.op.clip = meet(quad_pixel_bounds(m, w, h, 1), items_clip);
  draw.cost = area_of(draw.op.clip);
  BitmapDrawItem item;
  item.ct = color_transform_to_fixed(request.color.v);
  item.matrix = m;
  item.bounds = items_clip;
  item.source_index = 0;
  item.blend = draw_blend(request.blend);
  item.smooth = request.smoothing ? 1 : 0;
  draw.op.items.emplace_back(item);
  draw.op.blend = kBlendNormal;
  draw.sources.push_back(&s);
  return draw;
}

// Recordings on one thread tend to repeat their size: each starts with room for as many items
// as the last one held, up to a bound.
constexpr std::size_t kMaxItemsHint = 4096;
thread_local std::size_t t_items_hint = 0;

std::optional<RecordedDraw> record_object(drawing::BitmapStore& destination, object::AsObject* source,
                                          RecordedDraw draw, std::uint32_t w, const DrawRequest& request) {
  prepare_fonts_once();
  prepare_for_render(source);
  // Blend modes above 1 replay through a layer over the subtree's bounds; the others are
  // priced by the recorded items' own boxes.
  if (draw.op.blend >= kBlendMultiply) {
    const flash::Bounds k = flash::bounds_in_matrix(source, request.matrix, request.pixel_scale, false);
    draw.op.clip = meet(object_pixel_bounds(k, 1), draw.op.clip);
    if (draw.op.clip.empty()) return draw;
  }
  RenderContext ctx = make_matrix_context(root_base_matrix(source, request.matrix), request.pixel_scale,
                                          request.high_quality);
  Recording& rec = ctx.recording.emplace();
  rec.draw_items.reserve(t_items_hint);
  TargetView target = plane_target(nullptr, 0, w, draw.op.clip);
  render_display_object(ctx, source, request.matrix, request.color, target, true);
  t_items_hint = std::min(rec.draw_items.size(), kMaxItemsHint);
  if (rec.recording_incomplete != 0) return std::nullopt;
  if (std::find(rec.bitmap_sources.begin(), rec.bitmap_sources.end(), &destination) != rec.bitmap_sources.end())
    return std::nullopt;
  std::array<RecordedSourceSize, 8> few;
  std::vector<RecordedSourceSize> many;
  std::span<RecordedSourceSize> sizes(few.data(), rec.bitmap_sources.size());
  if (rec.bitmap_sources.size() > few.size()) {
    many.resize(rec.bitmap_sources.size());
    sizes = many;
  }
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const drawing::BitmapStore& s = *rec.bitmap_sources[i];
    const drawing::HiBacking* hi = drawn_backing(s, request.high_quality);
    sizes[i] = hi != nullptr ? RecordedSourceSize{hi->width, hi->height} : RecordedSourceSize{s.width, s.height};
  }
  draw.cost = area_of(recorded_items_box(rec.draw_items, sizes, request.pixel_scale, draw.op.clip));
  draw.op.item_boxes = draw_item_boxes(rec.draw_items, request.pixel_scale);
  draw.op.items = std::move(rec.draw_items);
  draw.sources = std::move(rec.bitmap_sources);
  return draw;
}

bool hires_store(const drawing::BitmapStore* s) noexcept {
  return s != nullptr && s->disposed == 0 && s->hi != nullptr;
}

}  // namespace

void fill_rect_band(RenderContext& ctx, const TargetView& band, const BitmapQuad& quad) {
  const drawing::PixelRect whole{0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(quad.w, 0x7FFFFFFFu)),
                                 static_cast<std::int32_t>(std::min<std::uint32_t>(quad.h, 0x7FFFFFFFu))};
  draw_bitmap_pixels(ctx, quad.pixels, quad.w, quad.h, whole, quad.smoothing, quad.matrix, quad.ct, band, quad.blend);
}

void render_object_band(RenderContext& ctx, const TargetView& band, object::AsObject* source, const Matrix& m,
                        const flash::DisplayColorTransform& color) {
  render_display_object(ctx, source, m, color, band, true);
}

std::optional<RecordedDraw> draw_into_plane(drawing::BitmapStore& destination, std::uint32_t w, std::uint32_t h,
                                            const DrawRequest& request) {
  RecordedDraw draw;
  draw.op.clip = plane_clip(request.clip, w, h);
  if (draw.op.clip.empty()) return draw;
  draw.op.pixel_scale = request.pixel_scale;
  draw.op.high_quality = request.high_quality ? 1 : 0;
  draw.op.blend = draw_blend(request.blend);
  flush_pending_pixel_ops();
  if (drawing::BitmapStore* s = drawing::bitmap_store_of(request.source); s != nullptr && s->disposed == 0)
    return record_store(destination, *s, std::move(draw), request);
  if (drawing::bitmap_store_of(request.source) != nullptr) return draw;  // disposed
  if (flash::display_node_of_value(request.source) == nullptr) return draw;
  return record_object(destination, object::as_object(request.source), std::move(draw), w, request);
}

std::vector<PlaneRef> recorded_source_planes(const RecordedDraw& draw) {
  std::vector<PlaneRef> planes;
  planes.reserve(draw.sources.size());
  for (drawing::BitmapStore* s : draw.sources) {
    if (drawn_backing(*s, draw.op.high_quality != 0) != nullptr) {
      planes.push_back({&s->hi->plane, s->hi->width, s->hi->height});
    } else {
      planes.push_back({&s->plane, s->width, s->height});
    }
  }
  return planes;
}

void draw_into_plane_banded(std::uint32_t* pixels, std::uint64_t count, std::uint32_t w, std::uint32_t h,
                            const DrawRequest& request) {
  const PixelBounds clip = plane_clip(request.clip, w, h);
  if (clip.empty() || pixels == nullptr) return;
  if (count < std::uint64_t{w} * h) return;
  flush_pending_pixel_ops();
  if (!abi::is_object(request.source)) return;
  if (drawing::BitmapStore* s = drawing::bitmap_store_of(request.source)) {
    if (s->disposed == 0) draw_store_now(*s, pixels, count, w, clip, request);
    return;
  }
  if (flash::display_node_of_value(request.source) == nullptr) return;
  draw_object_now(object::as_object(request.source), pixels, count, w, clip, request);
}

bool source_has_hires_backing(abi::Value source) {
  flush_pending_pixel_ops();
  if (const drawing::BitmapStore* s = drawing::bitmap_store_of(source); s != nullptr && s->disposed == 0)
    return s->hi != nullptr;
  return has_hires_content(source, 0);
}

bool has_hires_content(abi::Value value, std::uint32_t depth) {
  if (depth > kMaxWalkDepth) return false;
  const flash::DisplayNode* node = flash::display_node_of_value(value);
  if (node == nullptr) return false;
  switch (node->kind) {
    case flash::kKindShape:
    case flash::kKindMorphShape:
    case flash::kKindStaticText:
    case flash::kKindTextField:
      return true;
    case flash::kKindBitmap:
      if (hires_store(drawing::bitmap_store_of(node->bitmap.bitmap_data))) return true;
      // A bitmap holding a display object: that object counts one level deeper, so chains and
      // cycles of them end at the depth bound.
      if (drawing::bitmap_store_of(node->bitmap.bitmap_data) == nullptr &&
          has_hires_content(node->bitmap.bitmap_data, depth + 1))
        return true;
      break;
    default:
      break;
  }
  if (const drawing::GraphicsData* g = drawing::graphics_data_of(node->graphics); g != nullptr && !g->commands.empty())
    return true;
  for (std::size_t i = 0; i < node->children.size(); ++i) {
    const flash::DisplayNode& child = flash::display_node_of(node->children[i]);
    if (child.visible && has_hires_content(object::object_value(node->children[i]), depth + 1)) return true;
  }
  return false;
}

std::uint64_t parse_draw_threads(const char* text, std::uint64_t render_threads) {
  const std::uint64_t fallback = std::max<std::uint64_t>(render_threads, 1);
  if (text == nullptr) return fallback;
  const std::string_view s(text);
  std::uint64_t n = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (s.empty() || error != std::errc{} || end != s.data() + s.size()) return fallback;
  return std::max<std::uint64_t>(n, 1);
}

std::uint64_t draw_thread_count() {
  static const std::uint64_t count = parse_draw_threads(std::getenv("SWDM_DRAW_THREADS"), render_thread_count());
  return count;
}

void override_draw_threads(std::uint64_t n) noexcept { g_draw_threads_override.store(n, std::memory_order_relaxed); }

std::uint64_t threads_for_area(const PixelBounds& area) {
  if (area_of(area) < kDrawSplitPixels) return 1;
  const std::uint64_t forced = g_draw_threads_override.load(std::memory_order_relaxed);
  return forced != 0 ? forced : draw_thread_count();
}

std::uint64_t last_banded_draw_threads() noexcept { return t_last_banded_threads; }

}  // namespace orv::render
