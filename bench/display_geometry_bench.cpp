// Display geometry that the width/height getters, getBounds and hit tests run: the box of a
// 2k-node subtree, the concatenated matrix of a deep object, and the x setter's native.

#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/builtins/installer.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/display_object_natives.h"
#include "runtime/flash/geometry_node.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/player.h"

namespace {

using orv::flash::AsObject;

// The static runs the setup once for this file, with the builtins and hooks in place before a
// player starts. Another benchmark file in the same process may have started the player already,
// hence the check.
void start_once() {
  static const bool started = [] {
    orv::builtins::install_builtins();
    orv::flash::install_player_hooks();
    orv::flash::install_display_object_hooks();
    if (!orv::flash::player_present()) orv::flash::start_player(orv::flash::PlayerSetup{});
    return true;
  }();
  (void)started;
}

AsObject* container() { return orv::flash::new_display_object(orv::flash::flash_classes().sprite); }

// Writes both links straight into the nodes: bounds are gathered down through children, while the
// concatenated matrix is built up through parent. Setting only one would leave half the tree
// invisible to one of the walks.
void attach(AsObject* parent, AsObject* child) {
  orv::flash::DisplayNode& p = orv::flash::display_node_of(parent);
  orv::flash::display_node_of(child).parent = parent;
  p.children.push_back(child);
}

// 40 containers of 50 boxed leaves each, every one moved and scaled.
AsObject* wide_tree() {
  AsObject* root = container();
  for (int i = 0; i < 40; ++i) {
    AsObject* group = container();
    orv::flash::set_display_matrix(orv::flash::display_node_of(group), {1.5, 0.2, -0.2, 1.5, i * 10.0, 5});
    for (int j = 0; j < 50; ++j) {
      AsObject* leaf = container();
      orv::flash::DisplayNode& n = orv::flash::display_node_of(leaf);
      // The leaf has no drawing and no children, so this rectangle is what gives it a box.
      n.scroll_rect = orv::flash::ScrollRect{0, 0, 8, 8};
      // Leaves sit 3 apart, from 0 to 147, so neighbouring 8-wide boxes overlap and a group's row
      // spans 0 to 155 before its own matrix applies.
      n.matrix.tx = j * 3.0;
      attach(group, leaf);
    }
    attach(root, group);
  }
  return root;
}

void BM_BoundsWithChildren2k(benchmark::State& state) {
  start_once();
  AsObject* root = wide_tree();
  // The tree is built outside the loop and holds 1 + 40 + 2000 = 2041 nodes.
  for (auto _ : state) benchmark::DoNotOptimize(orv::flash::bounds_with_children(root));
}
BENCHMARK(BM_BoundsWithChildren2k);

void BM_ConcatenatedMatrixDepth12(benchmark::State& state) {
  start_once();
  AsObject* top = container();
  AsObject* o = top;
  // Eleven children below top make twelve levels, and o ends as the deepest one, where the walk
  // starts.
  for (int i = 0; i < 11; ++i) {
    AsObject* child = container();
    orv::flash::set_display_matrix(orv::flash::display_node_of(child), {0.9, 0.1, -0.1, 0.9, 3, 4});
    attach(o, child);
    o = child;
  }
  for (auto _ : state) benchmark::DoNotOptimize(orv::flash::concatenated_matrix(o));
}
BENCHMARK(BM_ConcatenatedMatrixDepth12);

void BM_SetX(benchmark::State& state) {
  start_once();
  const orv::abi::Value s = orv::object::object_value(container());
  double x = 0;
  for (auto _ : state) {
    // The value moves on each pass, so the setter is not handed the x it has just stored. Boxing
    // the number is part of the measured time.
    const orv::abi::Value arg = orv::abi::box_number(x += 0.37);
    benchmark::DoNotOptimize(orv::flash::display_object_x_set(s, &arg, 1));
  }
}
BENCHMARK(BM_SetX);

}  // namespace
