#include "runtime/object/conv.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"

namespace orv::object {

// Until classes carry methods there is no valueOf or toString to call: every object takes the
// final step of ToPrimitive and reads as a new "[object Object]" string.
Result<Value> object_to_primitive(AsObject* /*o*/, PrimitiveHint /*hint*/) {
  return string_value(new_string("[object Object]"));
}

// The class's qualified name comes with the class record; an object without a class reads as "?".
std::string object_to_text(const AsObject* o) {
  if (o->cls == nullptr) return "[object ?]";
  return "[object Object]";
}

}  // namespace orv::object
