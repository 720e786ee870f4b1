#pragma once

// The builtin class installer: `install_builtins` and the registration routines every installer
// uses (the core families here, the flash.* installer later).
//
// Adding a family: write `void install_<family>(Installer& in)` in the family's own file
// (builtins/string.cpp, ...), declare it in builtins/families.h and call it from the one list in
// installer.cpp at its step. Members the family has not written yet stay bound to the
// "not implemented" native; `still_not_implemented` lists them, so a family's test can check that
// none of its class's members is left there.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "abi/value.h"
#include "runtime/object/classes.h"
#include "runtime/object/namespaces.h"
#include "runtime/object/traits.h"

namespace orv::builtins {

using abi::NativeFn;
using abi::NativeResult;
using abi::Value;
using object::AsClass;
using object::AsObject;
using object::AsString;
using object::NamespaceId;
using object::TraitTable;

// Resets nothing: the caller resets the runtime first (classes, Collector, builtins statics).
void install_builtins();

// Clears the builtins' own statics: the frame clock, the Vector specialisations, the
// unimplemented-API set and the registration list.
void reset_builtins_state();

// --- registration routines

// "package::name", or the bare name for the empty package.
std::string qualified_class_name(std::string_view package, std::string_view name);

// The namespace of package kind for the package text (NS_PUBLIC for the empty package).
NamespaceId package_namespace(std::string_view package);

// A sealed class with the superclass's instance traits copied, registered, with its class object,
// bound by name in the global object under the package's namespace.
AsClass* define_class(std::string_view package, std::string_view name, AsClass* superclass);

// A native method under NS_PUBLIC and NS_AS3.
void define_method(TraitTable& table, std::string_view name, NativeFn fn);
// An accessor under NS_PUBLIC and NS_AS3; a missing half keeps the existing accessor's half.
void define_accessor(TraitTable& table, std::string_view name, NativeFn getter, NativeFn setter);
// A read-only static slot under NS_PUBLIC, also appended to the class object's slots.
void define_static(AsClass* cls, std::string_view name, Value value);

// Binds a name in the global object: an existing slot of that name is overwritten, else a new
// read-only slot is appended.
void bind_global(AsString* name, NamespaceId ns, Value value);
// A Function object (no receiver, no scope) running the native.
Value new_native_function(std::string_view name, NativeFn fn);

// Grows the object's slot array by exactly one slot holding the value.
void push_slot_value(AsObject* o, Value value);

// --- members not written yet

enum class MemberKind : std::uint8_t { kMethod, kStaticMethod, kGetter, kSetter, kAccessor, kGlobalFunction };

struct PendingMember {
  AsClass* cls;  // null for a global function
  std::string member;
  MemberKind kind;
  std::string package;  // global functions: their package
};

// Reports "Class.member" (the running native's name) once and returns undefined.
NativeResult native_not_implemented(Value receiver, const Value* argv, std::uint64_t argc);

// Every member bound to native_not_implemented, in binding order.
const std::vector<PendingMember>& not_implemented_registrations();
// Those of the list still bound to it: "Class.member" texts, and global functions by qualified
// name ("parseInt", "flash.net::navigateToURL"); cls null: all classes and globals.
std::vector<std::string> still_not_implemented(const AsClass* cls = nullptr);

// --- the installer's view for family files

class Installer {
 public:
  AsClass* define_class(std::string_view package, std::string_view name, AsClass* superclass) {
    return builtins::define_class(package, name, superclass);
  }
  void method(AsClass* cls, std::string_view name, NativeFn fn) { define_method(cls->instance_traits, name, fn); }
  void static_method(AsClass* cls, std::string_view name, NativeFn fn) { define_method(cls->static_traits, name, fn); }
  void getter(AsClass* cls, std::string_view name, NativeFn fn) { define_accessor(cls->instance_traits, name, fn, nullptr); }
  void setter(AsClass* cls, std::string_view name, NativeFn fn) { define_accessor(cls->instance_traits, name, nullptr, fn); }
  void accessor(AsClass* cls, std::string_view name, NativeFn get, NativeFn set) {
    define_accessor(cls->instance_traits, name, get, set);
  }
  void static_accessor(AsClass* cls, std::string_view name, NativeFn get, NativeFn set) {
    define_accessor(cls->static_traits, name, get, set);
  }
  void constant(AsClass* cls, std::string_view name, Value value) { define_static(cls, name, value); }
  // Binds a Function object of the native in the global object under the package's namespace.
  void global_function(std::string_view package, std::string_view name, NativeFn fn);

  // Binds the member to native_not_implemented and enters it in the registration list.
  void not_implemented(AsClass* cls, std::string_view member, MemberKind kind);
  void not_implemented_global(std::string_view package, std::string_view name);
};

}  // namespace orv::builtins
