/*
 * Fills the shared builtin class table with bare core classes and makes array, vector and byte
 * array objects from them. The installer has to run before the object helpers, because they read
 * their class from that table. No method traits are added, so tests set up the ones they need.
 */
#pragma once

// The core classes the object model reads, made the way the builtins installer makes them, for
// tests and benchmarks that run before the real installer exists. Installs once per process.

#include <string>

#include "runtime/object/byte_array_data.h"
#include "runtime/object/classes.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/names.h"
#include "runtime/object/namespaces.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"

namespace orv::object::testing {

// The short and the qualified name are the same here, and the class is registered under it so that
// lookup by name works.
inline AsClass* make_core_class(const char* name, AsClass* super, BuiltinKind kind, bool sealed) {
  AsClass* c = new_class(intern_str(name), name, super);
  c->builtin_kind = kind;
  c->sealed = sealed ? 1 : 0;
  register_class(name, c);
  return c;
}

inline void install_core_classes() {
  static bool installed = false;
  if (installed) return;
  // Later calls return at once, so classes a test has already changed are not reset.
  installed = true;
  empty_string();
  intern_namespace(NamespaceKind::kPublic, empty_string());
  intern_namespace(NamespaceKind::kPublic, intern_str(kAs3NamespaceUri));
  names();
  BuiltinClassTable& b = builtin_classes();
  // Object comes first and has no superclass, because the classes after it name it as theirs.
  b.object = make_core_class("Object", nullptr, BuiltinKind::kObject, false);
  b.class_class = make_core_class("Class", b.object, BuiltinKind::kClass, true);
  AsClass* global_class = make_core_class("global", b.object, BuiltinKind::kNone, false);
  b.scope = make_core_class("Scope", b.object, BuiltinKind::kNone, true);
  b.function = make_core_class("Function", b.object, BuiltinKind::kFunction, false);
  b.array = make_core_class("Array", b.object, BuiltinKind::kArray, false);
  b.string = make_core_class("String", b.object, BuiltinKind::kString, true);
  b.number = make_core_class("Number", b.object, BuiltinKind::kNumber, true);
  b.int_class = make_core_class("int", b.object, BuiltinKind::kInt, true);
  b.uint_class = make_core_class("uint", b.object, BuiltinKind::kUint, true);
  b.boolean = make_core_class("Boolean", b.object, BuiltinKind::kBoolean, true);
  b.vector = make_core_class("__AS3__.vec::Vector", b.object, BuiltinKind::kVector, true);
  AsClass* error = nullptr;
  for (std::size_t k = 0; k < kErrorKindCount; ++k) {
    const std::string name(kErrorClassNames[k]);
    AsClass* c = make_core_class(kErrorClassNames[k].data(), k == 0 ? b.object : error, BuiltinKind::kNone, false);
    // The first error class extends Object and becomes the superclass of the rest, so it must be
    // the first round of the loop.
    if (k == 0) {
      error = c;
      // Set on the base error class only; the other error classes reach it through their
      // superclass.
      c->native_constructor = &error_constructor;
    }
    error_classes()[k] = c;
  }
  // Done after the loop because each class object has Class as its own class, which did not exist
  // yet when Object was made.
  for (AsClass* c : class_list()) make_class_object(c);
  b.global_object = new_object(global_class, {}, ObjectKind::kGlobal);
}

inline AsObject* new_array(std::uint64_t length = 0) {
  ObjectPayload p;
  p.array = {length, alloc_values(length), length};
  // Elements start as undefined, so a test may set just the ones it needs.
  for (std::uint64_t i = 0; i < length; ++i) p.array.data[i] = abi::kUndefined;
  return new_object(builtin_classes().array, {}, ObjectKind::kArray, p);
}

inline AsObject* new_vector(abi::CoercionKind kind, bool fixed, std::uint64_t length = 0) {
  ObjectPayload p;
  p.vector.elements = {length, alloc_values(length), length};
  // Elements start as int zero whatever the element kind is; two of them join as "0,0".
  for (std::uint64_t i = 0; i < length; ++i) p.vector.elements.data[i] = abi::kIntZero;
  p.vector.fixed = fixed ? 1 : 0;
  p.vector.element_kind = kind;
  return new_object(builtin_classes().vector, {}, ObjectKind::kVector, p);
}

// The data is the test's to free.
// A ByteArray owning a fresh data record, which the collector deletes with the object.
inline AsObject* new_byte_array(ByteArrayData*& data) {
  ObjectPayload p;
  // The caller gets the same record that the object points to, so what a test writes into it is
  // seen through the object.
  data = new ByteArrayData();
  p.byte_array.data = data;
  // The class is plain Object; the object kind is what marks it as a byte array.
  return new_object(builtin_classes().object, {}, ObjectKind::kByteArray, p);
}

}  // namespace orv::object::testing
