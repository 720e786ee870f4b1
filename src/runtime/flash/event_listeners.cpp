/*
 * Adds and removes event listeners while keeping two player-wide records in step: a count per
 * event type and the registry of display objects listening for broadcast events. The list on each
 * dispatcher is ordered by priority, highest first. Both entry points intern the type first, since
 * all later comparisons are by pointer.
 */
#include <algorithm>

#include "runtime/flash/events.h"
#include "runtime/flash/player.h"
#include "runtime/object/conv.h"

namespace orv::flash {

namespace {

bool has_broadcast_listener(const DispatcherData& d, const PlayerAtoms& atoms) {
  for (const ListenerEntry& e : d.listeners) {
    if (atoms.is_broadcast_type(e.type)) return true;
  }
  return false;
}

}  // namespace

bool add_event_listener(AsObject* object, AsString* type, Value listener, bool use_capture, std::int32_t priority) {
  DispatcherData* d = as_event_dispatcher(object::object_value(object));
  if (d == nullptr) return false;
  type = object::intern_string(type);
  for (const ListenerEntry& e : d->listeners) {
    // Priority is not part of the identity, so adding the same listener again succeeds but keeps
    // its old priority and place.
    if (e.type == type && e.use_capture == use_capture && object::strict_equals(e.listener, listener)) return true;
  }
  // Finds the first entry of lower priority, so equals keep the order they were added in. With
  // priorities 5, 0, 0, a new 3 goes second and a new 0 goes last.
  const auto at = std::find_if(d->listeners.begin(), d->listeners.end(),
                               [priority](const ListenerEntry& e) { return e.priority < priority; });
  Player* p = player_if_present();
  // The last field records whether a player was there to count this entry, so that removal takes
  // back only what was added.
  d->listeners.insert(at, ListenerEntry{type, listener, priority, use_capture, p != nullptr});
  if (p == nullptr) return true;
  ++p->listener_counts[type];
  if (p->atoms.is_broadcast_type(type) && d->node != nullptr) {
    std::vector<AsObject*>& reg = p->broadcast_registry;
    if (std::find(reg.begin(), reg.end(), object) == reg.end()) reg.push_back(object);
  }
  return true;
}

void remove_event_listener(AsObject* object, AsString* type, Value listener, bool use_capture) {
  DispatcherData* d = dispatcher_data_of_object(object);
  if (d == nullptr) return;
  type = object::intern_string(type);
  const auto at = std::find_if(d->listeners.begin(), d->listeners.end(), [&](const ListenerEntry& e) {
    return e.type == type && e.use_capture == use_capture && object::strict_equals(e.listener, listener);
  });
  if (at == d->listeners.end()) return;
  // Read before the erase, which invalidates the iterator.
  const bool counted = at->counted;
  d->listeners.erase(at);
  Player* p = player_if_present();
  if (p == nullptr) return;
  // One count per counted entry, so a type whose listeners are all gone reads zero again.
  if (const auto c = p->listener_counts.find(type); counted && c != p->listener_counts.end() && c->second > 0) {
    --c->second;
  }
  // Another listener, or the same one for the other phase, may still use this type.
  if (d->has_listener(type)) return;
  // The object stays registered while it listens for any other broadcast type.
  if (p->atoms.is_broadcast_type(type) && !has_broadcast_listener(*d, p->atoms)) {
    std::vector<AsObject*>& reg = p->broadcast_registry;
    if (const auto r = std::find(reg.begin(), reg.end(), object); r != reg.end()) reg.erase(r);
  }
}

}  // namespace orv::flash
