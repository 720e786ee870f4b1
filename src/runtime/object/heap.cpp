#include "runtime/object/heap.h"

#include "runtime/memory/global_alloc.h"

namespace orv::object {

Heap& heap() {
  // Immortal: worker threads may still be sweeping when the process ends.
  static Heap* const instance = [] {
    const memory::RegionScopePause pause;
    return new Heap();
  }();
  return *instance;
}

}  // namespace orv::object
