/*
 * Answers questions about a value's class and properties, and provides the natives of Object.
 * class_of_value maps a value to its class, and class_name_of_value builds on it for objects but
 * names primitives directly; the text and constructor natives draw on these two. The property
 * natives first turn their argument into an atom and stop with the threw result if that fails.
 * install_object attaches the natives to the Object class, which must already be in the builtin
 * class table.
 */
#include "runtime/builtins/object.h"

#include <cmath>
#include <string_view>

#include "runtime/builtins/families.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/object.h"
#include "runtime/object/props.h"
#include "runtime/object/strings.h"

namespace orv::builtins {

using object::ObjectKind;
using object::Result;

namespace {

// The property name argument as an atom.
Result<AsString*> name_argument(const Value* argv, std::uint64_t argc) {
  // A missing argument is converted as undefined, so argv is never read when argc is 0.
  const Result<AsString*> s = object::to_string(argc > 0 ? argv[0] : abi::kUndefined);
  if (!s) return s;
  return object::intern_string(*s);
}

NativeResult object_has_own_property(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<AsString*> name = name_argument(argv, argc);
  if (!name) return object::native_threw();
  return {0, abi::box_boolean(object::has_property(receiver, *name))};
}

NativeResult object_property_is_enumerable(Value receiver, const Value* argv, std::uint64_t argc) {
  const Result<AsString*> name = name_argument(argv, argc);
  if (!name) return object::native_threw();
  if (!abi::is_object(receiver)) return {0, abi::kFalse};
  const AsObject* o = object::as_object(receiver);
  // The dynamic table is optional and is tried first. A name not found there can still count as an
  // element index of an array or vector; other objects answer false.
  if (o->dynamic != nullptr && o->dynamic->find(*name).has_value()) return {0, abi::kTrue};
  std::uint64_t length = 0;
  if (o->kind == ObjectKind::kArray) {
    length = o->payload.array.length;
  } else if (o->kind == ObjectKind::kVector) {
    length = o->payload.vector.elements.length;
  } else {
    return {0, abi::kFalse};
  }
  const std::optional<std::uint32_t> index = object::index_name_value(*name);
  // A name that is no index has no value here and gives false. With length 3, "2" is enumerable
  // and "3" is not.
  return {0, abi::box_boolean(index.has_value() && *index < length)};
}

// The bracketed form: "[class Name]" for a class object, "[object Name]" otherwise. An object's
// name is its class's own name atom, so a Vector of a packaged class reads "Vector.<a.b::C>".
NativeResult object_to_string(Value receiver, const Value*, std::uint64_t) {
  // A class object is an object too, so it has to be recognised before the ordinary path reads the
  // class it is an instance of.
  const AsClass* cls = object::class_of_class_object(receiver);
  std::string text = cls != nullptr ? "[class " : "[object ";
  if (abi::is_object(receiver)) {
    if (cls == nullptr) cls = object::as_object(receiver)->cls;
    text += cls != nullptr && cls->name != nullptr ? object::to_utf8(cls->name) : std::string("Object");
  } else {
    const std::string q = class_name_of_value(receiver);
    // Only the part after the last "::" is kept; a name without a package, such as "int", stays
    // whole. Undefined reads "[object void]".
    const std::size_t cut = q.rfind("::");
    text += cut == std::string::npos ? q : q.substr(cut + 2);
  }
  text += ']';
  return {0, object::string_value(object::new_string(text))};
}

NativeResult object_constructor(Value receiver, const Value*, std::uint64_t) {
  // Passing false makes the constructor of a class object Class itself, not the class it stands
  // for. Undefined and null have no class and give null.
  const AsClass* cls = class_of_value(receiver, false);
  if (cls == nullptr || cls->class_object == nullptr) return {0, abi::kNull};
  return {0, object::object_value(cls->class_object)};
}

}  // namespace

std::string class_name_of_value(Value v) {
  if (abi::is_int(v)) return "int";
  if (abi::is_double(v)) {
    const double d = abi::as_double(v);
    // A whole double below 2^31 in magnitude is named like an int: 3.0 gives "int", 2.5 and
    // 2147483648.0 give "Number". NaN fails the first comparison and gives "Number".
    // class_of_value makes no such distinction and answers Number for every double.
    return std::fabs(d) < 2147483648.0 && std::trunc(d) == d ? "int" : "Number";
  }
  if (abi::is_boolean(v)) return "Boolean";
  if (abi::is_null(v)) return "null";
  if (abi::is_string(v)) return "String";
  if (!abi::is_object(v)) return "void";
  const AsClass* cls = class_of_value(v, true);
  return cls != nullptr ? cls->qualified_name : std::string("Object");
}

AsClass* class_of_value(Value v, bool class_itself) {
  const object::BuiltinClassTable& b = object::builtin_classes();
  if (abi::is_int(v)) return b.int_class;
  if (abi::is_double(v)) return b.number;
  if (abi::is_boolean(v)) return b.boolean;
  if (abi::is_string(v)) return b.string;
  if (!abi::is_object(v)) return nullptr;
  // This must come before the plain class read, because class objects also pass the object test
  // above.
  if (AsClass* stands_for = object::class_of_class_object(v)) return class_itself ? stands_for : b.class_class;
  return object::as_object(v)->cls;
}

NativeResult call_object(Value, const Value* argv, std::uint64_t argc) {
  // An argument that is neither null nor undefined is handed back as it is, primitives included;
  // otherwise a new plain object is made.
  if (argc > 0 && !abi::is_nullish(argv[0])) return {0, argv[0]};
  AsClass* cls = object::builtin_classes().object;
  return {0, object::object_value(object::new_object(cls, cls->instance_traits.slot_defaults, ObjectKind::kPlain))};
}

void install_object(Installer& in) {
  AsClass* object = object::builtin_classes().object;
  object->call_hook = &call_object;
  in.method(object, "hasOwnProperty", &object_has_own_property);
  in.method(object, "propertyIsEnumerable", &object_property_is_enumerable);
  in.method(object, "toString", &object_to_string);
  in.method(object, "toLocaleString", &object_to_string);
  in.getter(object, "constructor", &object_constructor);
}

}  // namespace orv::builtins
