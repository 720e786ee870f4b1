#pragma once

// The Collector's roots. Subsystems that hold objects, strings or Values outside other objects
// register a root callback that marks them; lists that hold objects without keeping them alive
// register an after-mark callback that drops the unmarked ones.
//
// Marked directly at every collection: every class record (class object, scope, name, trait
// values, constructor environment), the site tables' cached values and method environments, the
// pending exception, the global object, and the current ABC image's string values, script
// globals and their scope nodes. Other subsystems' tables come in through root callbacks.

#include <functional>

#include "runtime/memory/gc_mark_stack.h"
#include "runtime/object/classes.h"
#include "runtime/object/traits.h"

namespace orv::memory {

using RootCallback = std::function<void(MarkStack&)>;
using AfterMarkCallback = std::function<void()>;

// Called at every collection in registration order, after the built-in roots.
void register_root_callback(RootCallback callback);
// Called after marking and before the sweep, in registration order. Inside one, a record is
// alive when is_marked says so.
void register_after_mark_callback(AfterMarkCallback callback);

// Whether a record survives the collection being run (or the last one), by its mark byte.
bool is_marked(const object::AsObject* o);
bool is_marked(const object::AsString* s);

// Marks every root onto the stack: the built-in ones, then the callbacks.
void mark_roots(MarkStack& stack);
void run_after_mark_callbacks();

void mark_class_roots(const object::AsClass& cls, MarkStack& stack);
void mark_trait_values(const object::TraitTable& table, MarkStack& stack);

// Forgets every registered callback (a fresh runtime state).
void reset_gc_callbacks();

}  // namespace orv::memory
