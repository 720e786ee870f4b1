/*
 * Checks the state that install_builtins leaves: the traits of the classes and their namespaces,
 * flags and hooks, constants, the slot order of the global object, placeholders for missing
 * members and classes, and the seeding of Math.random. Many tests read the trait tables through
 * trait_of and code_of and compare code pointers, so a wrong binding shows without the member
 * being called. The seed and reset tests do without the fixture and call reset_and_install
 * themselves. Classes, registrations and the global object are shared state, so what a test
 * defines or rebinds lasts until the next reset.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/builtins/constant_natives.h"
#include "runtime/builtins/harness.h"
#include "runtime/builtins/installer.h"
#include "runtime/builtins/frame_clock.h"
#include "runtime/builtins/stub.h"
#include "runtime/builtins/vector_classes.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/object/byte_array_data.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/math_random.h"
#include "runtime/object/object.h"
#include "runtime/object/props.h"
#include "runtime/object/strings.h"
#include "runtime/object/unimplemented.h"

namespace orv::builtins::testing {
namespace {

using object::BuiltinKind;
using object::MethodKind;
using object::MethodRef;
using object::NamespaceSelector;
using object::NS_AS3;
using object::NS_PUBLIC;
using object::Trait;
using object::TraitKind;

using InstallerTest = BuiltinsTest;

// Looks under one namespace alone, so a member bound just under NS_AS3 is null for NS_PUBLIC.
const Trait* trait_of(const TraitTable& t, std::string_view name, NamespaceId ns) {
  return object::trait_table_lookup(t, object::intern_str(name), NamespaceSelector::of(ns));
}

// Null means either that there is no such trait or that this half of it has no code; use trait_of
// where the difference matters.
const void* code_of(const TraitTable& t, std::string_view name, NamespaceId ns, bool setter = false) {
  const Trait* tr = trait_of(t, name, ns);
  if (tr == nullptr) return nullptr;
  // An accessor keeps its getter in method and its setter in setter, so the method field serves
  // for methods and getters alike.
  return setter ? tr->setter.code : tr->method.code;
}

// A function pointer does not convert to const void* by itself, and the code fields are compared
// in that type.
template <typename Fn>
const void* addr(Fn fn) {
  return reinterpret_cast<const void*>(fn);
}

// Script may reach a member with or without the AS3 namespace, and both ways must end in the same
// code. Slots are the exception: they are bound as public alone.
TEST_F(InstallerTest, EveryMethodAndAccessorIsBoundUnderBothNamespaces) {
  std::size_t checked = 0;
  for (const AsClass* c : object::class_list()) {
    // The tables are taken by address, so that the slot check below can tell the static table from
    // the instance one.
    for (const TraitTable* table : {&c->instance_traits, &c->static_traits}) {
      for (const auto& [name, entries] : table->traits) {
        const std::string what = c->qualified_name + "." + object::to_utf8(name);
        const Trait* pub = object::trait_table_lookup(*table, name, NamespaceSelector::of(NS_PUBLIC));
        const Trait* as3 = object::trait_table_lookup(*table, name, NamespaceSelector::of(NS_AS3));
        if (pub == nullptr && as3 == nullptr) continue;  // a global bound in a package
        ASSERT_NE(pub, nullptr) << what;
        if (pub->is_slot()) {
          EXPECT_EQ(as3, nullptr) << "slot under AS3: " << what;
          // Static slots hold the constants of a class, so they must refuse writes. Instance
          // slots, such as those of the global object, are not held to this.
          if (table == &c->static_traits) {
            EXPECT_EQ(pub->read_only, 1) << what;
          }
          continue;
        }
        ASSERT_NE(as3, nullptr) << what;
        // A name that is a method under one namespace and an accessor under the other would behave
        // differently depending on how script writes it.
        EXPECT_EQ(pub->kind, as3->kind);
        EXPECT_TRUE(pub->method.same_method(as3->method) && pub->setter.same_method(as3->setter)) << what;
        ++checked;
      }
    }
  }
  // The loops assert nothing when the class list is empty, so this makes sure that a good number
  // of members was really compared.
  EXPECT_GT(checked, 200u);
}

// Samples members from many classes and checks kind, getter or method code, and setter code under
// both namespaces. Members with a constant result name their exact native; the others are marked
// `pending`.
TEST_F(InstallerTest, RegistrationTable) {
  struct Row {
    const char* cls;
    const char* member;
    bool is_static;
    TraitKind kind;
    const void* getter_or_method;  // `pending`: the placeholder until the family lands
    const void* setter;            // accessors only; null: none
  };
  const void* pending = addr(&native_not_implemented);
  const std::vector<Row> rows = {
      {"Object", "valueOf", false, TraitKind::kMethod, addr(&native_return_this), nullptr},
      {"Object", "isPrototypeOf", false, TraitKind::kMethod, addr(&native_false), nullptr},
      {"Object", "setPropertyIsEnumerable", false, TraitKind::kMethod, addr(&native_undefined), nullptr},
      {"Object", "hasOwnProperty", false, TraitKind::kMethod, pending, nullptr},
      {"Class", "prototype", false, TraitKind::kAccessor, addr(&native_null), nullptr},
      {"Class", "valueOf", false, TraitKind::kMethod, addr(&native_return_this), nullptr},
      {"Function", "length", false, TraitKind::kAccessor, addr(&native_int_zero), nullptr},
      {"Function", "prototype", false, TraitKind::kAccessor, addr(&native_null), nullptr},
      {"Number", "valueOf", false, TraitKind::kMethod, addr(&native_return_this), nullptr},
      {"uint", "toFixed", false, TraitKind::kMethod, pending, nullptr},
      {"String", "fromCharCode", true, TraitKind::kMethod, pending, nullptr},
      {"Array", "length", false, TraitKind::kAccessor, pending, pending},
      {"Array", "sortOn", false, TraitKind::kMethod, pending, nullptr},
      {"__AS3__.vec::Vector", "fixed", false, TraitKind::kAccessor, pending, pending},
      {"Math", "random", true, TraitKind::kMethod, pending, nullptr},
      {"flash.utils::ByteArray", "objectEncoding", false, TraitKind::kAccessor, pending, addr(&native_undefined)},
      {"flash.utils::ByteArray", "bytesAvailable", false, TraitKind::kAccessor, pending, nullptr},
      {"JSON", "stringify", true, TraitKind::kMethod, pending, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.cls) + "." + r.member);
    AsClass* c = class_named(r.cls);
    ASSERT_NE(c, nullptr);
    const TraitTable& t = r.is_static ? c->static_traits : c->instance_traits;
    for (const NamespaceId ns : {NS_PUBLIC, NS_AS3}) {
      const Trait* tr = trait_of(t, r.member, ns);
      ASSERT_NE(tr, nullptr);
      EXPECT_EQ(tr->kind, r.kind);
      // A row marked `pending` accepts any code that is not null, so it still holds once a real
      // native replaces the placeholder. Other rows need the very pointer given: the null setter
      // of bytesAvailable must stay null, which keeps that accessor read-only.
      auto same = [&](const void* got, const void* want) { return got == want || (want == pending && got != nullptr); };
      EXPECT_TRUE(same(tr->method.code, r.getter_or_method));
      EXPECT_TRUE(same(tr->setter.code, r.setter));
      // The name must be there because other code builds a string view from it, as the toString
      // comparison in InheritanceIsByCopyAtCreation does.
      if (tr->method.kind == MethodKind::kNative) {
        EXPECT_NE(tr->method.native_name, nullptr);
      }
    }
  }
}

// A new class gets a copy of its superclass's instance traits, with no link back. Members
// therefore have to be on the superclass before a subclass is defined, which makes the order of
// installation matter.
TEST_F(InstallerTest, InheritanceIsByCopyAtCreation) {
  const TraitTable& object = class_named("Object")->instance_traits;
  const TraitTable& cls = class_named("Class")->instance_traits;
  const TraitTable& function = class_named("Function")->instance_traits;
  for (const char* m : {"hasOwnProperty", "propertyIsEnumerable", "setPropertyIsEnumerable", "isPrototypeOf",
                        "toString", "toLocaleString", "valueOf", "constructor"}) {
    EXPECT_EQ(code_of(cls, m, NS_PUBLIC), code_of(object, m, NS_PUBLIC)) << m;
  }
  // Names that Class defines again replace the copied entries, and one name is new, so the tables
  // differ in size by one.
  EXPECT_EQ(cls.traits.size(), object.traits.size() + 1);
  EXPECT_EQ(code_of(function, "hasOwnProperty", NS_PUBLIC), code_of(object, "hasOwnProperty", NS_PUBLIC));
  const MethodRef& own = trait_of(function, "toString", NS_PUBLIC)->method;
  const MethodRef& objects = trait_of(object, "toString", NS_PUBLIC)->method;
  // Two placeholders share one code pointer, so a different native_name also counts as proof that
  // Function has a toString of its own.
  EXPECT_TRUE(own.code != objects.code || std::string_view(own.native_name) != objects.native_name);

  AsClass* error = class_named("Error");
  AsClass* type_error = class_named("TypeError");
  EXPECT_EQ(code_of(type_error->instance_traits, "toString", NS_AS3), code_of(error->instance_traits, "toString", NS_AS3));
  // Static traits are not copied: Error.length exists and TypeError.length does not.
  EXPECT_NE(trait_of(error->static_traits, "length", NS_PUBLIC), nullptr);
  EXPECT_EQ(trait_of(type_error->static_traits, "length", NS_PUBLIC), nullptr);
  // Added after TypeError was made, so it stays on Error alone.
  define_method(error->instance_traits, "later", &native_true);
  EXPECT_EQ(trait_of(type_error->instance_traits, "later", NS_PUBLIC), nullptr);
}

// Compares the flags and hooks that decide how a class is used: whether its instances take dynamic
// properties, which builtin kind it is, and which of the constructor, call and payload hooks are
// set.
TEST_F(InstallerTest, ClassFlagsAndHooks) {
  struct Row {
    const char* cls;
    bool sealed;
    BuiltinKind kind;
    int constructor, call, allocator;  // 1 set, 0 none, -1 set by the class's own family
  };
  const std::vector<Row> rows = {
      {"Object", false, BuiltinKind::kObject, 0, -1, 0},
      {"Class", true, BuiltinKind::kClass, 0, 0, 0},
      {"Function", false, BuiltinKind::kFunction, 0, 0, 0},
      {"Error", false, BuiltinKind::kNone, 1, 1, 0},
      {"flash.errors::EOFError", false, BuiltinKind::kNone, 0, 1, 0},
      {"SyntaxError", false, BuiltinKind::kNone, 0, 1, 0},
      {"Number", true, BuiltinKind::kNumber, 0, -1, 0},
      {"int", true, BuiltinKind::kInt, 0, -1, 0},
      {"uint", true, BuiltinKind::kUint, 0, -1, 0},
      {"Boolean", true, BuiltinKind::kBoolean, 0, -1, 0},
      {"String", true, BuiltinKind::kString, 0, -1, 0},
      {"Array", false, BuiltinKind::kArray, 1, 1, 1},
      {"__AS3__.vec::Vector", true, BuiltinKind::kVector, 0, 0, 0},
      {"Math", true, BuiltinKind::kNone, 0, 0, 0},
      {"flash.utils::ByteArray", true, BuiltinKind::kNone, 0, 0, 1},
      {"JSON", true, BuiltinKind::kNone, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.cls);
    AsClass* c = class_named(r.cls);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->sealed, r.sealed ? 1 : 0);
    EXPECT_EQ(c->builtin_kind, r.kind);
    // A negative want passes either way. Otherwise the hook must be set exactly when want is 1: a
    // hook that is set where want is 0 compares true with false and fails.
    auto check = [](bool set, int want) { return want < 0 || set == (want == 1); };
    EXPECT_TRUE(check(c->native_constructor != nullptr, r.constructor));
    EXPECT_TRUE(check(c->call_hook != nullptr, r.call));
    EXPECT_TRUE(check(c->payload_builder != nullptr, r.allocator));
    EXPECT_NE(c->class_object, nullptr);
  }
  const object::BuiltinClassTable& b = object::builtin_classes();
  EXPECT_EQ(b.scope->sealed, 0);
  // The classes behind the scope and the global object are reached through builtin_classes(); a
  // lookup by name must not find them.
  EXPECT_EQ(object::find_class("global"), nullptr);
  EXPECT_EQ(object::find_class("Scope"), nullptr);
  EXPECT_EQ(b.global_object->kind, abi::ObjectKind::kGlobal);
  // One index serves both error_classes() and kErrorClassNames, so their order has to agree. An
  // entry inserted in one alone would pair the kinds after it with the wrong class.
  for (std::size_t k = 0; k < object::kErrorKindCount; ++k) {
    ASSERT_NE(object::error_classes()[k], nullptr);
    EXPECT_EQ(object::to_utf8(object::error_classes()[k]->name), object::kErrorClassNames[k]);
  }
}

TEST_F(InstallerTest, ConstantsAreReadOnlyStaticSlots) {
  struct Row {
    const char* cls;
    const char* name;
    Value value;
  };
  // The boxing is part of the expectation: uint.MAX_VALUE is a double because 4294967295 does not
  // fit an int32, while uint.MIN_VALUE is an int. The smallest int is written as a subtraction
  // because 2147483648 is not an int literal.
  const std::vector<Row> rows = {
      {"Number", "MAX_VALUE", num(1.7976931348623157e308)},
      {"Number", "MIN_VALUE", num(5e-324)},
      {"Number", "NaN", abi::kCanonicalNaN},
      {"Number", "NEGATIVE_INFINITY", num(-INFINITY)},
      {"int", "MAX_VALUE", int_value(2147483647)},
      {"int", "MIN_VALUE", int_value(-2147483647 - 1)},
      {"uint", "MAX_VALUE", num(4294967295.0)},
      {"uint", "MIN_VALUE", int_value(0)},
      {"Array", "NUMERIC", int_value(16)},
      {"Array", "CASEINSENSITIVE", int_value(1)},
      {"Math", "PI", num(3.141592653589793)},
      {"Math", "SQRT2", num(1.4142135623730951)},
      {"Error", "length", int_value(1)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.cls) + "." + r.name);
    const NativeResult got = get(class_object(r.cls), r.name);
    ASSERT_EQ(got.threw, 0u);
    EXPECT_EQ(got.value, r.value);  // the same tag and bits
  }
  const object::Result<void> write = object::set_property(class_object("Math"), object::intern_str("PI"),
                                                          NamespaceSelector::of(NS_PUBLIC), num(3), nullptr, false);
  EXPECT_FALSE(write);
  // set_property reports failure through its Result and leaves the exception pending. throws_error
  // wants a NativeResult, so one with threw set is made by hand to check the exception and clear
  // it.
  EXPECT_TRUE(throws_error({1, abi::kUndefined}, ErrorKind::kReference, "Error #1074: Illegal write to read-only property"));
  // The refused write must not have changed the slot.
  EXPECT_EQ(get(class_object("Math"), "PI").value, num(3.141592653589793));
}

// A global gets the next free slot when its name is first bound, so moving a binding in the
// installer moves the slots after it. In this list trace has slot 3 and TypeError slot 22.
TEST_F(InstallerTest, GlobalSlotsFollowTheOrderOfFirstBinding) {
  const std::vector<std::string> order = {
      "Object", "Class", "Function", "trace", "parseInt", "parseFloat", "isNaN", "isFinite", "escape", "unescape",
      "encodeURIComponent", "encodeURI", "decodeURIComponent", "decodeURI", "isXMLName", "NaN", "Infinity",
      "undefined", "getTimer", "getQualifiedClassName", "getQualifiedSuperclassName", "Error", "TypeError"};
  const object::AsObject* global = object::builtin_classes().global_object;
  const TraitTable& t = global->cls->instance_traits;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const auto it = t.traits.find(object::intern_str(order[i]));
    ASSERT_NE(it, t.traits.end()) << order[i];
    ASSERT_TRUE(it->second.front().second.is_slot());
    EXPECT_EQ(it->second.front().second.slot_index, i) << order[i];
  }
  // The global object already exists when names are bound, so its own slots must grow together
  // with the defaults in its class.
  EXPECT_EQ(global->slot_count, t.slot_defaults.size());
  // Members of a package are bound under that package's namespace, so a public lookup of getTimer
  // finds nothing.
  const NamespaceId utils = package_namespace("flash.utils");
  EXPECT_NE(trait_of(t, "getTimer", utils), nullptr);
  EXPECT_EQ(trait_of(t, "getTimer", NS_PUBLIC), nullptr);
  EXPECT_NE(trait_of(t, "EOFError", package_namespace("flash.errors")), nullptr);

  // Binding an existing name overwrites its slot.
  const std::uint32_t slot = trait_of(t, "trace", NS_PUBLIC)->slot_index;
  bind_global(object::intern_str("trace"), NS_PUBLIC, int_value(5));
  // The new value lands in the old slot and the slot count stays equal to the number of defaults.
  EXPECT_EQ(global->slots[slot], int_value(5));
  EXPECT_EQ(global->slot_count, t.slot_defaults.size());
}

// Follows placeholders through their life: registered, called, listed and at last replaced. A call
// gives undefined and does not throw, and the first call of each member prints one line on stderr.
TEST_F(InstallerTest, NotImplementedMembersReportOnceAndAreListed) {
  Installer in;
  AsClass* pending = in.define_class("test", "Pending", class_named("Object"));
  in.not_implemented(pending, "run", MemberKind::kMethod);
  in.not_implemented(pending, "size", MemberKind::kAccessor);
  in.not_implemented(pending, "make", MemberKind::kStaticMethod);
  in.not_implemented_global("test", "helper");
  const Value p = construct("test::Pending").value;
  // Read after the construction, so that just the calls below are counted.
  const std::size_t before = object::unimplemented_count();
  ::testing::internal::CaptureStderr();
  // Five uses follow, but run is used twice, so four lines are printed and the count rises by
  // four. The lines come in the order of first use.
  EXPECT_TRUE(gives_text(call(p, "run", {int_value(1)}), "undefined"));
  EXPECT_TRUE(gives_text(call(p, "run"), "undefined"));
  EXPECT_TRUE(gives_text(call_static("test::Pending", "make"), "undefined"));
  EXPECT_TRUE(gives_text(get(p, "size"), "undefined"));
  EXPECT_TRUE(gives_text(call_global("helper"), "undefined"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[runtime] not implemented: Pending.run\n"
            "[runtime] not implemented: Pending.make\n"
            "[runtime] not implemented: Pending.size\n"
            "[runtime] not implemented: helper\n");
  EXPECT_EQ(object::unimplemented_count(), before + 4);

  using Texts = std::vector<std::string>;
  // The list keeps the order of registration: size stands before make, although make was used and
  // reported first.
  EXPECT_EQ(still_not_implemented(pending), (Texts{"Pending.run", "Pending.size", "Pending.make"}));
  auto listed = [](const Texts& v, const char* text) { return std::find(v.begin(), v.end(), text) != v.end(); };
  // A global is listed with its package, while the line printed for it has the bare name.
  EXPECT_TRUE(listed(still_not_implemented(), "test::helper"));
  EXPECT_TRUE(listed(still_not_implemented(), "Pending.run"));
  // Registering real code over a placeholder takes the member off the list.
  in.method(pending, "run", &native_true);
  in.static_method(pending, "make", &native_true);
  in.global_function("test", "helper", &native_true);
  EXPECT_FALSE(listed(still_not_implemented(), "test::helper"));
  // A getter replaced alone leaves the setter pending.
  in.getter(pending, "size", &native_int_zero);
  EXPECT_EQ(still_not_implemented(pending), Texts{"Pending.size"});
  in.setter(pending, "size", &native_undefined);
  EXPECT_TRUE(still_not_implemented(pending).empty());
  // Setting the setter must not have undone the getter registered before it.
  EXPECT_EQ(code_of(pending->instance_traits, "size", NS_AS3), addr(&native_int_zero));
  EXPECT_EQ(code_of(pending->instance_traits, "run", NS_AS3), addr(&native_true));
}

// Works on a table that belongs to no class. Defining an accessor over a method replaces the
// method, and a null half means that the half already there is kept, so a getter and a setter can
// be registered in separate calls.
TEST_F(InstallerTest, AccessorHalvesMergeAndReplaceOtherTraits) {
  TraitTable t;
  define_method(t, "x", &native_true);
  define_accessor(t, "x", &native_false, nullptr);
  define_accessor(t, "x", nullptr, &native_undefined);
  for (const NamespaceId ns : {NS_PUBLIC, NS_AS3}) {
    const Trait* tr = trait_of(t, "x", ns);
    ASSERT_TRUE(tr != nullptr && tr->is_accessor());
    EXPECT_EQ(tr->method.code, addr(&native_false));
    EXPECT_EQ(tr->setter.code, addr(&native_undefined));
  }
  // A new getter replaces the old one, while the setter from before stays.
  define_accessor(t, "x", &native_null, nullptr);
  EXPECT_EQ(trait_of(t, "x", NS_AS3)->setter.code, addr(&native_undefined));
  EXPECT_EQ(trait_of(t, "x", NS_AS3)->method.code, addr(&native_null));
}

// These natives ignore their arguments and, except for native_return_this, their receiver as well.
// All are called with the same receiver and one argument to show it.
TEST_F(InstallerTest, ConstantNatives) {
  struct Row {
    abi::NativeFn fn;
    const char* text;
    // The text cannot tell the int 0 from the double 0, as both print "0", so the exact Value is
    // compared where there is one.
    Value exact;  // kExceptionMarker: compare the text only
  };
  const Value receiver = str("me");
  const std::vector<Row> rows = {
      {&native_false, "false", abi::kFalse},           {&native_true, "true", abi::kTrue},
      {&native_undefined, "undefined", abi::kUndefined}, {&native_null, "null", abi::kNull},
      {&native_int_zero, "0", abi::kIntZero},          {&native_number_zero, "0", num(0)},
      {&native_number_one, "1", num(1)},               {&native_empty_string, "", abi::kExceptionMarker},
      {&native_empty_array, "", abi::kExceptionMarker}, {&native_return_this, "me", receiver},
  };
  const Value args[1] = {int_value(9)};
  for (const Row& r : rows) {
    const NativeResult got = r.fn(receiver, args, 1);
    EXPECT_TRUE(gives_text(got, r.text)) << r.text;
    if (r.exact != abi::kExceptionMarker) {
      EXPECT_EQ(got.value, r.exact) << r.text;
    }
  }
  // An empty String and an empty array both convert to "", so the kind and the length are checked
  // separately.
  const NativeResult empty = native_empty_array(receiver, args, 1);
  ASSERT_TRUE(abi::is_object(empty.value));
  EXPECT_EQ(object::as_object(empty.value)->kind, abi::ObjectKind::kArray);
  EXPECT_EQ(object::as_object(empty.value)->payload.array.length, 0u);
}

TEST_F(InstallerTest, ByteArraysGetAnEmptyBigEndianBuffer) {
  const NativeResult r = construct("flash.utils::ByteArray");
  ASSERT_EQ(r.threw, 0u);
  const object::AsObject* o = object::as_object(r.value);
  // The kind is checked before the payload is read as a byte array, and the data pointer before it
  // is followed.
  ASSERT_EQ(o->kind, abi::ObjectKind::kByteArray);
  ASSERT_NE(o->payload.byte_array.data, nullptr);
  EXPECT_TRUE(o->payload.byte_array.data->bytes.empty());
  EXPECT_EQ(o->payload.byte_array.data->position, 0u);
  EXPECT_EQ(o->payload.byte_array.data->little_endian, 0);
}

// Without the fixture: each of these installs once, as a boot does.
TEST(InstallerSeed, TheGeneratorIsSeededFromTheSwitch) {
  ::setenv("SWDM_SEED", "+7", 1);
  // The seed variable must be set before this call, because the install seeds the generator from
  // it.
  reset_and_install();
  detach_builtin_hooks();
  const NativeResult first = call_static("Math", "random");
  ASSERT_EQ(first.threw, 0u);
  // Math.random scales the generator's 53-bit output by 2^-53, which gives a Number from 0 up to
  // but not including 1; here it is about 0.6014. The same integer is expected in the "+7" row
  // below.
  EXPECT_EQ(first.value, num(5417195877942669.0 * 0x1p-53));
  // The call to Math.random used up one output, so this is the second in the same sequence.
  EXPECT_EQ(object::random_next_bits(), 5058873747197350ull);
  struct Row {
    const char* seed;
    std::uint64_t first;
  };
  // A seed must be a whole decimal number that fits 64 bits, and a leading plus is allowed. A
  // minus sign, an empty text, a trailing space and 2^64, the last row, all give the same output
  // as seed 0.
  const std::vector<Row> rows = {
      {"0", 8984989061629129ull},   {"1", 5367901961372595ull}, {"+7", 5417195877942669ull},
      {"-7", 8984989061629129ull},  {"", 8984989061629129ull},  {"7 ", 8984989061629129ull},
      {"18446744073709551616", 8984989061629129ull},
  };
  for (const Row& r : rows) {
    ::setenv("SWDM_SEED", r.seed, 1);
    // Seeding reads the variable again, so the rows need no new install.
    object::seed_math_random();
    EXPECT_EQ(object::random_next_bits(), r.first) << '"' << r.seed << '"';
  }
  ::setenv("SWDM_SEED", "0", 1);
  // Seeding restarts the sequence. Three outputs in a row pin down how the generator steps as well
  // as where it starts.
  object::seed_math_random();
  EXPECT_EQ(object::random_next_bits(), 8984989061629129ull);
  EXPECT_EQ(object::random_next_bits(), 3261624153048743ull);
  EXPECT_EQ(object::random_next_bits(), 4185575490537986ull);
  ::unsetenv("SWDM_SEED");
}

TEST(InstallerReset, ForgetsTheFrameClockAndTheReports) {
  reset_and_install();
  detach_builtin_hooks();
  // Sets the clock and makes one report, so that the reset has something to clear.
  set_frame_clock(5);
  object::note_not_implemented("x");
  // Called on its own, so that the checks see the emptied state before an install can add to it.
  reset_builtins_state();
  EXPECT_FALSE(frame_clock().set);
  EXPECT_EQ(object::unimplemented_count(), 0u);
  EXPECT_TRUE(not_implemented_registrations().empty());
  EXPECT_TRUE(vector_classes().by_element.empty());
}

// A lookup of a missing class in an accepted package creates an empty placeholder class instead of
// failing. The test covers which packages are accepted, which names are refused and how one
// placeholder serves several namespaces.
TEST_F(InstallerTest, MissingFlashClassesGetOnePlaceholderPerName) {
  EXPECT_TRUE(stub_package_qualifies("flash"));
  EXPECT_TRUE(stub_package_qualifies("flash.display"));
  EXPECT_TRUE(stub_package_qualifies("air."));
  EXPECT_TRUE(stub_package_qualifies("adobe.utils"));
  EXPECT_TRUE(stub_package_qualifies("com.rezavuzeverid.steam"));
  // The whole first part of the package name has to match, so a longer word that merely begins
  // with "flash" is refused, while "air." passes with nothing after its dot.
  EXPECT_FALSE(stub_package_qualifies("flashy"));
  EXPECT_FALSE(stub_package_qualifies("mx.core"));
  EXPECT_FALSE(stub_package_qualifies(""));

  const NamespaceId display = package_namespace("flash.display");
  const NamespaceId utils = package_namespace("flash.utils");
  const NamespaceId mx = package_namespace("mx.core");
  AsString* loader = object::intern_str("Loader");
  ::testing::internal::CaptureStderr();
  // A name that starts with a lower-case letter is refused even in an accepted package, and a
  // class name is refused in a package that is not accepted. Neither prints anything.
  EXPECT_FALSE(stub_missing_class(object::intern_str("loader"), NamespaceSelector::of(display)));
  EXPECT_FALSE(stub_missing_class(object::intern_str("UIComponent"), NamespaceSelector::of(mx)));
  const NamespaceId both[] = {mx, display};
  // Of the two namespaces given, mx.core does not qualify, so the placeholder is made in
  // flash.display although it comes second.
  EXPECT_TRUE(stub_missing_class(loader, NamespaceSelector::of_set(both)));
  // The name already has a placeholder, so it is bound under flash.utils as well. No second class
  // is made and nothing more is printed.
  EXPECT_TRUE(stub_missing_class(loader, NamespaceSelector::of(utils)));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[runtime] not implemented: class flash.display.Loader\n");

  AsClass* c = class_named("flash.display::Loader");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->sealed, 0);
  EXPECT_EQ(c->superclass, object::builtin_classes().object);
  // The class is registered under its first package alone; the second namespace reaches it through
  // the global binding checked below.
  EXPECT_EQ(object::find_class("flash.utils::Loader"), nullptr);
  for (const NamespaceId ns : {display, utils}) {
    const object::Lookup l = object::get_global_property(loader, NamespaceSelector::of(ns));
    ASSERT_EQ(l.state, object::LookupState::kFound);
    // Both bindings must lead to the same class, or type checks between the two names would fail.
    EXPECT_EQ(object::class_of_class_object(l.value), c);
  }
  // The scope search reaches the placeholder through the property hook.
  EXPECT_EQ(object::property_hooks().stub_missing_class, &stub_missing_class);
}

}  // namespace
}  // namespace orv::builtins::testing
