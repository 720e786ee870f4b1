/*
 * Ends a payload's life through its type's interface; the pointer is then nulled, so a repeated
 * call does nothing.
 */
#include "runtime/object/host_data.h"

namespace orv::object {

void destroy_host_data(HostData& box) {
  if (box.iface == nullptr) return;
  if (box.iface->destroy != nullptr && box.payload != nullptr) box.iface->destroy(box.payload);
  if (box.iface->size != 0 && box.payload != nullptr) {
    ::operator delete(box.payload, box.iface->size, std::align_val_t{box.iface->alignment});
  }
  box.payload = nullptr;
}

}  // namespace orv::object
