#pragma once

// AsClass, the record of every class (builtin, host or from the ABC): names, superclass,
// interfaces, the two trait tables, constructor, class object and scope, native hooks and flags.
// Records are never freed. The class list and the registry by qualified name are process-wide.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "abi/value.h"
#include "runtime/object/method_ref.h"
#include "runtime/object/namespaces.h"
#include "runtime/object/object.h"
#include "runtime/object/traits.h"

namespace orv::object {

using abi::NativeFn;

// Writes the ObjectKind and payload of a new instance of cls.
using PayloadBuilder = void (*)(ObjectKind* kind, ObjectPayload* payload, const AsClass* cls, std::uint64_t argc);

enum class BuiltinKind : std::uint8_t {
  kNone = 0,
  kObject = 1,
  kClass = 2,
  kFunction = 3,
  kArray = 4,
  kString = 5,
  kNumber = 6,
  kInt = 7,
  kUint = 8,
  kBoolean = 9,
  kVector = 10,  // every specialisation
};

struct ClassData {
  enum class Tag : std::uint64_t { kNone = 0, kVector = 1 };
  Tag tag = Tag::kNone;
  AsClass* element_class = nullptr;  // Vector: none for `*`
  CoercionKind element_kind = CoercionKind::kAny;
};

struct AsClass {
  ClassData class_data;
  std::string qualified_name;
  std::vector<AsClass*> interfaces;
  TraitTable instance_traits;
  TraitTable static_traits;
  bool has_protected_ns = false;
  NamespaceId protected_ns = 0;
  bool has_class_index = false;
  std::uint32_t class_index = 0;  // in the ABC and in the ClassTable
  MethodRef constructor;          // kNone when the class has none
  AsString* name = nullptr;       // the simple name atom
  AsClass* superclass = nullptr;
  AsObject* class_object = nullptr;
  AsObject* scope = nullptr;
  NativeFn native_constructor = nullptr;  // (new object, arguments); builtin classes only
  NativeFn call_hook = nullptr;           // (class object, arguments): calling the class as a function
  PayloadBuilder payload_builder = nullptr;
  std::uint8_t is_abstract = 0;
  std::uint8_t sealed = 1;
  BuiltinKind builtin_kind = BuiltinKind::kNone;
};

// A new record, appended to the class list: the instance table, interfaces and payload builder
// are copied from the superclass; static traits are not inherited.
AsClass* new_class(AsString* name, std::string qualified_name, AsClass* superclass);

// Replaces an earlier class of the same name.
void register_class(std::string_view qualified_name, AsClass* cls);
AsClass* find_class(std::string_view qualified_name);  // null when none

// Every class made, in order (the Collector marks from it).
const std::vector<AsClass*>& class_list();

// The ObjectKind 4 object of the class `Class` standing for cls, with a copy of the static slot
// defaults; stored as cls's class object.
AsObject* make_class_object(AsClass* cls);

// The class of a class object, null for any other value.
AsClass* class_of_class_object(Value v);

// The class records the object model reads directly; filled by the builtins installer.
struct BuiltinClassTable {
  AsClass* object = nullptr;
  AsClass* class_class = nullptr;
  AsClass* function = nullptr;
  AsClass* array = nullptr;
  AsClass* string = nullptr;
  AsClass* number = nullptr;
  AsClass* int_class = nullptr;
  AsClass* uint_class = nullptr;
  AsClass* boolean = nullptr;
  AsClass* vector = nullptr;  // the generic Vector class
  AsClass* scope = nullptr;   // scope-chain nodes
  AsObject* global_object = nullptr;
};

BuiltinClassTable& builtin_classes();

// Whether cls or one of its superclasses is sub (not interfaces).
bool class_extends(const AsClass* cls, const AsClass* sub);

// A class of the chain made by another subsystem's installer: no ClassTable index and no builtin kind.
bool chain_has_host_class(const AsClass* cls);

// Forgets every class, the registry and the builtin table (a fresh runtime state; records stay allocated).
void reset_classes();

}  // namespace orv::object
