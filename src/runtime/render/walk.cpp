#include "runtime/render/walk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "runtime/drawing/filter_objects.h"
#include "runtime/flash/bounds_in_matrix.h"
#include "runtime/flash/geometry.h"
#include "runtime/flash/geometry_node.h"
#include "runtime/flash/tick_interpolation.h"
#include "runtime/render/blit.h"
#include "runtime/render/device_rect.h"
#include "runtime/render/filter_apply.h"
#include "runtime/render/filter_margins.h"
#include "runtime/render/fill_paths.h"
#include "runtime/render/leaf.h"
#include "runtime/render/mask_alpha.h"
#include "runtime/render/node_boxes.h"
#include "runtime/render/profile.h"
#include "runtime/render/saturate.h"
#include "runtime/render/shape_cache.h"
#include "runtime/render/work_queue.h"

namespace orv::render {
namespace {

constexpr double kCoordinateLimit = 1e7;

// Layer rectangle arithmetic is done in 64 bits and clamped before narrowing, so a huge
// margin or translation cannot wrap.
std::int32_t narrow(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -static_cast<std::int64_t>(kCoordinateLimit),
                                                            static_cast<std::int64_t>(kCoordinateLimit)));
}

// A margin sum rounded up, saturated, NaN giving 0.
std::int32_t margin_pixels(double v) { return sat_trunc_i32(std::ceil(v)); }

Matrix moved(Matrix m, std::int32_t ox, std::int32_t oy) {
  m.tx -= ox;
  m.ty -= oy;
  return m;
}

// A plane target covering r in the current target's coordinates, its pixel (0, 0) at r's
// corner less (ox, oy).
TargetView plane_target(std::vector<std::uint32_t>& plane, const PixelBounds& r, std::int32_t ox, std::int32_t oy) {
  TargetView t;
  t.pixels = plane.data();
  t.length = plane.size();
  t.clip_x0 = r.x0 - ox;
  t.clip_y0 = r.y0 - oy;
  t.clip_x1 = r.x1 - ox;
  t.clip_y1 = r.y1 - oy;
  t.origin_x = t.clip_x0;
  t.origin_y = t.clip_y0;
  t.stride = r.x1 - r.x0;
  return t;
}

// A cleared plane of r's size, from the scratch pool: the layers of every band come and go by the
// hundred each frame, so their vectors are reused rather than allocated each time.
std::vector<std::uint32_t> zero_plane(const PixelBounds& r) {
  const std::int64_t w = std::max<std::int64_t>(static_cast<std::int64_t>(r.x1) - r.x0, 0);
  const std::int64_t h = std::max<std::int64_t>(static_cast<std::int64_t>(r.y1) - r.y0, 0);
  return take_pixel_buffer(static_cast<std::uint64_t>(w * h));
}

// A plane given back to the scratch pool when its scope ends.
class PooledPlane {
 public:
  explicit PooledPlane(std::vector<std::uint32_t>&& v) : v_(std::move(v)) {}
  ~PooledPlane() { recycle_pixel_buffer(v_); }
  PooledPlane(const PooledPlane&) = delete;
  PooledPlane& operator=(const PooledPlane&) = delete;
  std::vector<std::uint32_t>& operator*() noexcept { return v_; }

 private:
  std::vector<std::uint32_t> v_;
};

// Pushes a layer level: -1 on the draw path and the level's origin.
class LayerLevel {
 public:
  LayerLevel(RenderContext& ctx, std::int32_t ox, std::int32_t oy) : ctx_(ctx), ox_(ox), oy_(oy) {
    ctx_.walk.draw_path.push_back(-1);
    ctx_.origin_x += ox_;
    ctx_.origin_y += oy_;
  }
  ~LayerLevel() {
    ctx_.walk.draw_path.pop_back();
    ctx_.origin_x -= ox_;
    ctx_.origin_y -= oy_;
  }
  LayerLevel(const LayerLevel&) = delete;
  LayerLevel& operator=(const LayerLevel&) = delete;

 private:
  RenderContext& ctx_;
  std::int32_t ox_, oy_;
};

bool strict_prefix(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b) {
  return a.size() < b.size() && std::equal(a.begin(), a.end(), b.begin());
}

void take_snapshot(RenderContext& ctx, const TargetView& target) {
  WalkState& w = ctx.walk;
  w.snapshot_taken = 1;
  if (w.snapshot_pixels != nullptr && target.stride == w.snapshot_stride && target.origin_x == 0) {
    const std::uint64_t at = static_cast<std::uint64_t>(target.stride) * static_cast<std::uint64_t>(target.origin_y);
    if (target.length != 0) std::memcpy(w.snapshot_pixels + at, target.pixels, target.length * sizeof(std::uint32_t));
  } else {
    w.snapshot_taken = 0;
  }
}

void snapshot_check(RenderContext& ctx, std::size_t n, std::int64_t i, const TargetView& target) {
  const WalkState& w = ctx.walk;
  if (w.snapshot_taken != 0 || w.snapshot_path.size() != n + 1 || w.snapshot_path[n] != i) return;
  if (!std::equal(w.draw_path.begin(), w.draw_path.end(), w.snapshot_path.begin())) return;
  take_snapshot(ctx, target);
}

// The timed phases only read the clock while profiling is on.
class PhaseTimer {
 public:
  explicit PhaseTimer(RenderPhase phase) : phase_(phase), start_(begin_phase()) {}
  ~PhaseTimer() { end_phase(phase_, start_); }
  PhaseTimer(const PhaseTimer&) = delete;
  PhaseTimer& operator=(const PhaseTimer&) = delete;

 private:
  RenderPhase phase_;
  PhaseStart start_;
};

void mask_layer(RenderContext& ctx, std::vector<std::uint32_t>& layer, const PixelBounds& l, object::AsObject* mask,
                std::int32_t ox, std::int32_t oy) {
  PhaseTimer timer(RenderPhase::mask);
  // Masks are placed in top-level coordinates; inside a layer the current target lies at the
  // accumulated origin.
  const Matrix m = moved(flash::matrix_concat(ctx.base_matrix,
                                              flash::interpolated_concatenated_matrix(mask, ctx.interpolate != 0)),
                         ctx.origin_x, ctx.origin_y);
  PooledPlane plane(render_mask_plane(ctx, mask, m, l, ox, oy));
  apply_mask_alpha(layer, *plane);
}

// The layer procedure for an object under M and T with its scaled filters; `scroll_box` is the
// device box of the object's scroll rectangle, null without one.
void draw_layer(RenderContext& ctx, object::AsObject* object, const flash::DisplayNode& node, const Matrix& m,
                const flash::DisplayColorTransform& t, const std::vector<drawing::RenderFilter>& filters,
                const TargetView& target, const PixelBounds* scroll_box) {
  const LayerMargins g = layer_margins(filters);
  const std::int64_t before_x = g.before_x, before_y = g.before_y, after_x = g.after_x, after_y = g.after_y;
  const std::int64_t reach_before_x = g.reach_before_x, reach_before_y = g.reach_before_y;
  const std::int64_t reach_after_x = g.reach_after_x, reach_after_y = g.reach_after_y;

  PixelBounds k;
  // The box of the whole layer, of which a band draws only the rows its own rows need.
  PixelBounds whole_k;
  if (scroll_box != nullptr) {
    k = clip_of_target(target);
    // The clip is a band's piece of the scroll box in a banded draw, so the whole layer's box is
    // the scroll box met with the whole draw, moved into this target's coordinates.
    const PixelBounds& d = ctx.whole_target;
    whole_k = d.empty() ? k
                        : PixelBounds{narrow(std::max<std::int64_t>(scroll_box->x0, std::int64_t{d.x0} - ctx.origin_x)),
                                      narrow(std::max<std::int64_t>(scroll_box->y0, std::int64_t{d.y0} - ctx.origin_y)),
                                      narrow(std::min<std::int64_t>(scroll_box->x1, std::int64_t{d.x1} - ctx.origin_x)),
                                      narrow(std::min<std::int64_t>(scroll_box->y1, std::int64_t{d.y1} - ctx.origin_y))};
  } else {
    const flash::Bounds b = flash::bounds_in_matrix(object, m, ctx.pixel_scale, ctx.interpolate != 0);
    k = rect_to_pixel_bounds(b.min_x, b.min_y, b.max_x, b.max_y);
    whole_k = k;
  }
  if (k.empty()) return;

  const std::int32_t ox = narrow(k.x0 - before_x);
  const std::int32_t oy = narrow(k.y0 - before_y);
  // The target's clip grows by what the filters read beyond it, so a band's layer holds every
  // source pixel its own pixels depend on and bands give the same pixels as one whole picture.
  const PixelBounds l{narrow(std::max<std::int64_t>(k.x0 - before_x, target.clip_x0 - reach_after_x)),
                      narrow(std::max<std::int64_t>(k.y0 - before_y, target.clip_y0 - reach_after_y)),
                      narrow(std::min<std::int64_t>(k.x1 + after_x, target.clip_x1 + reach_before_x)),
                      narrow(std::min<std::int64_t>(k.y1 + after_y, target.clip_y1 + reach_before_y))};
  const std::int64_t w = static_cast<std::int64_t>(l.x1) - l.x0, h = static_cast<std::int64_t>(l.y1) - l.y0;
  if (!layer_size_allowed(w, h)) return;
  const std::int64_t whole_w = std::max<std::int64_t>(
      static_cast<std::int64_t>(narrow(whole_k.x1 + after_x)) - narrow(whole_k.x0 - before_x), 0);
  const std::int64_t whole_h = std::max<std::int64_t>(
      static_cast<std::int64_t>(narrow(whole_k.y1 + after_y)) - narrow(whole_k.y0 - before_y), 0);

  PooledPlane pooled(zero_plane(l));
  std::vector<std::uint32_t>& layer = *pooled;
  {
    PhaseTimer timer(RenderPhase::layer_content);
    const TargetView layer_target = plane_target(layer, l, ox, oy);
    LayerLevel level(ctx, ox, oy);
    render_children(ctx, object, moved(m, ox, oy), flash::DisplayColorTransform{}, layer_target);
  }
  StoredFilterResult stored;
  {
    PhaseTimer timer(RenderPhase::filters);
    stored = apply_filters_cached(filters, layer.data(), static_cast<std::int32_t>(w), static_cast<std::int32_t>(h),
                                  static_cast<std::uint64_t>(whole_w) * static_cast<std::uint64_t>(whole_h));
  }
  // A remembered result is composited straight from the memo, unless a mask is to change it.
  if (stored != nullptr && node.mask != nullptr) {
    std::copy(stored->begin(), stored->end(), layer.begin());
    stored.reset();
  }
  if (node.mask != nullptr) mask_layer(ctx, layer, l, node.mask, ox, oy);
  PhaseTimer timer(RenderPhase::composite);
  blit_layer(stored != nullptr ? stored->data() : layer.data(), layer.size(), l.x0, l.y0, l.x1, l.y1,
             color_transform_to_fixed(t.v), node.blend_mode, target);
}

// The clip layer of child i with clip depth D; returns the index the visit continues at.
std::size_t draw_clip_layer(RenderContext& ctx, const flash::ChildList& children, std::size_t i,
                            std::uint16_t clip_depth, const Matrix& m, const flash::DisplayColorTransform& t,
                            const TargetView& target) {
  std::size_t j = i + 1;
  while (j < children.size() && flash::display_node_of(children[j]).depth <= static_cast<std::int32_t>(clip_depth)) ++j;
  if (j == i + 1) return j;
  if (ctx.recording) {
    ctx.recording->recording_incomplete |= 1;
    return j;
  }
  object::AsObject* clip = children[i];
  const Matrix mc =
      flash::matrix_concat(m, flash::interpolated_matrix(flash::display_node_of(clip), ctx.interpolate != 0));
  const flash::Bounds b = flash::transform_rect_bounds(mc, flash::bounds_with_children(clip));
  const PixelBounds q = rect_to_pixel_bounds(b.min_x, b.min_y, b.max_x, b.max_y);
  const PixelBounds r = meet_clip(q, target);
  if (r.empty()) return j;
  PooledPlane mask([&] {
    PhaseTimer timer(RenderPhase::mask);
    return render_mask_plane(ctx, clip, mc, r, q.x0, q.y0);
  }());
  PooledPlane pooled(zero_plane(r));
  std::vector<std::uint32_t>& layer = *pooled;
  {
    const TargetView layer_target = plane_target(layer, r, q.x0, q.y0);
    const Matrix content = moved(m, q.x0, q.y0);
    LayerLevel level(ctx, q.x0, q.y0);
    for (std::size_t s = i + 1; s < j; ++s) render_display_object(ctx, children[s], content, t, layer_target, false);
  }
  apply_mask_alpha(layer, *mask);
  blit_layer(layer.data(), layer.size(), r.x0, r.y0, r.x1, r.y1, RenderColorTransform{}, 0, target);
  return j;
}

// Counts the call in the "objects" phase; the clock is read only while profiling is on.
void count_object() { count_phase_call(RenderPhase::objects); }

class DepthLevel {
 public:
  explicit DepthLevel(RenderContext& ctx) : ctx_(ctx) { ++ctx_.walk_depth; }
  ~DepthLevel() { --ctx_.walk_depth; }
  DepthLevel(const DepthLevel&) = delete;
  DepthLevel& operator=(const DepthLevel&) = delete;

 private:
  RenderContext& ctx_;
};

}  // namespace

LayerMargins layer_margins(const std::vector<drawing::RenderFilter>& filters) {
  double bx = 0, by = 0, ax = 0, ay = 0;     // the margins: how far the result grows
  double rbx = 0, rby = 0, rax = 0, ray = 0;  // the reach: how far the filters read
  for (const drawing::RenderFilter& f : filters) {
    const Margins g = filter_margins(f);
    bx += g.before_x;
    by += g.before_y;
    ax += g.after_x;
    ay += g.after_y;
    const Margins r = filter_reach(f);
    rbx += r.before_x;
    rby += r.before_y;
    rax += r.after_x;
    ray += r.after_y;
  }
  return {margin_pixels(bx), margin_pixels(by), margin_pixels(ax), margin_pixels(ay),
          margin_pixels(rbx), margin_pixels(rby), margin_pixels(rax), margin_pixels(ray)};
}

std::vector<drawing::RenderFilter> scaled_filters(const flash::DisplayNode& node, double pixel_scale) {
  std::vector<drawing::RenderFilter> filters;
  for (const abi::Value f : node.filters) {
    if (const std::optional<drawing::RenderFilter> r = drawing::to_render_filter(f)) {
      filters.push_back(scale_render_filter(*r, pixel_scale));
    }
  }
  return filters;
}

bool draws_as_layer(const flash::DisplayNode& node, const std::vector<drawing::RenderFilter>& filters, double alpha) {
  return !filters.empty() || node.mask != nullptr || node.blend_mode >= 2 || (node.blend_mode == 1 && alpha < 1.0);
}

flash::DisplayColorTransform concat_color_transform(const flash::DisplayColorTransform& parent,
                                                    const flash::DisplayColorTransform& child) {
  flash::DisplayColorTransform out;
  for (int c = 0; c < 4; ++c) {
    out.v[c] = parent.v[c] * child.v[c];
    out.v[c + 4] = parent.v[c] * child.v[c + 4] + parent.v[c + 4];
  }
  return out;
}

void note_skipped_object(RenderContext& ctx, const TargetView& target) {
  WalkState& w = ctx.walk;
  if (w.snapshot_taken == 0 && strict_prefix(w.draw_path, w.snapshot_path)) take_snapshot(ctx, target);
  if (w.drawing == 0 && strict_prefix(w.draw_path, w.resume_path)) w.drawing = 1;
}

std::vector<std::uint32_t> render_mask_plane(RenderContext& ctx, object::AsObject* object, const Matrix& m,
                                             const PixelBounds& r, std::int32_t origin_x, std::int32_t origin_y) {
  std::vector<std::uint32_t> plane = zero_plane(r);
  const TargetView target = plane_target(plane, r, origin_x, origin_y);
  const std::uint8_t saved = ctx.mask_mode;
  ctx.mask_mode = 1;
  {
    LayerLevel level(ctx, origin_x, origin_y);
    render_display_object(ctx, object, moved(m, origin_x, origin_y), flash::DisplayColorTransform{}, target, true);
  }
  ctx.mask_mode = saved;
  return plane;
}

namespace {

// render_display_object; `box_checked` tells that the caller found the object's box reaching the
// target already, so it is not looked up again.
void draw_object(RenderContext& ctx, object::AsObject* object, const Matrix& p, const flash::DisplayColorTransform& c,
                 const TargetView& parent_target, bool as_root, bool box_checked) {
  count_object();
  const flash::DisplayNode& node = flash::display_node_of(object);
  if (ctx.walk_depth > kMaxWalkDepth) {
    note_skipped_object(ctx, parent_target);
    return;
  }
  if (!as_root && !box_checked && ctx.node_boxes != nullptr && ctx.mask_mode == 0 && !ctx.recording &&
      !ctx.vector_fills) {
    // Nothing the object draws can reach this target's clip.
    if (const PixelBounds* box = ctx.node_boxes->find_below_root(object);
        box != nullptr && box_misses_clip(*box, ctx.origin_x, ctx.origin_y, parent_target)) {
      note_skipped_object(ctx, parent_target);
      return;
    }
  }
  DepthLevel depth(ctx);
  Matrix m = p;
  flash::DisplayColorTransform t = c;
  if (!as_root) {
    if (!node.visible || node.is_mask) {
      note_skipped_object(ctx, parent_target);
      return;
    }
    m = flash::matrix_concat(p, flash::interpolated_matrix(node, ctx.interpolate != 0));
    t = concat_color_transform(c, flash::interpolated_color_transform(node, ctx.interpolate != 0));
  }
  if (ctx.mask_mode == 0 && t.v[3] <= 0 && t.v[7] <= 0 && node.filters.empty()) {
    note_skipped_object(ctx, parent_target);
    return;
  }
  // The clip is this call's own: the copy is the parent's clip restored on return.
  TargetView target = parent_target;
  std::optional<PixelBounds> scroll_box;
  if (const std::optional<flash::ScrollRect> s = flash::interpolated_scroll_rect(node, ctx.interpolate != 0)) {
    PixelBounds& box = scroll_box.emplace();
    if (s->width >= 0 && s->height >= 0) box = device_box(m, 0, 0, s->width, s->height, true);
    target = with_clip(target, meet_clip(box, target));
    m.tx -= m.a * s->x + m.c * s->y;
    m.ty -= m.b * s->x + m.d * s->y;
  }
  if (target.clip_empty()) {
    note_skipped_object(ctx, target);
    return;
  }
  if (as_root || ctx.mask_mode != 0) {
    render_children(ctx, object, m, t, target);
    return;
  }
  const std::vector<drawing::RenderFilter> filters = scaled_filters(node, ctx.pixel_scale);
  if (!draws_as_layer(node, filters, t.v[3])) {
    render_children(ctx, object, m, t, target);
    return;
  }
  if (ctx.recording) {
    ctx.recording->recording_incomplete |= 1;
    return;
  }
  draw_layer(ctx, object, node, m, t, filters, target, scroll_box ? &*scroll_box : nullptr);
}

// draw_object for a root child that is a plain shape whose box reaches the target: the same
// steps, with what they read of its node taken from the measure.
void draw_plain_shape(RenderContext& ctx, const NodeBoxes::PlainShape& plain, const Matrix& p,
                      const flash::DisplayColorTransform& c, const TargetView& target) {
  count_object();
  if (ctx.walk_depth > kMaxWalkDepth) {
    note_skipped_object(ctx, target);
    return;
  }
  DepthLevel depth(ctx);
  const Matrix m = flash::matrix_concat(p, plain.matrix);
  static constexpr flash::DisplayColorTransform kIdentity{};
  const flash::DisplayColorTransform t = concat_color_transform(c, plain.identity_color ? kIdentity : plain.color);
  if (t.v[3] <= 0 && t.v[7] <= 0) {
    note_skipped_object(ctx, target);
    return;
  }
  if (target.clip_empty()) {
    note_skipped_object(ctx, target);
    return;
  }
  fill_paths(ctx, *plain.shape, m, color_transform_to_fixed(t.v), 0, 0, target);
}

// A recording meets the children's nodes cold, after the pixel work of the last draw has pushed
// them out of this core's caches: the nodes a few places ahead are fetched while the current one
// is recorded.
constexpr std::size_t kNodesAhead = 4;
constexpr std::size_t kShapesAhead = 2;

void prefetch_node(const flash::ChildEntry& entry) noexcept {
  const char* p = reinterpret_cast<const char*>(entry.node());
  if (p == nullptr) return;
  for (std::size_t at = 0; at < sizeof(flash::DisplayNode); at += 64) __builtin_prefetch(p + at);
}

// The shape a child's node names, when this thread has met it before: its header and first paths,
// which the recording reads, fetched ahead of it. The node itself was fetched earlier.
void prefetch_shape(const flash::ChildEntry& entry) noexcept {
  const flash::DisplayNode* node = entry.node();
  if (node == nullptr || node->kind != flash::kKindShape || !node->character_id) return;
  const RenderShape* shape = seen_shape_for_character(*node->character_id);
  if (shape == nullptr) return;
  __builtin_prefetch(shape);
  if (!shape->paths.empty()) __builtin_prefetch(shape->paths.data());
}

// The recording's item a few places past its end, within the room reserved: the storage is
// fresh each draw, so it is fetched for writing before the item is made there.
void prefetch_item_room(const Recording& rec) noexcept {
  const std::vector<DrawItem>& items = rec.draw_items;
  if (items.size() + kShapesAhead >= items.capacity()) return;
  const char* p = reinterpret_cast<const char*>(items.data() + items.size() + kShapesAhead);
  for (std::size_t at = 0; at < sizeof(DrawItem); at += 64) __builtin_prefetch(p + at, 1);
  __builtin_prefetch(p + sizeof(DrawItem) - 1, 1);
}

// The last colour transform converted to fixed point, and what it gave: siblings mostly share
// theirs. Compared bit for bit, so a negative zero or a NaN is converted as written.
struct FixedColorMemo {
  bool held = false;
  flash::DisplayColorTransform in;
  RenderColorTransform out;

  const RenderColorTransform& of(const flash::DisplayColorTransform& t) {
    if (!held || std::memcmp(in.v.data(), t.v.data(), sizeof t.v) != 0) {
      in = t;
      out = color_transform_to_fixed(t.v);
      held = true;
    }
    return out;
  }
};

// draw_object for a plain shape child in a recording with no resume point or snapshot pending:
// the same steps, with the ones that do nothing for such a child left out, so that it records
// the very item draw_object would.
void record_plain_shape(RenderContext& ctx, const flash::DisplayNode& node, const Matrix& p,
                        const flash::DisplayColorTransform& c, const TargetView& target, FixedColorMemo& fixed) {
  count_object();
  if (ctx.walk_depth > kMaxWalkDepth) return;
  const bool interpolate = ctx.interpolate != 0;
  const flash::DisplayColorTransform t = concat_color_transform(
      c, interpolate ? flash::interpolated_color_transform(node, true) : node.color_transform);
  if (t.v[3] <= 0 && t.v[7] <= 0) return;
  if (target.clip_empty()) return;
  const RenderShape* shape = cached_shape_for_character(*node.character_id);
  if (shape == nullptr) return;
  DepthLevel depth(ctx);
  const Matrix m = flash::matrix_concat(p, interpolate ? flash::interpolated_matrix(node, true) : node.matrix);
  fill_paths(ctx, *shape, m, fixed.of(t), 0, 0, target);
}

}  // namespace

void render_display_object(RenderContext& ctx, object::AsObject* object, const Matrix& p,
                           const flash::DisplayColorTransform& c, const TargetView& parent_target, bool as_root) {
  draw_object(ctx, object, p, c, parent_target, as_root, false);
}

void render_children(RenderContext& ctx, object::AsObject* object, const Matrix& m,
                     const flash::DisplayColorTransform& t, const TargetView& target) {
  const flash::DisplayNode& node = flash::display_node_of(object);
  WalkState& w = ctx.walk;
  const std::size_t n = w.draw_path.size();
  const bool on_resume = w.drawing == 0 && strict_prefix(w.draw_path, w.resume_path);
  if (!on_resume) render_leaf(ctx, object, m, t, target, true);
  const flash::ChildList& children = node.children;
  // Under the measured root the children's boxes are found by index, and one that misses the
  // clip is passed by as render_display_object would pass it, without reading its node.
  // Only at the walk's first level: the boxes hold the root's children where the root itself is
  // drawn.
  const NodeBoxes::RootChild* boxes =
      ctx.node_boxes != nullptr && ctx.mask_mode == 0 && !ctx.recording && !ctx.vector_fills && ctx.walk_depth == 1
          ? ctx.node_boxes->root_children(object, children.size())
          : nullptr;
  const NodeBoxes::PlainShape* plain = boxes != nullptr ? ctx.node_boxes->root_shapes(ctx.interpolate) : nullptr;
  std::uint64_t passed = 0;  // children passed by, counted at the end
  const std::size_t count = children.size();
  // A recording with no resume point or snapshot pending takes plain shape children the short way.
  const bool record_plain = ctx.recording && ctx.mask_mode == 0 && w.drawing != 0 && w.snapshot_taken != 0;
  FixedColorMemo fixed;
  if (record_plain) {
    for (std::size_t i = 0; i < count && i < kNodesAhead; ++i) prefetch_node(children[i]);
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (record_plain) {
      if (i + kNodesAhead < count) prefetch_node(children[i + kNodesAhead]);
      if (i + kShapesAhead < count) prefetch_shape(children[i + kShapesAhead]);
      prefetch_item_room(*ctx.recording);
      if (const flash::DisplayNode* child = children[i].node();
          child != nullptr && plain_shape_node(*child, ctx.interpolate != 0)) {
        w.draw_path.push_back(static_cast<std::int32_t>(i));
        record_plain_shape(ctx, *child, m, t, target, fixed);
        w.draw_path.pop_back();
        continue;
      }
    }
    if (boxes != nullptr) {
      // With no resume point or snapshot pending, a child passed by on its box notes nothing:
      // the run of such children is stepped over at once.
      while (i < count && w.drawing != 0 && w.snapshot_taken != 0 && boxes[i].passable &&
             box_misses_clip(boxes[i].box, ctx.origin_x, ctx.origin_y, target)) {
        ++passed;
        ++i;
      }
      if (i == count) break;
      if (plain != nullptr && plain[i].shape != nullptr && w.drawing != 0 && w.snapshot_taken != 0 &&
          boxes[i].passable) {
        w.draw_path.push_back(static_cast<std::int32_t>(i));
        draw_plain_shape(ctx, plain[i], m, t, target);
        w.draw_path.pop_back();
        continue;
      }
    }
    if (w.drawing == 0 && on_resume) {
      const std::int64_t r = w.resume_path[n];
      if (static_cast<std::int64_t>(i) < r) continue;
      if (static_cast<std::int64_t>(i) == r && w.resume_path.size() == n + 1) w.drawing = 1;
    }
    snapshot_check(ctx, n, static_cast<std::int64_t>(i), target);
    if (boxes != nullptr && boxes[i].passable && box_misses_clip(boxes[i].box, ctx.origin_x, ctx.origin_y, target)) {
      w.draw_path.push_back(static_cast<std::int32_t>(i));
      count_object();
      note_skipped_object(ctx, target);
      w.draw_path.pop_back();
      if (on_resume) w.drawing = 1;
      continue;
    }
    const flash::DisplayNode& child =
        children[i].node() != nullptr ? *children[i].node() : flash::display_node_of(children[i]);
    if (child.clip_depth == 0 && (!child.visible || child.is_mask) && w.drawing != 0 && w.snapshot_taken != 0) {
      // Passed by with no checkpoint pending: the skip would note nothing.
      ++passed;
      continue;
    }
    w.draw_path.push_back(static_cast<std::int32_t>(i));
    std::size_t next = i + 1;
    if (child.clip_depth != 0) {
      next = draw_clip_layer(ctx, children, i, child.clip_depth, m, t, target);
    } else if (!child.visible || child.is_mask) {
      // Not drawn in place: passed by as render_display_object would pass it.
      count_object();
      note_skipped_object(ctx, target);
    } else {
      draw_object(ctx, children[i], m, t, target, false, boxes != nullptr && boxes[i].passable);
    }
    w.draw_path.pop_back();
    if (on_resume) w.drawing = 1;
    i = next - 1;
  }
  if (on_resume) w.drawing = 1;
  count_phase_calls(RenderPhase::objects, passed);
  snapshot_check(ctx, n, static_cast<std::int64_t>(children.size()), target);
}

}  // namespace orv::render
