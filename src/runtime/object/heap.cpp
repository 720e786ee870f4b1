#include "runtime/object/heap.h"

namespace orv::object {

Heap& heap() {
  // Immortal: worker threads may still be sweeping when the process ends.
  static Heap* const instance = new Heap();
  return *instance;
}

}  // namespace orv::object
