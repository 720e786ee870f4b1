#include "runtime/render/node_boxes.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/flash/bounds_in_matrix.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/geometry.h"
#include "runtime/flash/tick_interpolation.h"
#include "runtime/render/bands.h"
#include "runtime/render/device_rect.h"
#include "runtime/render/fill_paths.h"
#include "runtime/render/leaf.h"
#include "runtime/render/shape_cache.h"
#include "runtime/render/walk.h"

namespace orv::render {
namespace {

constexpr std::int64_t kEverything = std::int64_t{1} << 30;
constexpr std::int64_t kGrow = 2;
constexpr std::int32_t kMeasureClip = 10000000;
// The root's children are measured in blocks of this many; with this many blocks or more the
// pool's workers are woken at once.
constexpr std::size_t kChildrenPerBlock = 16;
constexpr std::size_t kWakeNowBlocks = 8;
// How far the bands' shares of the box area rise above and fall below the mean (split_rows).
constexpr double kShareFall = 0.4;

// Field by field, the numbers bit for bit (a NaN equals itself, -0 differs from 0).
bool same(const NodeBoxes::RootChild& a, const NodeBoxes::RootChild& b) noexcept {
  return a.box == b.box && a.passable == b.passable;
}
bool same(const NodeBoxes::PlainShape& a, const NodeBoxes::PlainShape& b) noexcept {
  return a.shape == b.shape && std::memcmp(&a.matrix, &b.matrix, sizeof a.matrix) == 0 &&
         a.identity_color == b.identity_color && std::memcmp(a.color.v.data(), b.color.v.data(), sizeof a.color.v) == 0;
}
bool same(const object::AsObject* a, const object::AsObject* b) noexcept { return a == b; }

// An entry of the root's lists written only when it changes: the band threads of the last draw
// hold those lines, and an unchanged tree then leaves them there for the next draw's bands.
template <class T>
void store_if_changed(T& slot, const T& value) noexcept {
  if (!same(slot, value)) slot = value;
}

std::size_t slot_of(const object::AsObject* object, std::size_t mask) {
  const auto v = reinterpret_cast<std::uintptr_t>(object);
  return static_cast<std::size_t>((static_cast<std::uint64_t>(v >> 4) * 0x9E3779B97F4A7C15ull) >> 20) & mask;
}

void add_box(LeafBox& to, const LeafBox& from) {
  if (from.everything) to.everything = true;
  if (!from.everything) to.add(from.x0, from.y0, from.x1, from.y1);
}

using MeasuredBoxes = std::vector<std::pair<const object::AsObject*, PixelBounds>>;

struct Measure {
  MeasuredBoxes& boxes;
  RenderContext ctx;
  TargetView target;
  bool irregular = false;  // a child met whose parent is not the object listing it
};

LeafBox measure_object(Measure& ms, object::AsObject* object, const Matrix& p, std::uint32_t level);

// The object's own content and its children, under m.
LeafBox measure_content(Measure& ms, object::AsObject* object, const Matrix& m, std::uint32_t level) {
  LeafBox box;
  ms.ctx.leaf_box = &box;
  render_leaf(ms.ctx, object, m, flash::DisplayColorTransform{}, ms.target, true);
  ms.ctx.leaf_box = nullptr;
  for (object::AsObject* child : flash::display_node_of(object).children) {
    if (flash::display_node_of(child).parent != object) ms.irregular = true;
    add_box(box, measure_object(ms, child, m, level + 1));
  }
  return box;
}

PixelBounds stored_box(const LeafBox& b) {
  if (b.everything) return {-kEverything, -kEverything, kEverything, kEverything};
  if (b.empty()) return {};
  const auto side = [](std::int64_t v) { return static_cast<std::int32_t>(std::clamp(v, -kEverything, kEverything)); };
  return {side(b.x0 - kGrow), side(b.y0 - kGrow), side(b.x1 + kGrow), side(b.y1 + kGrow)};
}

LeafBox measure_object(Measure& ms, object::AsObject* object, const Matrix& p, std::uint32_t level) {
  LeafBox out;
  if (level > kMaxWalkDepth) {
    // Past the walk's depth: not measured, so neither it nor anything holding it is passed by.
    out.everything = true;
    return out;
  }
  const flash::DisplayNode& node = flash::display_node_of(object);
  if (!node.visible || node.is_mask) {
    // Not drawn in place (a mask is drawn as a mask plane, which is never passed by).
    ms.boxes.emplace_back(object, PixelBounds{});
    return out;
  }
  const bool interpolate = ms.ctx.interpolate != 0;
  Matrix m = flash::matrix_concat(p, flash::interpolated_matrix(node, interpolate));
  std::optional<PixelBounds> scroll;
  if (const std::optional<flash::ScrollRect> s = flash::interpolated_scroll_rect(node, interpolate)) {
    PixelBounds box;
    if (s->width >= 0 && s->height >= 0) box = device_box(m, 0, 0, s->width, s->height, true);
    scroll = box;
    m.tx -= m.a * s->x + m.c * s->y;
    m.ty -= m.b * s->x + m.d * s->y;
  }
  const LeafBox content = measure_content(ms, object, m, level);
  out = content;
  const std::vector<drawing::RenderFilter> filters = scaled_filters(node, ms.ctx.pixel_scale);
  const bool layered = draws_as_layer(node, filters, 0.0);
  if (layered && scroll) {
    // A layer under a scroll rectangle covers the rectangle's clip.
    out = LeafBox{};
    out.everything = true;
  } else if (layered) {
    // A layer composites its whole area, margins included; with "layer" at full alpha the
    // content is drawn in place instead.
    const flash::Bounds b = flash::bounds_in_matrix(object, m, ms.ctx.pixel_scale, interpolate);
    const PixelBounds k = rect_to_pixel_bounds(b.min_x, b.min_y, b.max_x, b.max_y);
    const LayerMargins g = layer_margins(filters);
    LeafBox area;
    if (!k.empty()) area.add(k.x0 - g.before_x, k.y0 - g.before_y, k.x1 + g.after_x, k.y1 + g.after_y);
    if (draws_as_layer(node, filters, 1.0)) out = area;
    else add_box(out, area);
  }
  if (scroll) {
    LeafBox met;
    const PixelBounds& r = *scroll;
    if (out.everything) {
      met.add(r.x0, r.y0, r.x1, r.y1);
    } else if (!out.empty()) {
      met.add(std::max<std::int64_t>(out.x0, r.x0), std::max<std::int64_t>(out.y0, r.y0),
              std::min<std::int64_t>(out.x1, r.x1), std::min<std::int64_t>(out.y1, r.y1));
    }
    out = met;
  }
  ms.boxes.emplace_back(object, stored_box(out));
  return out;
}

NodeBoxes::PlainShape plain_shape_of(const flash::DisplayNode& node, bool interpolate) {
  NodeBoxes::PlainShape out;
  if (!plain_shape_node(node, interpolate)) return out;
  out.shape = cached_shape_for_character(*node.character_id);
  out.matrix = flash::interpolated_matrix(node, interpolate);
  out.color = flash::interpolated_color_transform(node, interpolate);
  // Bit for bit, so that a negative zero is read as written.
  static constexpr flash::DisplayColorTransform kIdentity{};
  out.identity_color = std::memcmp(out.color.v.data(), kIdentity.v.data(), sizeof kIdentity.v) == 0;
  return out;
}

}  // namespace

bool plain_shape_node(const flash::DisplayNode& node, bool interpolate) {
  return node.kind == flash::kKindShape && node.character_id && node.visible && !node.is_mask &&
         node.clip_depth == 0 && node.children.empty() && node.filters.empty() && node.mask == nullptr &&
         node.blend_mode == 0 && abi::is_nullish(node.opaque_background) && abi::is_nullish(node.graphics) &&
         !(interpolate ? flash::interpolated_scroll_rect(node, true) : node.scroll_rect).has_value();
}

const PixelBounds* NodeBoxes::find(const object::AsObject* object) const noexcept {
  if (const PixelBounds* box = find_below_root(object)) return box;
  if (root_only_ == 0 || object == nullptr) return nullptr;
  for (std::size_t i = 0; i < root_children_.size() && i < root_objects_.size(); ++i)
    if (root_objects_[i] == object) return &root_children_[i].box;
  return nullptr;
}

const PixelBounds* NodeBoxes::find_below_root(const object::AsObject* object) const noexcept {
  if (count_ == 0) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = slot_of(object, mask);; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.key == object) return &s.box;
    if (s.key == nullptr) return nullptr;
  }
}

void NodeBoxes::clear() noexcept {
  std::fill(slots_.begin(), slots_.end(), Slot{});
  count_ = 0;
  root_only_ = 0;
  root_ = nullptr;
  // The root's lists keep their length: a measure writes every entry before it sets the root.
}

void NodeBoxes::set_root(const object::AsObject* root, const flash::ChildList& children) {
  root_ = root;
  root_only_ = 0;
  root_children_.resize(children.size());
  for (std::size_t i = 0; i < children.size(); ++i) {
    const PixelBounds* box = find(children[i]);
    RootChild& c = root_children_[i];
    c.passable = box != nullptr && flash::display_node_of(children[i]).clip_depth == 0;
    c.box = box != nullptr ? *box : PixelBounds{};
  }
}

void NodeBoxes::split_rows(std::int64_t top, std::int64_t bottom, std::int64_t x0, std::int64_t x1,
                           std::int64_t* edges, std::int64_t count) {
  const std::int64_t rows = bottom - top;
  if (root_ == nullptr || count < 2 || rows < count || x0 >= x1) return;
  // Each row's cost: the widths of the boxes over it, and an eighth of the width of its own.
  row_costs_.assign(static_cast<std::size_t>(rows) + 1, 0.0);
  for (const RootChild& c : root_children_) {
    const PixelBounds& b = c.box;
    const std::int64_t cy0 = std::max<std::int64_t>(b.y0, top), cy1 = std::min<std::int64_t>(b.y1, bottom);
    const std::int64_t cx0 = std::max<std::int64_t>(b.x0, x0), cx1 = std::min<std::int64_t>(b.x1, x1);
    if (b.empty() || cy0 >= cy1 || cx0 >= cx1) continue;
    const double w = static_cast<double>(cx1 - cx0);
    row_costs_[static_cast<std::size_t>(cy0 - top)] += w;
    row_costs_[static_cast<std::size_t>(cy1 - top)] -= w;
  }
  const double own = static_cast<double>(x1 - x0) / 8 + 1;
  double running = 0, total = 0;
  for (std::int64_t r = 0; r < rows; ++r) {
    running += row_costs_[static_cast<std::size_t>(r)];
    total += std::max(running, 0.0) + own;
  }
  // The bands' shares fall down the plane, from 1 + kShareFall times the mean to 1 - kShareFall
  // times it: the threads take the large bands first, and those done early find small ones
  // left, so that they end closer together. Edge b is the first row after which the rows so far
  // hold F(b / count) of the whole, F(u) = (1 + f) u - f u^2 the sum of those shares.
  const auto share_before = [count](std::int64_t k) {
    const double u = static_cast<double>(k) / static_cast<double>(count);
    return (1 + kShareFall) * u - kShareFall * u * u;
  };
  running = 0;
  double so_far = 0;
  std::int64_t b = 1;
  for (std::int64_t r = 0; r < rows && b < count; ++r) {
    running += row_costs_[static_cast<std::size_t>(r)];
    so_far += std::max(running, 0.0) + own;
    while (b < count && so_far >= total * share_before(b)) {
      edges[b] = std::clamp<std::int64_t>(top + r + 1, edges[b - 1] + 1, bottom - (count - b));
      ++b;
    }
  }
  for (; b < count; ++b) edges[b] = std::clamp<std::int64_t>(edges[b], edges[b - 1] + 1, bottom - (count - b));
}

void NodeBoxes::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
  count_ = 0;
  for (const Slot& s : old)
    if (s.key != nullptr) insert(s.key, s.box);
}

void NodeBoxes::insert(const object::AsObject* object, const PixelBounds& box) {
  if (object == nullptr) return;
  if ((count_ + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = slot_of(object, mask);; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (s.key == object) {
      // An object met twice (in two children lists) keeps a box that holds both placements.
      if (s.box.empty()) {
        s.box = box;
      } else if (!box.empty()) {
        s.box = {std::min(s.box.x0, box.x0), std::min(s.box.y0, box.y0), std::max(s.box.x1, box.x1),
                 std::max(s.box.y1, box.y1)};
      }
      return;
    }
    if (s.key == nullptr) {
      s = Slot{object, box};
      ++count_;
      return;
    }
  }
}

NodeMeasure::NodeMeasure(NodeBoxes& boxes, const RenderContext& settings, object::AsObject* root,
                         const Matrix& root_matrix)
    : boxes_(boxes), root_(root), matrix_(root_matrix) {
  boxes_.clear();
  settings_.base_matrix = settings.base_matrix;
  settings_.pixel_scale = settings.pixel_scale;
  settings_.high_quality = settings.high_quality;
  settings_.interpolate = settings.interpolate;
  const flash::DisplayNode& node = flash::display_node_of(root);
  if (const std::optional<flash::ScrollRect> s = flash::interpolated_scroll_rect(node, settings.interpolate != 0)) {
    matrix_.tx -= matrix_.a * s->x + matrix_.c * s->y;
    matrix_.ty -= matrix_.b * s->x + matrix_.d * s->y;
  }
  const std::size_t n = node.children.size();
  blocks_ = (n + kChildrenPerBlock - 1) / kChildrenPerBlock;
  if (boxes_.lists_.size() < blocks_) boxes_.lists_.resize(blocks_);
  // Written by index by the blocks; read only once `finish` has set the root.
  boxes_.root_children_.resize(n);
  boxes_.root_shapes_.resize(n);
  boxes_.root_objects_.resize(n);
  boxes_.interpolate_ = settings.interpolate;
}

void NodeMeasure::measure_block(std::uint64_t block) noexcept {
  const flash::ChildList& children = flash::display_node_of(root_).children;
  MeasuredBoxes& list = boxes_.lists_[block];
  list.clear();
  Measure ms{list, RenderContext{}, TargetView{}};
  ms.ctx.base_matrix = settings_.base_matrix;
  ms.ctx.pixel_scale = settings_.pixel_scale;
  ms.ctx.high_quality = settings_.high_quality;
  ms.ctx.interpolate = settings_.interpolate;
  ms.target.clip_x0 = ms.target.clip_y0 = -kMeasureClip;
  ms.target.clip_x1 = ms.target.clip_y1 = kMeasureClip;
  const std::size_t end = std::min<std::size_t>(children.size(), (block + 1) * kChildrenPerBlock);
  const bool interpolate = settings_.interpolate != 0;
  for (std::size_t i = block * kChildrenPerBlock; i < end; ++i) {
    const flash::DisplayNode& node = flash::display_node_of(children[i]);
    if (node.parent != root_) ms.irregular = true;
    const NodeBoxes::PlainShape plain = plain_shape_of(node, interpolate);
    PixelBounds box;
    if (plain.shape != nullptr) {
      // What measure_object finds for a plain shape: its cull box, and nothing else.
      const PixelBounds cull = shape_cull_box(*plain.shape, flash::matrix_concat(matrix_, plain.matrix), ms.ctx.pixel_scale);
      LeafBox leaf;
      leaf.add(cull.x0, cull.y0, cull.x1, cull.y1);
      box = stored_box(leaf);
    } else {
      (void)measure_object(ms, children[i], matrix_, 1);
      // The child's own box is the last its measure stored; it is kept by index, not in the table.
      box = list.back().second;
      list.pop_back();
    }
    store_if_changed(boxes_.root_children_[i], NodeBoxes::RootChild{box, node.clip_depth == 0});
    store_if_changed<const object::AsObject*>(boxes_.root_objects_[i], children[i]);
    store_if_changed(boxes_.root_shapes_[i], plain);
  }
  if (ms.irregular) irregular_.store(true, std::memory_order_relaxed);
}

void NodeMeasure::finish() {
  for (std::size_t b = 0; b < blocks_; ++b)
    for (const auto& [object, box] : boxes_.lists_[b]) boxes_.insert(object, box);
  const flash::ChildList& children = flash::display_node_of(root_).children;
  if (!irregular_.load(std::memory_order_relaxed)) {
    // Every object is listed once, by its parent: the root's children are found by index alone.
    boxes_.root_ = root_;
    boxes_.root_only_ = children.size();
    return;
  }
  // An object may be listed twice: its boxes are joined in the table, and the root's children
  // carry the joined boxes.
  for (std::size_t i = 0; i < children.size(); ++i) boxes_.insert(children[i], boxes_.root_children_[i].box);
  boxes_.set_root(root_, children);
}

void measure_node_boxes(NodeBoxes& boxes, const RenderContext& settings, object::AsObject* root,
                        const Matrix& root_matrix, std::uint64_t threads) {
  NodeMeasure measure(boxes, settings, root, root_matrix);
  const std::uint64_t blocks = measure.block_count();
  if (threads > 1 && blocks > 1) {
    ClaimRange claims(1, blocks, [&](std::uint64_t start, std::uint64_t end) {
      for (std::uint64_t b = start; b < end; ++b) measure.measure_block(b);
    });
    run_claims_on_render_pool(pool_for_threads(threads), claims, blocks - 1, blocks >= kWakeNowBlocks);
  } else {
    for (std::uint64_t b = 0; b < blocks; ++b) measure.measure_block(b);
  }
  measure.finish();
}

}  // namespace orv::render
