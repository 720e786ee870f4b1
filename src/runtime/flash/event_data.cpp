/*
 * Manages the native data behind event and dispatcher objects: creating it, finding it from a
 * script value and reporting its references to the collector. The lookups come in two strengths:
 * event_data_of and the dispatcher_data_of pair return null quietly, while as_event and
 * as_event_dispatcher also raise an error. Native code makes events through new_event, which fills
 * the data without a constructor call.
 */
#include <string>

#include "runtime/flash/display_list_errors.h"
#include "runtime/flash/events.h"
#include "runtime/memory/gc_mark_stack.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/strings.h"

namespace orv::flash {

using object::ObjectKind;

// Every collected reference held in the event must be marked here; a field left out could be freed
// while the event still points to it.
void EventData::trace(memory::MarkStack& stack) const {
  memory::mark_string(stack, type);
  memory::mark_value(stack, target);
  memory::mark_value(stack, current_target);
  memory::mark_value(stack, related_object);
}

// The extra data belongs to the dispatcher and ends with it.
DispatcherData::~DispatcherData() { object::destroy_host_data(extra); }

bool DispatcherData::has_listener(const AsString* type) const {
  for (const ListenerEntry& e : listeners) {
    // Compares pointers, not characters, so the type passed in must be interned, as the stored
    // ones are.
    if (e.type == type) return true;
  }
  return false;
}

void DispatcherData::trace(memory::MarkStack& stack) const {
  for (const ListenerEntry& e : listeners) {
    memory::mark_string(stack, e.type);
    memory::mark_value(stack, e.listener);
  }
  // Only dispatchers that are also display objects have a node; its references are kept alive
  // through this call.
  if (node != nullptr) node->trace(stack);
  if (extra.iface != nullptr && extra.iface->trace != nullptr) extra.iface->trace(extra.payload, stack);
}

EventData* event_data_of(Value v) {
  if (!abi::is_object(v)) return nullptr;
  AsObject* o = object::as_object(v);
  if (o->kind != ObjectKind::kHost) return nullptr;
  return o->payload.host.get_mut<EventData>();
}

DispatcherData* dispatcher_data_of_object(const AsObject* o) {
  if (o == nullptr || o->kind != ObjectKind::kHost) return nullptr;
  // The cast lets callers holding a const object reach the mutable data; the object itself is not
  // changed here.
  return const_cast<AsObject*>(o)->payload.host.get_mut<DispatcherData>();
}

DispatcherData* dispatcher_data_of(Value v) {
  if (!abi::is_object(v)) return nullptr;
  return dispatcher_data_of_object(object::as_object(v));
}

EventData* as_event(Value v) {
  // A value that is no object gets the null reference error, and an object of another kind gets
  // the error that names the expected type.
  if (!abi::is_object(v)) {
    throw_null_reference();
    return nullptr;
  }
  EventData* e = event_data_of(v);
  if (e == nullptr) throw_error_text(object::ErrorText::kNotAnEvent);
  return e;
}

DispatcherData* as_event_dispatcher(Value v) {
  if (!abi::is_object(v)) {
    throw_null_reference();
    return nullptr;
  }
  DispatcherData* d = dispatcher_data_of(v);
  if (d == nullptr) throw_error_text(object::ErrorText::kNotAnEventDispatcher);
  return d;
}

void alloc_event(ObjectKind* kind, object::ObjectPayload* payload, const AsClass*, std::uint64_t) {
  *kind = ObjectKind::kHost;
  payload->host = object::make_host_data<EventData>();
  // The type starts as a real string, so an event whose constructor has not run yet still has one.
  payload->host.get_mut<EventData>()->type = object::empty_string();
}

void alloc_event_dispatcher(ObjectKind* kind, object::ObjectPayload* payload, const AsClass*, std::uint64_t) {
  *kind = ObjectKind::kHost;
  payload->host = object::make_host_data<DispatcherData>();
}

std::pair<AsObject*, EventData*> new_event(AsClass* cls, AsString* type, bool bubbles) {
  ObjectKind kind = ObjectKind::kPlain;
  object::ObjectPayload payload;
  alloc_event(&kind, &payload, cls, 0);
  AsObject* o = object::new_object(cls, cls->instance_traits.slot_defaults, kind, payload);
  // Fetched again from the finished object, since the local payload was only the input to
  // new_object.
  EventData* e = o->payload.host.get_mut<EventData>();
  e->type = object::intern_string(type);
  e->bubbles = bubbles;
  return {o, e};
}

std::pair<AsObject*, EventData*> new_event(AsClass* cls, std::string_view type, bool bubbles) {
  return new_event(cls, object::intern_str(type), bubbles);
}

std::string event_class_name(Value v) {
  if (!abi::is_object(v)) return "Object";
  const AsObject* o = object::as_object(v);
  if (o->cls == nullptr) return "Object";
  const std::string& q = o->cls->qualified_name;
  const std::size_t at = q.rfind("::");
  // Drops the package: "flash.events::MouseEvent" gives "MouseEvent". The last "::" counts, and 2
  // is its length.
  return at == std::string::npos ? q : q.substr(at + 2);
}

}  // namespace orv::flash
