/*
 * Gives each test a freshly installed runtime and turns names into calls on it. reset_and_install
 * parks the old records where the leak checker can reach them, clears the shared state and
 * installs again, and detach_builtin_hooks removes the hooks that would affect tests of the bare
 * object model. The call helpers look up a class, member or global by name and return a
 * NativeResult, which gives_text and throws_error turn into an assertion. A thrown result leaves
 * its exception pending until one of those takes it.
 */
#include "runtime/builtins/harness.h"

#include "runtime/builtins/installer.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/memory/gc_roots.h"
#include "runtime/memory/gc_sweep.h"
#include "runtime/object/abc_runtime.h"
#include "runtime/object/calls.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/heap.h"
#include "runtime/object/object.h"
#include "runtime/object/props.h"
#include "runtime/object/strings.h"

namespace orv::builtins::testing {

using object::NamespaceSelector;
using object::NS_PUBLIC;

namespace {

// What a reset drops stays reachable here, so that a test that installs twice leaks nothing.
struct Dropped {
  // Plain pointers are enough, since the records are not used again and just have to stay
  // reachable.
  std::vector<object::AsObject*> objects;
  std::vector<object::AsString*> strings;
  std::vector<AsClass*> classes;
};

// After every test of the binary, whichever fixture it used: the object model's own tests run
// without the builtins' hooks.
struct DetachHooksAfterEachTest : ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { detach_builtin_hooks(); }
};
// The initialiser runs the lambda during static initialisation, so no test has to ask for the
// listener. Append takes ownership of it.
const bool kListenerAdded = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new DetachHooksAfterEachTest());
  return true;
}();

}  // namespace

void keep_dropped_records() {
  static auto* dropped = new Dropped();  // never destroyed
  // This has to come before the copies below, which would miss the objects an unfinished sweep
  // still holds.
  if (memory::sweep_pending()) memory::finish_sweep(true);  // survivors return to the lists
  object::Heap& h = object::heap();
  // Appended, not assigned, so that records from earlier resets stay reachable as well.
  dropped->objects.insert(dropped->objects.end(), h.objects.begin(), h.objects.end());
  dropped->strings.insert(dropped->strings.end(), h.strings.begin(), h.strings.end());
  const std::vector<AsClass*>& classes = object::class_list();
  dropped->classes.insert(dropped->classes.end(), classes.begin(), classes.end());
}

void reset_and_install() {
  object::take_exception();
  // Reads the heap's lists and the class list, so it must run before the collector and the classes
  // are reset.
  keep_dropped_records();
  memory::reset_collector_state();
  object::reset_classes();
  // This table stands apart from the class list, and throws_error reads it; left alone, it would
  // still point at classes of the previous install until the new one fills it.
  object::error_classes() = {};
  reset_builtins_state();
  install_builtins();
}

void detach_builtin_hooks() {
  // Just the hooks are unset. The installed classes stay usable, which tests that detach right
  // after installing rely on.
  object::vector_specializer() = nullptr;
  object::property_hooks().stub_missing_class = nullptr;
}

Value str(std::string_view utf8) { return object::string_value(object::new_string(utf8)); }
Value num(double d) { return abi::box_number(d); }
Value int_value(std::int32_t i) { return abi::box_int(i); }

AsClass* class_named(std::string_view qualified_name) {
  AsClass* c = object::find_class(qualified_name);
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that gives a result.
  EXPECT_NE(c, nullptr) << "no class " << qualified_name;
  return c;
}

Value class_object(std::string_view qualified_name) {
  AsClass* c = class_named(qualified_name);
  // class_named has already recorded the failure, so undefined lets the caller go on without
  // touching a null class.
  return c != nullptr && c->class_object != nullptr ? object::object_value(c->class_object) : abi::kUndefined;
}

NativeResult call(Value receiver, std::string_view member, const std::vector<Value>& args) {
  return object::call_property(receiver, object::intern_str(member), NamespaceSelector::of(NS_PUBLIC), args.data(),
                               args.size(), nullptr);
}

NativeResult call_static(std::string_view class_name, std::string_view member, const std::vector<Value>& args) {
  return call(class_object(class_name), member, args);
}

NativeResult call_global(std::string_view name, const std::vector<Value>& args) {
  const object::AsObject* global = object::builtin_classes().global_object;
  const auto& traits = global->cls->instance_traits.traits;
  const auto it = traits.find(object::intern_str(name));
  // Takes the first entry whatever its namespace, so getTimer, which is bound under flash.utils,
  // is found by its bare name. If a name is bound under several namespaces, the first one is
  // called.
  if (it == traits.end() || it->second.empty() || !it->second.front().second.is_slot()) {
    ADD_FAILURE() << "no global " << name;
    return {0, abi::kUndefined};
  }
  const Value f = global->slots[it->second.front().second.slot_index];
  return object::call_value(f, abi::kUndefined, args.data(), args.size());
}

NativeResult call_class(std::string_view class_name, const std::vector<Value>& args) {
  return object::call_value(class_object(class_name), abi::kUndefined, args.data(), args.size());
}

NativeResult construct(std::string_view class_name, const std::vector<Value>& args) {
  AsClass* c = class_named(class_name);
  if (c == nullptr) return {0, abi::kUndefined};
  return object::construct_class(c, args.data(), args.size());
}

NativeResult get(Value receiver, std::string_view name) {
  const object::Result<Value> r =
      object::get_property(receiver, object::intern_str(name), NamespaceSelector::of(NS_PUBLIC), nullptr);
  // The exception is left pending, for throws_error or gives_text to take.
  if (!r) return {1, abi::kUndefined};
  return {0, *r};
}

std::string text(Value v) {
  const object::Result<object::AsString*> s = object::to_string(v);
  if (!s) {
    object::take_exception();
    return "<threw>";
  }
  return object::to_utf8(*s);
}

::testing::AssertionResult gives_text(const NativeResult& r, std::string_view expected) {
  if ((r.threw & 1) != 0) {
    const Value e = object::take_exception();
    return ::testing::AssertionFailure() << "threw " << object::describe_thrown(e);
  }
  const std::string t = text(r.value);
  if (t != expected) return ::testing::AssertionFailure() << "gave \"" << t << "\", expected \"" << expected << "\"";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult throws_error(const NativeResult& r, ErrorKind kind, std::string_view message) {
  if ((r.threw & 1) == 0) return ::testing::AssertionFailure() << "did not throw; gave \"" << text(r.value) << "\"";
  const Value e = object::take_exception();
  // The numeric value of ErrorKind is the index into error_classes().
  AsClass* want = object::error_classes()[static_cast<std::size_t>(kind)];
  // value_is_type alone would accept a subclass; comparing cls as well demands exactly the class
  // of this kind.
  if (!object::value_is_type(e, want) ||
      (abi::is_object(e) && object::as_object(e)->cls != want)) {
    return ::testing::AssertionFailure() << "threw " << object::describe_thrown(e) << ", not a "
                                         << (want != nullptr ? want->qualified_name : "?");
  }
  const std::string m = text(object::get_dynamic_property(e, "message"));
  if (m != message) return ::testing::AssertionFailure() << "message \"" << m << "\", expected \"" << message << "\"";
  return ::testing::AssertionSuccess();
}

}  // namespace orv::builtins::testing
