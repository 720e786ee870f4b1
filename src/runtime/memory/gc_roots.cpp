/*
 * Marks the starting set of a collection and keeps the callbacks through which other subsystems
 * take part. mark_roots pushes what classes, site tables, the pending exception, the global object
 * and the current ABC runtime refer to, then runs the root callbacks; a later drain traces what
 * was pushed. The after-mark callbacks rely on is_marked, which compares with the heap's current
 * colour, so they need a finished drain.
 */
#include "runtime/memory/gc_roots.h"

#include <utility>
#include <vector>

#include "runtime/memory/global_alloc.h"
#include "runtime/object/abc_runtime.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/heap.h"
#include "runtime/object/script_thread.h"
#include "runtime/object/site_cache.h"

namespace orv::memory {
namespace {

// Both lists keep registration order and last until reset_gc_callbacks empties them.
struct Callbacks {
  std::vector<RootCallback> roots;
  std::vector<AfterMarkCallback> after_mark;
};

Callbacks& callbacks() {
  // Immortal, like the other process-wide tables.
  static Callbacks* const instance = [] {
    const RegionScopePause pause;
    return new Callbacks();
  }();
  return *instance;
}

void mark_method_env(const object::MethodRef& m, MarkStack& stack) {
  // The environment is looked at only when the reference names a method.
  if (m.kind != object::MethodKind::kNone) mark_object_ref(stack, m.env);
}

}  // namespace

void register_root_callback(RootCallback callback) {
  ORV_ASSERT_SCRIPT_THREAD();
  const RegionScopePause pause;
  callbacks().roots.push_back(std::move(callback));
}

void register_after_mark_callback(AfterMarkCallback callback) {
  ORV_ASSERT_SCRIPT_THREAD();
  const RegionScopePause pause;
  callbacks().after_mark.push_back(std::move(callback));
}

void reset_gc_callbacks() {
  callbacks().roots.clear();
  callbacks().after_mark.clear();
}

// Between the colour flip and the end of the drain, a live object can still read as unmarked.
bool is_marked(const object::AsObject* o) { return mark_matches(load_mark(o->mark), object::heap().colour); }
bool is_marked(const object::AsString* s) {
  // Interned strings count as marked whatever their byte says, the same rule the string sweep
  // uses.
  return s->interned != 0 || mark_matches(load_mark(s->mark), object::heap().colour);
}

void mark_trait_values(const object::TraitTable& table, MarkStack& stack) {
  for (const abi::Value v : table.slot_defaults) mark_value(stack, v);
  for (const auto& [name, entries] : table.traits) {
    for (const auto& [ns, trait] : entries) {
      // Only methods and accessors have environments marked here; an accessor has two, one for
      // each of its method references.
      switch (trait.kind) {
        case object::TraitKind::kMethod: mark_method_env(trait.method, stack); break;
        case object::TraitKind::kAccessor:
          mark_method_env(trait.method, stack);
          mark_method_env(trait.setter, stack);
          break;
        default: break;
      }
    }
  }
}

void mark_class_roots(const object::AsClass& cls, MarkStack& stack) {
  // Any of these references may be null, since the marking helpers ignore null.
  mark_object_ref(stack, cls.class_object);
  mark_object_ref(stack, cls.scope);
  mark_string(stack, cls.name);
  mark_trait_values(cls.instance_traits, stack);
  mark_trait_values(cls.static_traits, stack);
  mark_method_env(cls.constructor, stack);
}

void mark_roots(MarkStack& stack) {
  ORV_ASSERT_SCRIPT_THREAD();
  // Vector specialisations are in the class list too.
  for (const object::AsClass* cls : object::class_list()) mark_class_roots(*cls, stack);

  object::SiteTables& sites = object::site_tables();
  for (const object::FindCache& f : sites.find_caches) {
    mark_value(stack, f.value);
    mark_value(stack, f.result);  // translated code reads it without a call
  }
  for (const object::ClassTableRecord& r : sites.class_table) {
    mark_value(stack, r.class_object);
    mark_value(stack, r.lex_cell);
    // The environment is stored as a plain address; zero becomes a null pointer and is skipped.
    mark_object_ref(stack, reinterpret_cast<object::AsObject*>(r.scope_env));
  }
  // Cached traits and site records point at method environments, which translated code calls.
  object::for_each_cached_trait([&stack](const object::Trait& t) {
    mark_method_env(t.method, stack);
    mark_method_env(t.setter, stack);
  });

  const object::PendingException& pending = object::pending_exception();
  // The low bit of the flag says whether an exception is pending. Without it the value is not
  // treated as a root.
  if ((pending.flag & 1) != 0) mark_value(stack, pending.value);

  mark_object_ref(stack, object::builtin_classes().global_object);

  // With no current runtime, the image's strings, scripts and methods are simply left out.
  if (const object::AbcRuntime* rt = object::current_abc_runtime()) {
    for (const abi::Value v : rt->string_values) mark_value(stack, v);
    for (const object::ScriptRecord& script : rt->scripts) {
      mark_object_ref(stack, script.global);
      mark_object_ref(stack, script.scope);  // the chain the script's methods run in
    }
    for (const object::MethodRef& m : rt->methods) mark_method_env(m, stack);
  }

  // A copy: a callback may register another.
  const std::vector<RootCallback> roots = callbacks().roots;
  // A callback registered during this loop first runs at the next collection.
  for (const RootCallback& cb : roots) cb(stack);
}

void run_after_mark_callbacks() {
  // Copied for the same reason as the root callbacks: registering from inside a callback must not
  // disturb the loop.
  const std::vector<AfterMarkCallback> after = callbacks().after_mark;
  for (const AfterMarkCallback& cb : after) cb();
}

}  // namespace orv::memory
