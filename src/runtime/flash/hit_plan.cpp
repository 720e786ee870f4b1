#include "runtime/flash/hit_plan.h"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "runtime/flash/clip_layer_index.h"
#include "runtime/flash/display_content.h"
#include "runtime/flash/geometry.h"
#include "runtime/flash/geometry_node.h"

namespace orv::flash {
namespace {

// How an entry's own content is tested, as hit_test_shape would for its node.
enum class OwnTest : std::uint8_t {
  none,      // nothing of its own can be hit
  box,       // a static text's box (fixed by the library) or a bitmap's (until disposed)
  shape,     // the library shape `character_id`
  morph,     // the library morph shape `character_id` at `ratio`
  graphics,  // the Graphics object in `data`
  node,      // hit_test_shape on the node itself (text fields, leaves that also draw)
};

inline constexpr std::uint8_t kLeaf = 1;
inline constexpr std::uint8_t kMouseEnabled = 2;
inline constexpr std::uint8_t kMouseChildren = 4;
inline constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

struct HitEntry {
  DisplayMatrix inverse;  // of the concatenated matrix, as the walk computes it
  Bounds box;             // OwnTest::box
  // A stage box outside which the subtree answers 0 (boxes carried out with a wide margin;
  // anything the probes decide, hit areas and ill-conditioned matrices reach everywhere).
  Bounds reach;
  AsObject* object = nullptr;
  Value data = abi::kNull;     // the Graphics object
  std::uint32_t end = 0;       // one past the last entry of the subtree
  std::uint32_t leaves = 0;    // the first leaf child: leaves follow the other children, one entry each
  std::uint32_t gate = kNone;  // the clip layer that must let the point through, or none
  std::uint32_t rare = kNone;  // scroll rectangle, mask or hit area, or none
  std::uint16_t character_id = 0;
  std::uint16_t ratio = 0;
  OwnTest test = OwnTest::none;
  std::uint8_t flags = 0;
};

// What few entries have.
struct RareParts {
  bool scrolls = false;
  double scroll_width = 0, scroll_height = 0;
  const AsObject* mask = nullptr;
  const AsObject* hit_area = nullptr;
};

// A clip layer with its concatenated matrix; its answer is kept for the rest of one test.
struct Gate {
  const AsObject* layer = nullptr;
  DisplayMatrix matrix;
  std::uint64_t tested_in = 0;
  bool open = false;
};

struct HitPlan {
  std::uint64_t revision = 0;  // 0: never built
  const AsObject* root = nullptr;
  std::uint32_t level = 0;
  // The last request that was walked instead.
  std::uint64_t asked_revision = 0;
  const AsObject* asked_root = nullptr;
  std::uint32_t asked_level = 0;
  std::vector<HitEntry> entries;  // empty: the root itself misses
  std::vector<RareParts> rare;
  std::vector<Gate> gates;
  std::uint64_t tests = 0;
};

HitPlan& plan() {
  thread_local HitPlan p;
  return p;
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr Bounds kEverywhere{-kInf, -kInf, kInf, kInf};

// The stage box of a local box, widened far beyond the rounding of the inverse the test uses;
// everywhere when the matrix is not well conditioned.
Bounds stage_reach(const DisplayMatrix& m, const Bounds& local) {
  if (local.empty()) return {};
  const double det = m.a * m.d - m.b * m.c;
  const double scale = std::fabs(m.a * m.d) + std::fabs(m.b * m.c);
  if (!std::isfinite(det) || !std::isfinite(scale) || !(std::fabs(det) >= 1e-6 * scale) || det == 0) return kEverywhere;
  Bounds b = transform_rect_bounds(m, local);
  if (b.empty() || !std::isfinite(b.min_x) || !std::isfinite(b.max_x) || !std::isfinite(b.min_y) ||
      !std::isfinite(b.max_y)) {
    return kEverywhere;
  }
  const double mx = (std::fabs(b.min_x) + std::fabs(b.max_x) + (b.max_x - b.min_x)) * 1e-7 + 1e-9;
  const double my = (std::fabs(b.min_y) + std::fabs(b.max_y) + (b.max_y - b.min_y)) * 1e-7 + 1e-9;
  return {b.min_x - mx, b.min_y - my, b.max_x + mx, b.max_y + my};
}

bool outside(const Bounds& b, double x, double y) { return !(b.min_x <= x && x <= b.max_x && b.min_y <= y && y <= b.max_y); }

bool is_leaf(std::uint8_t kind) { return kind >= kKindShape && kind <= kKindBitmap; }

bool in_box(const Bounds& b, double x, double y) {
  return !b.empty() && b.min_x <= x && x < b.max_x && b.min_y <= y && y < b.max_y;
}

void classify_own_content(HitEntry& e, const AsObject* object, const DisplayNode& node) {
  const bool draws = !abi::is_null(node.graphics);
  switch (node.kind) {
    case kKindStaticText:
    case kKindBitmap:
      // Disposing of a BitmapData notes a display change.
      e.test = draws ? OwnTest::node : OwnTest::box;
      if (!draws) e.box = own_bounds(object);
      return;
    case kKindTextField:
      e.test = OwnTest::node;
      return;
    case kKindShape:
    case kKindMorphShape:
      if (node.character_id) {
        e.test = node.kind == kKindShape ? OwnTest::shape : OwnTest::morph;
        e.character_id = *node.character_id;
        e.ratio = node.ratio;
        return;
      }
      break;
    default:
      break;
  }
  e.test = draws ? OwnTest::graphics : OwnTest::none;
  e.data = node.graphics;
}

// The clip layers among a container's children, with the gate each was given; kept inline for
// the usual few, found by scanning the siblings beyond that.
struct ClipLayers {
  static constexpr std::size_t kInline = 16;
  std::array<std::size_t, kInline> index{};
  std::array<std::uint32_t, kInline> gate{};
  std::size_t count = 0;
  bool overflow = false;
};

bool covers(const DisplayNode& s, std::int32_t depth) { return s.clip_depth != 0 && s.clip_depth >= depth && s.depth < depth; }

// The gate of the nearest clip layer below child `at` that covers `depth`, made on first use;
// kNone when no layer covers the child.
std::uint32_t gate_for(HitPlan& p, const DisplayNode& parent, const DisplayMatrix& m, ClipLayers& clips,
                       std::size_t first_gate, std::size_t at, std::int32_t depth) {
  if (clips.count == 0) return kNone;
  const auto gate_of_layer = [&](const AsObject* layer) {
    for (std::size_t g = first_gate; g < p.gates.size(); ++g) {
      if (p.gates[g].layer == layer) return static_cast<std::uint32_t>(g);
    }
    p.gates.push_back({layer, matrix_concat(m, display_node_of(layer).matrix), 0, false});
    return static_cast<std::uint32_t>(p.gates.size() - 1);
  };
  if (clips.overflow) {
    for (std::size_t i = at; i-- > 0;) {
      if (covers(display_node_of(parent.children[i]), depth)) return gate_of_layer(parent.children[i]);
    }
    return kNone;
  }
  for (std::size_t k = clips.count; k-- > 0;) {
    const std::size_t i = clips.index[k];
    if (i >= at || !covers(display_node_of(parent.children[i]), depth)) continue;
    if (clips.gate[k] == kNone) {
      p.gates.push_back({parent.children[i], matrix_concat(m, display_node_of(parent.children[i]).matrix), 0, false});
      clips.gate[k] = static_cast<std::uint32_t>(p.gates.size() - 1);
    }
    return clips.gate[k];
  }
  return kNone;
}

// Adds the object and what can be hit below it in the order point_hit tries them. Objects that
// always miss (hidden, in use as a mask, too deep) get no entry: a missing child answers 0.
void add_entries(HitPlan& p, AsObject* object, const DisplayMatrix& m, std::uint32_t level, std::uint32_t gate) {
  const DisplayNode& node = display_node_of(object);
  if (!node.visible || level > kMaxHitLevel || node.is_mask) return;
  const auto at = static_cast<std::uint32_t>(p.entries.size());
  p.entries.emplace_back();
  {
    HitEntry& e = p.entries.back();
    e.inverse = matrix_invert(m);
    e.object = object;
    e.gate = gate;
    const bool leaf = is_leaf(node.kind);
    e.flags = static_cast<std::uint8_t>((leaf ? kLeaf : 0) | (node.mouse_enabled ? kMouseEnabled : 0) |
                                        (node.mouse_children ? kMouseChildren : 0));
    classify_own_content(e, object, node);
    if (e.test == OwnTest::box) {
      e.reach = stage_reach(m, e.box);
    } else if (e.test != OwnTest::none || (!leaf && node.hit_area != nullptr)) {
      e.reach = kEverywhere;
    }
    const AsObject* area = leaf ? nullptr : node.hit_area;
    if (node.scroll_rect || node.mask != nullptr || area != nullptr) {
      RareParts r;
      if (node.scroll_rect) {
        r.scrolls = true;
        r.scroll_width = node.scroll_rect->width;
        r.scroll_height = node.scroll_rect->height;
      }
      r.mask = node.mask;
      r.hit_area = area;
      e.rare = static_cast<std::uint32_t>(p.rare.size());
      p.rare.push_back(r);
    }
  }
  if (!is_leaf(node.kind) && node.hit_area == nullptr) {
    // Each clip layer gets one gate, shared by the children it covers.
    const std::size_t first_gate = p.gates.size();
    ClipLayers clips;
    clips.gate.fill(kNone);
    note_clip_layers(node, clips);
    for (const bool leaves : {false, true}) {
      if (leaves) p.entries[at].leaves = static_cast<std::uint32_t>(p.entries.size());
      for (std::size_t i = node.children.size(); i-- > 0;) {
        AsObject* child = node.children[i];
        const DisplayNode& c = display_node_of(child);
        if (c.clip_depth != 0 || is_leaf(c.kind) != leaves) continue;
        const std::uint32_t child_gate = gate_for(p, node, m, clips, first_gate, i, c.depth);
        add_entries(p, child, matrix_concat(m, c.matrix), level + 1, child_gate);
      }
    }
  }
  HitEntry& e = p.entries[at];
  e.end = static_cast<std::uint32_t>(p.entries.size());
  if (e.leaves == 0) e.leaves = e.end;
  for (std::uint32_t c = at + 1; c < e.end; c = p.entries[c].end) e.reach.unite(p.entries[c].reach);
}

void rebuild(HitPlan& p, const AsObject* root, std::uint32_t level) {
  p.entries.clear();
  p.rare.clear();
  p.gates.clear();
  p.root = root;
  p.level = level;
  p.revision = display_revision();
  // Only read through the entries; the results hand the objects back as the walk does.
  add_entries(p, const_cast<AsObject*>(root), concatenated_matrix(root), level, kNone);
}

// Everything but OwnTest::box, which the callers test inline.
bool probed_content_hit(const HitEntry& e, double lx, double ly) {
  const DisplayContentProbes& probes = display_content_probes();
  switch (e.test) {
    case OwnTest::none:
    case OwnTest::box:
      return false;
    case OwnTest::shape:
      return probes.shape_hit != nullptr && probes.shape_hit(e.character_id, lx, ly);
    case OwnTest::morph:
      return probes.morph_hit != nullptr && probes.morph_hit(e.character_id, e.ratio, lx, ly);
    case OwnTest::graphics:
      if (probes.graphics_hit == nullptr || probes.graphics_bounds == nullptr) return false;
      return in_box(probes.graphics_bounds(e.data), lx, ly) && probes.graphics_hit(e.data, lx, ly);
    case OwnTest::node:
      return hit_test_shape(e.object, lx, ly);
  }
  return false;
}

inline bool own_content_hit(const HitEntry& e, double lx, double ly) {
  return e.test == OwnTest::box ? in_box(e.box, lx, ly) : e.test != OwnTest::none && probed_content_hit(e, lx, ly);
}

bool gate_open(HitPlan& p, std::uint32_t index, double x, double y) {
  Gate& g = p.gates[index];
  if (g.tested_in != p.tests) {
    g.tested_in = p.tests;
    g.open = hit_test_content_at(g.layer, g.matrix, x, y);
  }
  return g.open;
}

// point_hit of hit_test.cpp over the entries.
HitResult entry_hit(HitPlan& p, std::uint32_t at, double x, double y) {
  const HitEntry& e = p.entries[at];
  const DisplayMatrix& inv = e.inverse;
  const double lx = inv.a * x + inv.c * y + inv.tx;
  const double ly = inv.b * x + inv.d * y + inv.ty;
  const HitResult miss{kHitMiss, e.object};
  const RareParts* rare = e.rare == kNone ? nullptr : &p.rare[e.rare];
  if (rare != nullptr) {
    if (rare->scrolls && !(0 <= lx && lx < rare->scroll_width && 0 <= ly && ly < rare->scroll_height)) return miss;
    if (rare->mask != nullptr && !hit_test_content(rare->mask, x, y)) return miss;
  }
  if ((e.flags & kLeaf) != 0) return {own_content_hit(e, lx, ly) ? kHitContent : kHitMiss, e.object};
  const HitResult own{(e.flags & kMouseEnabled) != 0 ? kHitMouse : kHitContent, e.object};
  if (rare != nullptr && rare->hit_area != nullptr) return hit_test_content(rare->hit_area, x, y) ? own : miss;
  bool content_below = false;
  for (std::uint32_t c = at + 1; c < e.leaves; c = p.entries[c].end) {
    const HitEntry& child = p.entries[c];
    if (outside(child.reach, x, y)) continue;
    if (child.gate != kNone && !gate_open(p, child.gate, x, y)) continue;
    const HitResult r = entry_hit(p, c, x, y);
    if (r.code == kHitMouse) return (e.flags & kMouseChildren) != 0 ? r : own;
    if (r.code == kHitContent) content_below = true;
  }
  if (content_below) return own;
  // Leaves answer 2 or 0, so the first 2 settles the answer.
  for (std::uint32_t c = e.leaves; c < e.end; ++c) {
    const HitEntry& leaf = p.entries[c];
    if (leaf.gate != kNone && !gate_open(p, leaf.gate, x, y)) continue;
    if (leaf.rare != kNone) {
      if (entry_hit(p, c, x, y).code == kHitContent) return own;
      continue;
    }
    const DisplayMatrix& li = leaf.inverse;
    if (own_content_hit(leaf, li.a * x + li.c * y + li.tx, li.b * x + li.d * y + li.ty)) return own;
  }
  return own_content_hit(e, lx, ly) ? own : miss;
}

}  // namespace

bool hit_plan_ready(const AsObject* display_object, std::uint32_t level) {
  HitPlan& p = plan();
  const std::uint64_t revision = display_revision();
  if (p.revision == revision && p.root == display_object && p.level == level) return true;
  if (p.asked_revision != revision || p.asked_root != display_object || p.asked_level != level) {
    p.asked_revision = revision;
    p.asked_root = display_object;
    p.asked_level = level;
    return false;
  }
  rebuild(p, display_object, level);
  return true;
}

HitResult planned_hit_test_point(AsObject* display_object, double x, double y) {
  HitPlan& p = plan();
  if (p.entries.empty()) return {kHitMiss, display_object};
  if (outside(p.entries[0].reach, x, y)) return {kHitMiss, display_object};
  ++p.tests;
  return entry_hit(p, 0, x, y);
}

}  // namespace orv::flash
