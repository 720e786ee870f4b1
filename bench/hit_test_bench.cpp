// The pointer's hit test over a deep tree against a flat loop over the same leaves with their
// inverse matrices precomputed (also right after a change, and by the tree walk), and a hover
// change between two deep chains against sending the same roll events straight through
// dispatch_event.

#include <benchmark/benchmark.h>

#include <array>
#include <optional>
#include <vector>

#include "fresh_player.h"
#include "runtime/flash/display_content.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/events.h"
#include "runtime/flash/geometry.h"
#include "runtime/flash/geometry_node.h"
#include "runtime/flash/hit_test.h"
#include "runtime/flash/input_delivery.h"
#include "runtime/flash/installer.h"

namespace {

using orv::flash::AsObject;
using orv::flash::DisplayNode;
namespace flash = orv::flash;

// Every bitmap is 10 × 10.
std::optional<flash::BitmapSize> ten_by_ten(orv::abi::Value) { return flash::BitmapSize{10, 10}; }

AsObject* node(bool container) {
  AsObject* o = flash::new_display_object(container ? flash::flash_classes().sprite : flash::flash_classes().bitmap);
  DisplayNode& n = flash::display_node_of(o);
  n.kind = container ? flash::kKindContainer : flash::kKindBitmap;
  return o;
}

void attach(AsObject* parent, AsObject* child) {
  DisplayNode& p = flash::display_node_of(parent);
  DisplayNode& c = flash::display_node_of(child);
  c.parent = parent;
  c.depth = static_cast<std::int32_t>(p.children.size()) + 1;
  p.children.push_back(child);
}

struct Tree {
  AsObject* root = nullptr;
  std::vector<AsObject*> leaves;  // bottom-most first
  std::size_t nodes = 0;
};

// Containers six levels deep, four containers or four leaves under each, a clip layer (covering
// nothing) at the bottom of every container; leaf i sits at x = 20 i, so that only the bottom-most
// leaf is under the point (5, 5) and both passes run through every container.
void grow(Tree& t, AsObject* parent, int level) {
  AsObject* clip = node(false);
  flash::display_node_of(clip).matrix.tx = -1000;
  attach(parent, clip);
  flash::display_node_of(clip).clip_depth = 1;
  ++t.nodes;
  for (int i = 0; i < 4; ++i) {
    AsObject* child = node(level < 6);
    attach(parent, child);
    ++t.nodes;
    if (level < 6) {
      grow(t, child, level + 1);
    } else {
      flash::display_node_of(child).matrix.tx = 20.0 * static_cast<double>(t.leaves.size());
      t.leaves.push_back(child);
    }
  }
}

Tree& tree() {
  static Tree t = [] {
    orv::bench::fresh_player();
    flash::display_content_probes().bitmap_size = &ten_by_ten;
    Tree built;
    built.root = node(true);
    attach(flash::player().stage, built.root);
    grow(built, built.root, 1);
    return built;
  }();
  return t;
}

void BM_HitTestPoint(benchmark::State& state) {
  Tree& t = tree();
  AsObject* stage = flash::player().stage;
  for (auto _ : state) benchmark::DoNotOptimize(flash::hit_test_point(stage, 5, 5, 0));
  state.counters["nodes"] = static_cast<double>(t.nodes);
}

// A change before every test: the plan is built again each time, as in a frame where something
// moved before the pointer record; the tree walk is the yardstick.
void BM_HitTestPointAfterChange(benchmark::State& state) {
  tree();
  AsObject* stage = flash::player().stage;
  for (auto _ : state) {
    flash::note_display_change();
    benchmark::DoNotOptimize(flash::hit_test_point(stage, 5, 5, 0));
  }
}

void BM_HitTestPointWalk(benchmark::State& state) {
  tree();
  AsObject* stage = flash::player().stage;
  for (auto _ : state) benchmark::DoNotOptimize(flash::hit_test_point_walk(stage, 5, 5, 0));
}

// The same leaves' box tests with the inverse matrices in arrays, bottom-most leaf last.
void BM_HitTestPointReference(benchmark::State& state) {
  Tree& t = tree();
  std::vector<std::array<double, 6>> inverse;
  for (auto it = t.leaves.rbegin(); it != t.leaves.rend(); ++it) {
    const flash::DisplayMatrix m = flash::matrix_invert(flash::concatenated_matrix(*it));
    inverse.push_back({m.a, m.b, m.c, m.d, m.tx, m.ty});
  }
  for (auto _ : state) {
    const double x = 5, y = 5;
    std::size_t hit = inverse.size();
    for (std::size_t i = 0; i < inverse.size(); ++i) {
      const auto& m = inverse[i];
      const double lx = m[0] * x + m[2] * y + m[4];
      const double ly = m[1] * x + m[3] * y + m[5];
      if (0 <= lx && lx < 10 && 0 <= ly && ly < 10) {
        hit = i;
        break;
      }
    }
    benchmark::DoNotOptimize(hit);
  }
}

orv::abi::NativeResult nothing(orv::abi::Value, const orv::abi::Value*, std::uint64_t) {
  return {0, orv::abi::kUndefined};
}

struct Chains {
  std::array<std::vector<AsObject*>, 2> levels;  // top-most first
};

// Two 12-deep chains beside each other under the stage, a 10 × 10 leaf at the bottom of each,
// one listener per level for each roll event.
Chains& chains() {
  static Chains c = [] {
    orv::bench::fresh_player();
    flash::display_content_probes().bitmap_size = &ten_by_ten;
    Chains built;
    const orv::abi::Value fn = orv::builtins::new_native_function("listener", &nothing);
    for (int side = 0; side < 2; ++side) {
      AsObject* parent = flash::player().stage;
      for (int level = 0; level < 12; ++level) {
        AsObject* o = node(true);
        if (level == 0) flash::display_node_of(o).matrix.tx = 100.0 * side;
        attach(parent, o);
        for (const char* type : {"rollOver", "rollOut"}) {
          flash::add_event_listener(o, orv::object::intern_str(type), fn, false, 0);
        }
        built.levels[side].push_back(o);
        parent = o;
      }
      attach(parent, node(false));
    }
    return built;
  }();
  return c;
}

void BM_DeliverPointerMove(benchmark::State& state) {
  chains();
  int side = 0;
  for (auto _ : state) {
    flash::deliver_input_event(flash::pointer_event(flash::kInputPointerMove, 0, 5 + 100.0 * side, 5));
    side ^= 1;
  }
}

// mouseOut, the 12 rollOuts, the 12 rollOvers, mouseOver and mouseMove sent directly.
void BM_DeliverPointerMoveReference(benchmark::State& state) {
  Chains& c = chains();
  int side = 0;
  const auto send = [](AsObject* target, const char* type, bool bubbles) {
    const auto [event, data] = flash::new_event(flash::flash_classes().mouse_event, type, bubbles);
    (void)data;
    benchmark::DoNotOptimize(flash::dispatch_event(target, orv::object::object_value(event)));
  };
  for (auto _ : state) {
    const std::vector<AsObject*>& from = c.levels[side];
    const std::vector<AsObject*>& to = c.levels[side ^ 1];
    send(from.back(), "mouseOut", true);
    for (auto it = from.rbegin(); it != from.rend(); ++it) send(*it, "rollOut", false);
    for (AsObject* o : to) send(o, "rollOver", false);
    send(to.back(), "mouseOver", true);
    send(to.back(), "mouseMove", true);
    side ^= 1;
  }
}

BENCHMARK(BM_HitTestPoint);
BENCHMARK(BM_HitTestPointReference);
BENCHMARK(BM_HitTestPointAfterChange);
BENCHMARK(BM_HitTestPointWalk);
BENCHMARK(BM_DeliverPointerMove);
BENCHMARK(BM_DeliverPointerMoveReference);

}  // namespace
