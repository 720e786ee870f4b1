// What the renderers ask of the display list between game ticks, each against a plain walk of
// the same tree in the same run: the tick snapshot against a node count, the blended
// concatenated matrix against the plain one, the content fingerprint against the same number
// of hash words, and the blended subtree box against the plain one.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "fresh_player.h"
#include "runtime/flash/bounds_in_matrix.h"
#include "runtime/flash/content_fingerprint.h"
#include "runtime/flash/display_content.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/geometry_node.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/tick_interpolation.h"

namespace {

using orv::flash::AsObject;
using orv::flash::DisplayMatrix;
using orv::flash::DisplayNode;
using orv::flash::display_node_of;

void start_once() {
  static const bool started = [] {
    orv::bench::fresh_player();
    return true;
  }();
  (void)started;
}

AsObject* container() { return orv::flash::new_display_object(orv::flash::flash_classes().sprite); }

void attach(AsObject* parent, AsObject* child) {
  display_node_of(child).parent = parent;
  display_node_of(parent).children.push_back(child);
}

// n nodes, node i the parent of nodes 8i + 1 to 8i + 8; kept on the stage.
std::vector<AsObject*> fan_out_tree(int n) {
  std::vector<AsObject*> nodes;
  nodes.reserve(n);
  for (int i = 0; i < n; ++i) {
    nodes.push_back(container());
    if (i > 0) attach(nodes[(i - 1) / 8], nodes[i]);
  }
  attach(orv::flash::player().stage, nodes[0]);
  return nodes;
}

std::uint32_t g_tick = 0;
std::uint32_t next_tick() {
  if (++g_tick == 0) g_tick = 1;
  return g_tick;
}

void BM_SnapshotTickState(benchmark::State& state) {
  start_once();
  const std::vector<AsObject*> nodes = fan_out_tree(10000);
  for (auto _ : state) orv::flash::snapshot_tick_state(nodes[0], next_tick(), 0);
}
BENCHMARK(BM_SnapshotTickState);

// The reference: a pre-order walk of the same tree that only counts nodes.
void BM_SnapshotTickStateReference(benchmark::State& state) {
  start_once();
  const std::vector<AsObject*> nodes = fan_out_tree(10000);
  std::vector<const AsObject*> stack;
  stack.reserve(10000);
  for (auto _ : state) {
    std::size_t count = 0;
    stack.push_back(nodes[0]);
    while (!stack.empty()) {
      const DisplayNode& n = display_node_of(stack.back());
      stack.pop_back();
      ++count;
      for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) stack.push_back(*it);
    }
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_SnapshotTickStateReference);

DisplayMatrix turned(double radians, double tx) {
  return {0.9 * std::cos(radians), 0.9 * std::sin(radians), -0.9 * std::sin(radians), 0.9 * std::cos(radians), tx, 4};
}

// A chain of 12 levels below the stage, snapshot; with `rotate` every level turns afterwards.
AsObject* twelve_deep(bool rotate) {
  std::vector<AsObject*> chain{container()};
  attach(orv::flash::player().stage, chain[0]);
  for (int i = 1; i < 12; ++i) {
    chain.push_back(container());
    orv::flash::set_display_matrix(display_node_of(chain[i]), turned(0.1, 3));
    attach(chain[i - 1], chain[i]);
  }
  orv::flash::reset_tick_state(next_tick());
  orv::flash::snapshot_tick_state(chain[0], g_tick, 0);
  if (rotate) {
    for (AsObject* o : chain) orv::flash::set_display_matrix(display_node_of(o), turned(0.4, 5));
  }
  orv::flash::set_render_fraction(0.5);
  return chain.back();
}

void BM_InterpolatedConcatenatedMatrix(benchmark::State& state) {
  start_once();
  const AsObject* leaf = twelve_deep(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(orv::flash::interpolated_concatenated_matrix(leaf, true));
  orv::flash::reset_tick_state(g_tick);
}
BENCHMARK(BM_InterpolatedConcatenatedMatrix)->ArgName("blending")->Arg(0)->Arg(1);

void BM_InterpolatedConcatenatedMatrixReference(benchmark::State& state) {
  start_once();
  const AsObject* leaf = twelve_deep(false);
  for (auto _ : state) benchmark::DoNotOptimize(orv::flash::concatenated_matrix(leaf));
  orv::flash::reset_tick_state(g_tick);
}
BENCHMARK(BM_InterpolatedConcatenatedMatrixReference);

// 2,000 shape leaves, each showing a library character.
std::vector<AsObject*> shape_leaves() {
  std::vector<AsObject*> leaves;
  for (int i = 0; i < 2000; ++i) {
    AsObject* o = container();
    DisplayNode& n = display_node_of(o);
    n.kind = orv::flash::kKindShape;
    n.character_id = static_cast<std::uint16_t>(i);
    leaves.push_back(o);
  }
  return leaves;
}

void BM_HashDisplayContent(benchmark::State& state) {
  start_once();
  const std::vector<AsObject*> leaves = shape_leaves();
  for (auto _ : state) {
    orv::flash::FingerprintHasher h;
    for (const AsObject* o : leaves) orv::flash::hash_display_content(o, h);
    benchmark::DoNotOptimize(h);
  }
}
BENCHMARK(BM_HashDisplayContent);

// The reference: the same four words per leaf (background, kind, id, no drawing) added directly.
void BM_HashDisplayContentReference(benchmark::State& state) {
  start_once();
  const std::vector<AsObject*> leaves = shape_leaves();
  for (auto _ : state) {
    orv::flash::FingerprintHasher h;
    for (const AsObject* o : leaves) {
      const DisplayNode& n = display_node_of(o);
      h.write(8);
      h.write(9);
      h.write(*n.character_id);
      h.write(14);
    }
    benchmark::DoNotOptimize(h);
  }
}
BENCHMARK(BM_HashDisplayContentReference);

orv::flash::Bounds drawn_box(orv::abi::Value) { return {0, 0, 8, 8}; }

// 40 groups of 50 drawn leaves, snapshot, then every other leaf moved.
AsObject* half_moving_tree() {
  AsObject* root = container();
  for (int i = 0; i < 40; ++i) {
    AsObject* group = container();
    orv::flash::set_display_matrix(display_node_of(group), {1.5, 0.2, -0.2, 1.5, i * 10.0, 5});
    for (int j = 0; j < 50; ++j) {
      AsObject* leaf = container();
      DisplayNode& n = display_node_of(leaf);
      n.graphics = orv::abi::box_int(1);
      n.matrix.tx = j * 3.0;
      attach(group, leaf);
    }
    attach(root, group);
  }
  attach(orv::flash::player().stage, root);
  orv::flash::reset_tick_state(next_tick());
  orv::flash::snapshot_tick_state(root, g_tick, 0);
  for (AsObject* group : display_node_of(root).children) {
    const auto& leaves = display_node_of(group).children;
    for (std::size_t j = 0; j < leaves.size(); j += 2) display_node_of(leaves[j]).matrix.tx += 5;
  }
  orv::flash::set_render_fraction(0.5);
  return root;
}

void BM_BoundsInMatrix(benchmark::State& state) {
  start_once();
  orv::flash::display_content_probes().graphics_bounds = &drawn_box;
  const AsObject* root = half_moving_tree();
  for (auto _ : state) benchmark::DoNotOptimize(orv::flash::bounds_in_matrix(root, DisplayMatrix{}, 1, true));
  orv::flash::display_content_probes().graphics_bounds = nullptr;
  orv::flash::reset_tick_state(g_tick);
}
BENCHMARK(BM_BoundsInMatrix);

void BM_BoundsInMatrixReference(benchmark::State& state) {
  start_once();
  orv::flash::display_content_probes().graphics_bounds = &drawn_box;
  const AsObject* root = half_moving_tree();
  for (auto _ : state) benchmark::DoNotOptimize(orv::flash::bounds_with_children(root));
  orv::flash::display_content_probes().graphics_bounds = nullptr;
  orv::flash::reset_tick_state(g_tick);
}
BENCHMARK(BM_BoundsInMatrixReference);

}  // namespace
