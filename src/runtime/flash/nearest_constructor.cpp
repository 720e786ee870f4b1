/*
 * Walks up the superclass chain, calls the first constructor it finds and reads the low bit of
 * threw to tell whether it failed.
 */
#include "runtime/flash/nearest_constructor.h"

#include "runtime/object/classes.h"
#include "runtime/object/invoke.h"

namespace orv::flash {

bool run_nearest_constructor(object::AsObject* object) {
  static const abi::Value kNoArgs[1] = {abi::kUndefined};
  const abi::Value self = object::object_value(object);
  for (const object::AsClass* c = object->cls; c != nullptr; c = c->superclass) {
    // Within one class, this kind is preferred over native_constructor.
    if (c->constructor.kind != object::MethodKind::kNone)
      return (object::invoke_method(c->constructor, self, kNoArgs, 0).threw & 1) != 0;
    if (c->native_constructor != nullptr) return (c->native_constructor(self, kNoArgs, 0).threw & 1) != 0;
  }
  return false;
}

}  // namespace orv::flash
