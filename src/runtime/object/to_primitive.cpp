#include <string_view>
#include <vector>

#include "runtime/object/calls.h"
#include "runtime/object/classes.h"
#include "runtime/object/conv.h"
#include "runtime/object/object.h"
#include "runtime/object/props.h"
#include "runtime/object/strings.h"

namespace orv::object {
namespace {

bool is_callable_object(Value v) {
  if (!abi::is_object(v)) return false;
  const ObjectKind k = as_object(v)->kind;
  return k == ObjectKind::kFunction || k == ObjectKind::kClassObject;
}

// The elements' texts joined with ","; undefined and null elements give empty texts. The
// elements are a snapshot: a toString that changes the array does not change this join.
Result<Value> join_elements(const ElementsPayload& e) {
  const std::vector<Value> elements(e.data, e.data + e.length);
  AsString* comma = intern_str(",");
  AsString* out = empty_string();
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out = concat_strings(out, comma);
    const Value v = elements[i];
    if (abi::is_nullish(v)) continue;
    const Result<AsString*> s = to_string(v);
    if (!s) return std::unexpected(Thrown{});
    out = concat_strings(out, *s);
  }
  return string_value(out);
}

}  // namespace

Result<Value> object_to_primitive(AsObject* o, PrimitiveHint hint) {
  if (hint != PrimitiveHint::kNumber) {
    if (o->kind == ObjectKind::kArray) return join_elements(o->payload.array);
    if (o->kind == ObjectKind::kVector) return join_elements(o->payload.vector.elements);
  }
  const std::string_view order[2] = {hint == PrimitiveHint::kString ? "toString" : "valueOf",
                                     hint == PrimitiveHint::kString ? "valueOf" : "toString"};
  const Value self = object_value(o);
  for (std::string_view name : order) {
    // An own function of the name (an object literal's toString) comes before the trait: the
    // public natives of class Object would otherwise hide it on every plain object.
    Result<Value> f = get_dynamic_property(self, name);
    if (!is_callable_object(*f)) f = get_property(self, intern_str(name), NamespaceSelector::of(NS_PUBLIC), nullptr);
    if (!f) return std::unexpected(Thrown{});
    if (!is_callable_object(*f)) continue;
    const NativeResult r = call_value(*f, self, nullptr, 0);
    if ((r.threw & 1) != 0) return std::unexpected(Thrown{});
    if (!abi::is_object(r.value)) return r.value;
  }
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
