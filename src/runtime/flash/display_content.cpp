/*
 * Holds the process-wide probe table and creates Graphics objects on demand. The script getter
 * goes through graphics_object_of, which keeps the new object on the node so that later reads
 * return the same one.
 */
#include "runtime/flash/display_content.h"

#include "runtime/flash/display_node.h"
#include "runtime/flash/installer.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/object.h"

namespace orv::flash {

DisplayContentProbes& display_content_probes() {
  static auto* p = new DisplayContentProbes();  // never destroyed: renderer threads may read it late
  return *p;
}

object::Result<Value> graphics_object_of(Value display_object) {
  DisplayNode* node = as_display_object(display_object);
  // as_display_object has already raised the error, so only the thrown marker is passed on.
  if (node == nullptr) return std::unexpected(object::Thrown{});
  if (!abi::is_null(node->graphics)) return node->graphics;
  // Reached on the first request only; the node's graphics stops being null, which its fingerprint
  // shows.
  note_display_change();
  const DisplayContentProbes& p = display_content_probes();
  if (p.make_graphics != nullptr) {
    node->graphics = p.make_graphics(display_object);
  } else {
    // With no factory installed, a plain instance of the Graphics class stands in.
    AsClass* cls = flash_classes().graphics;
    node->graphics = object::object_value(
        object::new_object(cls, cls->instance_traits.slot_defaults, object::ObjectKind::kPlain));
  }
  return node->graphics;
}

abi::NativeResult display_object_graphics_get(Value receiver, const Value*, std::uint64_t) {
  const object::Result<Value> g = graphics_object_of(receiver);
  if (!g) return object::native_threw();
  return object::native_value(*g);
}

}  // namespace orv::flash
