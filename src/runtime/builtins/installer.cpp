/*
 * Builds the runtime's builtin classes, global functions and constants in one fixed sequence of
 * steps. A typical family passes through two phases: its class is defined with members bound to
 * the "not implemented" native, then its install_ routine receives the same Installer and binds
 * the real natives over them. The results land in shared state (the builtin class table, the trait
 * tables and the global object), and later steps read what earlier ones left there. A class copies
 * its superclass's instance traits when it is defined, so Object has to be complete before other
 * classes derive from it.
 */
#include "runtime/builtins/installer.h"

#include <cstdlib>
#include <limits>

#include "platform/console.h"
#include "runtime/builtins/array_alloc.h"
#include "runtime/builtins/byte_array_alloc.h"
#include "runtime/builtins/constant_natives.h"
#include "runtime/builtins/families.h"
#include "runtime/builtins/stub.h"
#include "runtime/builtins/trace.h"
#include "runtime/builtins/vector_classes.h"
#include "runtime/object/abc_runtime.h"
#include "runtime/object/math_random.h"
#include "runtime/object/names.h"
#include "runtime/object/props.h"
#include "runtime/object/strings.h"

namespace orv::builtins {

using object::BuiltinKind;
using object::NamespaceKind;
using object::NS_AS3;
using object::NS_PUBLIC;
using object::ObjectKind;

namespace {

constexpr MemberKind kMethod = MemberKind::kMethod;
constexpr MemberKind kStatic = MemberKind::kStaticMethod;
constexpr MemberKind kGetter = MemberKind::kGetter;
constexpr MemberKind kAccessor = MemberKind::kAccessor;

// One row of a placeholder table; the kind decides whether the name is bound as a method, a static
// or an accessor half.
struct Member {
  const char* name;
  MemberKind kind;
};

// Has to run before the family's install_ routine: called afterwards, it would put the placeholder
// back over a finished native.
void pending(Installer& in, AsClass* cls, std::initializer_list<Member> members) {
  for (const Member& m : members) in.not_implemented(cls, m.name, m.kind);
}

// Ends the process through _Exit, so no destructors or atexit handlers run on a half-built
// runtime; the message is therefore written out first.
[[noreturn]] void stop(std::string_view message) {
  std::string line(message);
  line += '\n';
  platform::write_stderr(line);
  std::_Exit(1);
}

// Creates a class without its class object or global binding, because the global object does not
// exist yet at this point. publish supplies those parts later for the classes that scripts can
// name.
AsClass* first_class(const char* name, AsClass* superclass, BuiltinKind kind, bool sealed) {
  AsClass* c = object::new_class(object::intern_str(name), name, superclass);
  c->builtin_kind = kind;
  c->sealed = sealed ? 1 : 0;
  return c;
}

// The second half of first_class. It needs b.global_object to be set, since bind_global stores the
// class object there.
void publish(AsClass* cls) {
  object::make_class_object(cls);
  object::register_class(cls->qualified_name, cls);
  bind_global(cls->name, NS_PUBLIC, object::object_value(cls->class_object));
}

// Defines a class in the empty package directly under Object. define_class yields a sealed class,
// so the flag is written again here for classes such as Array and Function that accept dynamic
// members.
AsClass* core_class(Installer& in, const char* name, BuiltinKind kind, bool sealed) {
  AsClass* c = in.define_class("", name, object::builtin_classes().object);
  c->builtin_kind = kind;
  c->sealed = sealed ? 1 : 0;
  return c;
}

Value number(double d) { return abi::box_number(d); }
constexpr double kInf = std::numeric_limits<double>::infinity();

// Object's instance members, some as placeholders and some with their final fixed answers. Classes
// defined later start with copies of them.
void install_object_members(Installer& in, AsClass* object) {
  pending(in, object,
          {{"hasOwnProperty", kMethod}, {"propertyIsEnumerable", kMethod}, {"toString", kMethod},
           {"toLocaleString", kMethod}, {"constructor", kGetter}});
  in.method(object, "setPropertyIsEnumerable", &native_undefined);
  in.method(object, "isPrototypeOf", &native_false);
  in.method(object, "valueOf", &native_return_this);
}

// Binds the global names before install_globals runs. The constants go in directly as values,
// while the functions are wrapped in Function objects.
void install_global_functions(Installer& in) {
  in.global_function("", "trace", &native_trace);
  for (const char* name : {"parseInt", "parseFloat", "isNaN", "isFinite", "escape", "unescape", "encodeURIComponent",
                           "encodeURI", "decodeURIComponent", "decodeURI"}) {
    in.not_implemented_global("", name);
  }
  in.global_function("", "isXMLName", &native_false);
  bind_global(object::intern_str("NaN"), NS_PUBLIC, abi::kCanonicalNaN);
  bind_global(object::intern_str("Infinity"), NS_PUBLIC, number(kInf));
  bind_global(object::intern_str("undefined"), NS_PUBLIC, abi::kUndefined);
  in.global_function("flash.utils", "getTimer", &native_get_timer);
  in.not_implemented_global("flash.utils", "getQualifiedClassName");
  in.not_implemented_global("flash.utils", "getQualifiedSuperclassName");
}

// Shared by Number, int and uint, which therefore start with the same member names in three
// separate trait tables.
void install_number_class(Installer& in, AsClass* cls) {
  pending(in, cls,
          {{"toString", kMethod}, {"toLocaleString", kMethod}, {"toFixed", kMethod}, {"toExponential", kMethod},
           {"toPrecision", kMethod}});
  in.method(cls, "valueOf", &native_return_this);
}

}  // namespace

// The order of the steps is part of the contract: class pointers, trait copies and global slots
// made in one step are used by the next ones. The caller resets the runtime beforehand, as nothing
// is cleared here.
void install_builtins() {
  Installer in;
  object::BuiltinClassTable& b = object::builtin_classes();

  // 1, 2: the fixed namespaces and the common atoms.
  object::empty_string();
  // Namespace ids are handed out by interning, while NS_PUBLIC and NS_AS3 are compile-time
  // constants. These two must therefore be interned before any other namespace; the check below
  // stops the process if the ids disagree.
  const NamespaceId p = object::intern_namespace(NamespaceKind::kPublic, object::empty_string());
  const NamespaceId as3 = object::intern_namespace(NamespaceKind::kPublic, object::intern_str(object::kAs3NamespaceUri));
  if (p != NS_PUBLIC || as3 != NS_AS3) stop("assertion failed: p == NS_PUBLIC && as3 == NS_AS3");
  object::names();

  // 3, 4: the first four classes and the global object.
  b.object = first_class("Object", nullptr, BuiltinKind::kObject, false);
  b.class_class = first_class("Class", b.object, BuiltinKind::kClass, true);
  AsClass* global = first_class("global", nullptr, BuiltinKind::kNone, false);
  b.scope = first_class("Scope", nullptr, BuiltinKind::kNone, false);
  // Created from a class that is never published, so the name "global" is not bound for scripts.
  // It must exist before the first publish call.
  b.global_object = object::new_object(global, {}, ObjectKind::kGlobal);

  // 5-7: Object and Class; Class takes Object's members by copy.
  publish(b.object);
  publish(b.class_class);
  install_object_members(in, b.object);
  install_object(in);
  // Class was created while Object had no members, so it takes them only now, after install_object
  // has bound the real natives. The assignment replaces the whole table, which is why the
  // prototype getter is added afterwards.
  b.class_class->instance_traits = object::clone_trait_table(b.object->instance_traits);
  in.getter(b.class_class, "prototype", &native_null);

  // 8: Function.
  b.function = core_class(in, "Function", BuiltinKind::kFunction, false);
  pending(in, b.function, {{"call", kMethod}, {"apply", kMethod}});
  in.getter(b.function, "length", &native_int_zero);
  in.getter(b.function, "prototype", &native_null);
  pending(in, b.function, {{"toString", kMethod}});
  install_function(in);

  // 9: the global functions and constants.
  install_global_functions(in);
  // Rebinding a name overwrites its existing global slot, so functions bound here take over the
  // placeholder's slot instead of adding a second one.
  install_globals(in);

  // 10: the Error family.
  install_errors(in);

  // 11: Number, int, uint.
  b.number = core_class(in, "Number", BuiltinKind::kNumber, true);
  install_number_class(in, b.number);
  in.constant(b.number, "MAX_VALUE", number(std::numeric_limits<double>::max()));
  // denorm_min is the smallest positive double, about 4.9e-324; numeric_limits::min would give the
  // smallest normal one, about 2.2e-308.
  in.constant(b.number, "MIN_VALUE", number(std::numeric_limits<double>::denorm_min()));
  in.constant(b.number, "NaN", abi::kCanonicalNaN);
  in.constant(b.number, "NEGATIVE_INFINITY", number(-kInf));
  in.constant(b.number, "POSITIVE_INFINITY", number(kInf));
  b.int_class = core_class(in, "int", BuiltinKind::kInt, true);
  install_number_class(in, b.int_class);
  in.constant(b.int_class, "MAX_VALUE", abi::box_int(std::numeric_limits<std::int32_t>::max()));
  in.constant(b.int_class, "MIN_VALUE", abi::box_int(std::numeric_limits<std::int32_t>::min()));
  b.uint_class = core_class(in, "uint", BuiltinKind::kUint, true);
  install_number_class(in, b.uint_class);
  // 4294967295 is beyond the int32 maximum of 2147483647, so it is boxed as a number, while 0
  // below fits an int.
  in.constant(b.uint_class, "MAX_VALUE", number(4294967295.0));
  in.constant(b.uint_class, "MIN_VALUE", abi::box_int(0));
  install_number(in);

  // 12: Boolean, String, Array, Vector.
  b.boolean = core_class(in, "Boolean", BuiltinKind::kBoolean, true);
  pending(in, b.boolean, {{"toString", kMethod}, {"valueOf", kMethod}});
  install_boolean(in);

  b.string = core_class(in, "String", BuiltinKind::kString, true);
  pending(in, b.string,
          {{"length", kGetter},      {"toString", kMethod},    {"valueOf", kMethod},          {"charAt", kMethod},
           {"charCodeAt", kMethod},  {"concat", kMethod},      {"indexOf", kMethod},          {"lastIndexOf", kMethod},
           {"slice", kMethod},       {"substring", kMethod},   {"substr", kMethod},           {"split", kMethod},
           {"replace", kMethod},     {"toLowerCase", kMethod}, {"toUpperCase", kMethod},      {"toLocaleLowerCase", kMethod},
           {"toLocaleUpperCase", kMethod}, {"localeCompare", kMethod}, {"match", kMethod},     {"search", kMethod},
           {"fromCharCode", kStatic}});
  install_string(in);

  b.array = core_class(in, "Array", BuiltinKind::kArray, false);
  // Array supplies its own routines for construction, for being called as a function and for
  // allocating the element payload.
  b.array->native_constructor = &array_construct;
  b.array->call_hook = &call_array;
  b.array->payload_builder = &alloc_array;
  // The sort options are separate bits so that they can be combined: DESCENDING | NUMERIC is 2 |
  // 16 = 18.
  in.constant(b.array, "CASEINSENSITIVE", abi::box_int(1));
  in.constant(b.array, "DESCENDING", abi::box_int(2));
  in.constant(b.array, "UNIQUESORT", abi::box_int(4));
  in.constant(b.array, "RETURNINDEXEDARRAY", abi::box_int(8));
  in.constant(b.array, "NUMERIC", abi::box_int(16));
  pending(in, b.array, {{"length", kAccessor}});
  for (const char* m : {"push", "pop", "shift", "unshift", "insertAt", "removeAt", "splice", "slice", "concat", "join",
                        "toString", "toLocaleString", "reverse", "indexOf", "lastIndexOf", "every", "some", "forEach",
                        "map", "filter", "sort", "sortOn"}) {
    in.not_implemented(b.array, m, kMethod);
  }
  install_array(in);

  // Defined directly rather than through core_class because it lives in a package; it keeps the
  // sealed flag that define_class sets.
  b.vector = in.define_class("__AS3__.vec", "Vector", b.object);
  b.vector->builtin_kind = BuiltinKind::kVector;
  pending(in, b.vector, {{"length", kAccessor}, {"fixed", kAccessor}});
  for (const char* m : {"push", "pop", "shift", "unshift", "insertAt", "removeAt", "splice", "slice", "concat", "join",
                        "toString", "reverse", "indexOf", "lastIndexOf", "every", "some", "forEach", "map", "filter",
                        "sort"}) {
    in.not_implemented(b.vector, m, kMethod);
  }
  install_vector(in);

  // 13: the standard specialisations; later ones come from type applications.
  object::vector_specializer() = &specialize_vector;
  // The element classes are passed as pointers, so int, uint and Number must already be in the
  // table. The null argument selects the untyped element case.
  VectorClasses& v = vector_classes();
  v.of_int = specialize_vector(b.int_class);
  v.of_uint = specialize_vector(b.uint_class);
  v.of_number = specialize_vector(b.number);
  v.of_any = specialize_vector(nullptr);

  // 14: the Math.random generator.
  object::seed_math_random();

  // 15: Math, ByteArray, JSON.
  AsClass* math = core_class(in, "Math", BuiltinKind::kNone, true);
  in.constant(math, "E", number(2.718281828459045));
  in.constant(math, "LN10", number(2.302585092994046));
  in.constant(math, "LN2", number(0.6931471805599453));
  in.constant(math, "LOG10E", number(0.4342944819032518));
  in.constant(math, "LOG2E", number(1.4426950408889634));
  in.constant(math, "PI", number(3.141592653589793));
  in.constant(math, "SQRT1_2", number(0.7071067811865476));
  in.constant(math, "SQRT2", number(1.4142135623730951));
  for (const char* m : {"abs", "acos", "asin", "atan", "atan2", "ceil", "cos", "exp", "floor", "log", "round", "sin",
                        "sqrt", "tan", "pow", "max", "min", "random"}) {
    in.not_implemented(math, m, kStatic);
  }
  install_math(in);

  AsClass* byte_array = in.define_class("flash.utils", "ByteArray", b.object);
  byte_array->payload_builder = &alloc_byte_array;
  pending(in, byte_array,
          {{"length", kAccessor}, {"position", kAccessor}, {"bytesAvailable", kGetter}, {"endian", kAccessor},
           {"objectEncoding", kGetter}});
  // Adds only the setter half; define_accessor keeps the getter bound just above. Assignments are
  // accepted and have no effect unless install_byte_array binds another setter.
  in.setter(byte_array, "objectEncoding", &native_undefined);
  for (const char* m :
       {"clear", "readBoolean", "readByte", "readUnsignedByte", "readShort", "readUnsignedShort", "readInt",
        "readUnsignedInt", "readFloat", "readDouble", "readUTF", "readUTFBytes", "readMultiByte", "readBytes",
        "writeBoolean", "writeByte", "writeShort", "writeInt", "writeUnsignedInt", "writeFloat", "writeDouble",
        "writeUTF", "writeUTFBytes", "writeMultiByte", "writeBytes", "compress", "uncompress", "deflate", "inflate",
        "toString", "readObject", "writeObject"}) {
    in.not_implemented(byte_array, m, kMethod);
  }
  install_byte_array(in);

  // install_json looks this class up by name, so it has to be registered before that call.
  AsClass* json = core_class(in, "JSON", BuiltinKind::kNone, true);
  pending(in, json, {{"parse", kStatic}, {"stringify", kStatic}});
  install_json(in);

  object::property_hooks().stub_missing_class = &stub_missing_class;

  // 16: the flash.* classes.
  install_flash_classes();
}

// Replaced by the flash installer's definition when that is linked.
[[gnu::weak]] void install_flash_classes() {}

}  // namespace orv::builtins
