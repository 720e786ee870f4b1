#pragma once

// The event model: EventData (the native data of every event class), DispatcherData (that of
// every EventDispatcher, display objects included), listener registration and the dispatch over
// the display list with capture, target and bubble phases, broadcasts and subtree notification.
// Everything runs on the game thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "abi/value.h"
#include "runtime/flash/display_node.h"
#include "runtime/memory/gc_mark_stack.h"
#include "runtime/object/classes.h"
#include "runtime/object/host_data.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"

namespace orv::flash {

using abi::NativeResult;
using abi::Value;
using object::AsClass;
using object::AsObject;
using object::AsString;

inline constexpr std::uint8_t kPhaseCapturing = 1;
inline constexpr std::uint8_t kPhaseAtTarget = 2;
inline constexpr std::uint8_t kPhaseBubbling = 3;

struct EventData {
  static constexpr object::TypeIdentity kTypeIdentity{0x6f72762e666c6173ull, 0x682e4576656e7401ull};

  AsString* type = nullptr;  // interned; null reads as the empty string
  Value target = abi::kNull;
  Value current_target = abi::kNull;
  double local_x = 0;
  double local_y = 0;
  Value related_object = abi::kNull;
  std::int32_t delta = 0;
  std::uint32_t char_code = 0;
  std::uint32_t key_code = 0;
  std::uint32_t key_location = 0;
  std::uint8_t event_phase = kPhaseAtTarget;
  bool bubbles = false;
  bool cancelable = false;
  bool stop_propagation = false;
  bool stop_immediate = false;
  bool default_prevented = false;
  bool ctrl_key = false;
  bool alt_key = false;
  bool shift_key = false;
  bool button_down = false;

  void trace(memory::MarkStack& stack) const;
};

struct ListenerEntry {
  AsString* type = nullptr;  // interned
  Value listener = abi::kNull;  // a Function or a class object
  std::int32_t priority = 0;
  bool use_capture = false;
  bool counted = false;  // in the Player's listener_counts (added while the Player existed)
};

struct DispatcherData {
  static constexpr object::TypeIdentity kTypeIdentity{0x6f72762e666c6173ull, 0x682e446973700001ull};

  DispatcherData() = default;
  DispatcherData(const DispatcherData&) = delete;
  DispatcherData& operator=(const DispatcherData&) = delete;
  ~DispatcherData();

  // By priority, highest first; equal priorities in order of addition.
  std::vector<ListenerEntry> listeners;
  std::unique_ptr<DisplayNode> node;  // display objects only
  object::HostData extra;             // further native data of particular dispatchers (owned)

  bool has_listener(const AsString* type) const;
  void trace(memory::MarkStack& stack) const;
};

// Native data of an object, or null (never throws).
EventData* event_data_of(Value v);
DispatcherData* dispatcher_data_of(Value v);
DispatcherData* dispatcher_data_of_object(const AsObject* o);

// Resolvers that throw: #1009 for a non-object, "Error #1034: Type Coercion failed: not an
// Event." / "... not an EventDispatcher." for an object without the data; null after a throw.
EventData* as_event(Value v);
DispatcherData* as_event_dispatcher(Value v);

// Allocator hooks of Event and EventDispatcher.
void alloc_event(object::ObjectKind* kind, object::ObjectPayload* payload, const AsClass* cls, std::uint64_t argc);
void alloc_event_dispatcher(object::ObjectKind* kind, object::ObjectPayload* payload, const AsClass* cls,
                            std::uint64_t argc);

// An event object of cls without running an ActionScript constructor: fresh EventData with the
// interned type and the bubbles flag.
std::pair<AsObject*, EventData*> new_event(AsClass* cls, std::string_view type, bool bubbles);
std::pair<AsObject*, EventData*> new_event(AsClass* cls, AsString* type, bool bubbles);

// Adds a listener (no duplicates; by priority); false when the object has no DispatcherData
// (the TypeError is then pending).
bool add_event_listener(AsObject* object, AsString* type, Value listener, bool use_capture, std::int32_t priority);
// Removes the first matching entry; keeps the Player's indexes up to date.
void remove_event_listener(AsObject* object, AsString* type, Value listener, bool use_capture);

enum class DispatchResult : std::uint8_t { kPrevented = 0, kDispatched = 1, kThrew = 2 };

// Dispatches the event (a clone once it has been dispatched before) to the target through the
// capture, target and bubble phases.
DispatchResult dispatch_event(AsObject* target, Value event);
// Runs one object's listeners of one phase; true when a listener threw.
bool dispatch_to_listeners(AsObject* object, Value event, EventData& data, bool capture);
// A fresh non-bubbling Event of the type to the root and every descendant that listens for it.
void dispatch_to_subtree(AsObject* root, AsString* type);
// A fresh non-bubbling Event to every registered object that listens for the type.
void broadcast_event(std::string_view type);
void broadcast_event(AsString* type);

// The part of the class's qualified name after the last "::".
std::string event_class_name(Value v);

}  // namespace orv::flash
