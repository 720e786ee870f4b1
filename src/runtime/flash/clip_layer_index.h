#pragma once

// The clip layers among a container's children, noted by index for the hit tests' walks.

#include <cstddef>

#include "runtime/flash/display_node.h"

namespace orv::flash {

// Notes in `clips` the index of each of `node`'s children that is a clip layer, bottom first;
// past the room kept inline it only marks that there are more, to be found by scanning. `Layers`
// holds `index`, `count`, `overflow` and its room, `kInline`.
template <class Layers>
void note_clip_layers(const DisplayNode& node, Layers& clips) {
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    if (display_node_of(node.children[i]).clip_depth == 0) continue;
    if (clips.count < Layers::kInline) {
      clips.index[clips.count++] = i;
    } else {
      clips.overflow = true;
    }
  }
}

}  // namespace orv::flash
