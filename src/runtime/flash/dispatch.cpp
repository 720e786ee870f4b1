/*
 * Delivers events to listeners, either one event along the parent chain or one event type to many
 * objects. A single event passes through the capture, target and bubble phases in dispatch_fresh,
 * which hands each object on the path to dispatch_to_listeners. Subtree and broadcast sends first
 * copy their objects into a scratch list, then give each listening object a fresh event of its
 * own. Listeners run game code that may change trees, listener lists and registries, so the code
 * works on copies and looks live state up again before each call. An error stops a single event,
 * while the mass sends report it and go on.
 */
#include <absl/container/inlined_vector.h>

#include <deque>
#include <string>

#include "platform/console.h"
#include "runtime/flash/display_list.h"
#include "runtime/flash/events.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/player.h"
#include "runtime/object/calls.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/namespaces.h"
#include "runtime/object/strings.h"
#include "runtime/startup/switches.h"

namespace orv::flash {

namespace {

// Leaves out the three per-frame types, which would flood the trace. Without a Player there are no
// atoms to compare with, so every type is traced.
bool traced_type(const AsString* type) {
  const Player* p = player_if_present();
  if (p == nullptr) return true;
  return type != p->atoms.enter_frame && type != p->atoms.exit_frame && type != p->atoms.frame_constructed;
}

void trace_listeners(const AsObject* object, const AsString* type, std::size_t count, bool capture) {
  std::string line = "[event] ";
  line += object::to_utf8(type);
  line += " on ";
  line += class_name_of(object);
  line += ": ";
  line += std::to_string(count);
  line += " listener(s)";
  if (capture) line += " (capture)";
  line += '\n';
  platform::write_stderr(line);
}

// Types are compared by address, so both sides must be the same interned string.
bool still_listening(const DispatcherData& d, const AsString* type, bool capture, Value listener) {
  for (const ListenerEntry& e : d.listeners) {
    if (e.type == type && e.use_capture == capture && e.listener == listener) return true;
  }
  return false;
}

// The dispatch of a fresh event, given its resolved data.
DispatchResult dispatch_fresh(AsObject* target, Value event, EventData& data) {
  // The target stays set after the dispatch, which is how dispatch_event recognises an event that
  // has already been sent.
  data.target = object::object_value(target);
  data.stop_propagation = false;
  data.stop_immediate = false;

  // Fixed before any listener runs: later changes to the tree do not move it.
  absl::InlinedVector<AsObject*, 16> path;
  if (display_node_of_object(target) != nullptr) {
    // The path runs from the parent up to the root and leaves the target out. For a target b
    // inside a inside the stage it is {a, stage}: capture visits stage then a, and bubbling visits
    // a then stage.
    for (AsObject* a = display_node_of(target).parent; a != nullptr; a = display_node_of(a).parent) {
      path.push_back(a);
    }
  }

  bool done = false;
  for (auto it = path.rbegin(); it != path.rend() && !done; ++it) {
    data.event_phase = kPhaseCapturing;
    if (dispatch_to_listeners(*it, event, data, true)) return DispatchResult::kThrew;
    // Read after the call, so stop_propagation alone does not keep the same object's remaining
    // listeners from running.
    done = data.stop_propagation;
  }
  if (!done) {
    data.event_phase = kPhaseAtTarget;
    // Passes false for capture, so the target's own capture listeners do not run in this phase.
    if (dispatch_to_listeners(target, event, data, false)) return DispatchResult::kThrew;
    done = data.stop_propagation;
  }
  // Only the way back up depends on bubbles; the capture phase above runs for non-bubbling events
  // too.
  if (!done && data.bubbles) {
    for (auto it = path.begin(); it != path.end() && !done; ++it) {
      data.event_phase = kPhaseBubbling;
      if (dispatch_to_listeners(*it, event, data, false)) return DispatchResult::kThrew;
      done = data.stop_propagation;
    }
  }
  data.current_target = abi::kNull;
  return data.default_prevented ? DispatchResult::kPrevented : DispatchResult::kDispatched;
}

// A fresh non-bubbling Event of the type to the object; a listener's error is reported.
void notify(AsObject* object, AsString* type) {
  const auto [event, data] = new_event(flash_classes().event, type, false);
  if (dispatch_fresh(object, object::object_value(event), *data) == DispatchResult::kThrew) {
    report_uncaught_error(object::to_utf8(type));
  }
}

// Object lists reused across frames, one per nesting level of broadcasts and notifications.
class ScratchList {
 public:
  ScratchList() {
    // A deque, because emplace_back leaves references to its existing elements valid; outer levels
    // still hold pointers to their lists while a nested one grows the pool.
    std::deque<std::vector<AsObject*>>& pool = lists();
    if (depth() == pool.size()) pool.emplace_back();
    // The depth picks the list: a broadcast uses list 0, and a subtree notification started by one
    // of its listeners uses list 1.
    list_ = &pool[depth()++];
    list_->clear();
  }
  // Clearing keeps the vector's capacity for the next use. Lists must be released in reverse order
  // of creation, as scoped locals are.
  ~ScratchList() {
    list_->clear();
    --depth();
  }
  // A copy would lower the depth twice and clear a list still in use.
  ScratchList(const ScratchList&) = delete;
  ScratchList& operator=(const ScratchList&) = delete;
  std::vector<AsObject*>& get() { return *list_; }

 private:
  static std::deque<std::vector<AsObject*>>& lists() {
    static auto* pool = new std::deque<std::vector<AsObject*>>();  // never destroyed
    return *pool;
  }
  static std::size_t& depth() {
    static std::size_t d = 0;
    return d;
  }
  std::vector<AsObject*>* list_;
};

}  // namespace

// Returns true only when a listener threw, and the listeners after it are then skipped. Those to
// call are fixed at the start: if A removes B and adds C, B is skipped by the later check and C
// waits for the next event.
bool dispatch_to_listeners(AsObject* object, Value event, EventData& data, bool capture) {
  const DispatcherData* d = dispatcher_data_of_object(object);
  if (d == nullptr) return false;
  const AsString* type = data.type;
  absl::InlinedVector<Value, 4> snapshot;
  for (const ListenerEntry& e : d->listeners) {
    if (e.type == type && e.use_capture == capture) snapshot.push_back(e.listener);
  }
  if (snapshot.empty()) return false;
  data.current_target = object::object_value(object);
  if (startup::switches::present(startup::Switch::TraceEvents) && traced_type(type)) {
    trace_listeners(object, type, snapshot.size(), capture);
  }
  for (const Value listener : snapshot) {
    // The list may have changed under an earlier listener.
    const DispatcherData* live = dispatcher_data_of_object(object);
    // Looked up for each listener, because the entries seen when the snapshot was taken may be
    // gone.
    if (live == nullptr || !still_listening(*live, type, capture, listener)) continue;
    const abi::NativeResult r = object::call_value(listener, abi::kNull, &event, 1);
    if ((r.threw & 1) != 0) return true;
    if (data.stop_immediate) break;
  }
  return false;
}

DispatchResult dispatch_event(AsObject* target, Value event) {
  EventData* data = as_event(event);
  if (data == nullptr) return DispatchResult::kThrew;
  if (!abi::is_null(data->target)) {
    // A dispatched event goes out as a clone; a game class's own clone is honoured.
    const abi::NativeResult r = object::call_property(event, object::intern_str("clone"), object::NamespaceSelector::of(object::NS_PUBLIC),
                                                      nullptr, 0, nullptr);
    if ((r.threw & 1) != 0) return DispatchResult::kThrew;
    // From here on the clone replaces the original, so the result reflects the clone's
    // default_prevented flag.
    data = as_event(r.value);
    if (data == nullptr) return DispatchResult::kThrew;
    event = r.value;
  }
  return dispatch_fresh(target, event, *data);
}

void dispatch_to_subtree(AsObject* root, AsString* type) {
  Player& p = player();
  // Interned first because the listener counts are keyed by string address. A count of zero saves
  // the walk over the subtree.
  type = object::intern_string(type);
  const auto c = p.listener_counts.find(type);
  if (c == p.listener_counts.end() || c->second == 0) return;
  ScratchList scratch;
  std::vector<AsObject*>& objects = scratch.get();
  collect_subtree(root, objects);
  // The list was complete before the first listener ran, so an object that a listener takes out of
  // the subtree is still notified if it listens.
  for (AsObject* o : objects) {
    const DispatcherData* d = dispatcher_data_of_object(o);
    if (d != nullptr && d->has_listener(type)) notify(o, type);
  }
}

void broadcast_event(AsString* type) {
  Player& p = player();
  type = object::intern_string(type);
  // Objects registered during the broadcast wait for the next one.
  ScratchList scratch;
  std::vector<AsObject*>& objects = scratch.get();
  // Copied because a listener may add to or remove from the registry, which would disturb a loop
  // running directly over it.
  objects.assign(p.broadcast_registry.begin(), p.broadcast_registry.end());
  for (AsObject* o : objects) {
    const DispatcherData* d = dispatcher_data_of_object(o);
    // Tested when the object's turn comes, so one that lost its listener earlier in this broadcast
    // is passed over.
    if (d != nullptr && d->has_listener(type)) notify(o, type);
  }
}

void broadcast_event(std::string_view type) { broadcast_event(object::intern_str(type)); }

}  // namespace orv::flash
