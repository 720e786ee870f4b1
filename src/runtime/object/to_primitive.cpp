#include "runtime/object/classes.h"
#include "runtime/object/conv.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"

namespace orv::object {

// Until classes carry methods there is no valueOf or toString to call: every object takes the
// final step of ToPrimitive and reads as a new "[object Object]" string.
Result<Value> object_to_primitive(AsObject* /*o*/, PrimitiveHint /*hint*/) {
  return string_value(new_string("[object Object]"));
}

std::string object_to_text(const AsObject* o) {
  if (o->kind == ObjectKind::kClassObject && o->payload.class_object.cls != nullptr) {
    return "[class " + o->payload.class_object.cls->qualified_name + "]";
  }
  if (o->cls == nullptr) return "[object ?]";
  return "[object " + o->cls->qualified_name + "]";
}

}  // namespace orv::object
