/*
 * Implements the script-visible constructors, properties and methods of events and event
 * dispatchers. All event classes share one EventData, so the small field helpers near the top
 * serve most accessors through member pointers. Values from script are converted first and stored
 * afterwards, because a conversion can throw; a failed step returns native_threw with the error
 * pending. The dispatcher natives only check and convert their arguments, then hand over to
 * add_event_listener, remove_event_listener and dispatch_event. Event types are interned on the
 * way in, which the listener lookup depends on.
 */
#include "runtime/flash/event_natives.h"

#include <cmath>
#include <string>

#include "runtime/flash/display_list_errors.h"
#include "runtime/flash/events.h"
#include "runtime/flash/geometry_node.h"
#include "runtime/flash/timeline.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/namespaces.h"
#include "runtime/object/number_conv.h"
#include "runtime/object/props.h"
#include "runtime/object/strings.h"

namespace orv::flash {

namespace {

using object::native_threw;
using object::native_value;
using object::Result;

Value arg(const Value* argv, std::uint64_t argc, std::uint64_t i) { return i < argc ? argv[i] : abi::kUndefined; }

NativeResult undefined_result() { return native_value(abi::kUndefined); }
NativeResult bool_result(bool b) { return native_value(abi::box_boolean(b)); }
NativeResult text_result(const std::string& s) { return native_value(object::string_value(object::new_string(s))); }

// Guards against an event without a type, so callers can convert the result to text without a null
// test.
AsString* type_of(const EventData& e) { return e.type != nullptr ? e.type : object::empty_string(); }

// ToBoolean of argument i, or the default when it is missing.
bool flag_arg(const Value* argv, std::uint64_t argc, std::uint64_t i, bool missing) {
  // Missing and undefined differ: where the default is true, leaving the argument out gives true,
  // but passing undefined converts to false.
  return i < argc ? object::to_boolean(argv[i]) : missing;
}

// Keeps a failed conversion apart from its result; when ok is false an exception is pending and
// type is null.
struct ConvertedType {
  bool ok;
  AsString* type;
};
// Interning makes equal texts the same pointer, which has_listener and the listener list rely on.
ConvertedType interned_text(Value v) {
  const Result<AsString*> s = object::to_string(v);
  if (!s) return {false, nullptr};
  return {true, object::intern_string(*s)};
}

const char* bool_text(bool b) { return b ? "true" : "false"; }

// Reads the stored double as a Value would: bits inside the tag range read as NaN.
double stored_number(double d) { return abi::as_double(abi::box_number(d)); }

// Converts through int32 and keeps the bits as unsigned, so assigning -1 stores 4294967295, which
// is also what get_uint_field returns. Without an argument the field becomes 0. The write comes
// after the conversion, so a conversion that throws leaves the old value.
NativeResult set_int_field(Value receiver, const Value* argv, std::uint64_t argc, std::uint32_t EventData::*field) {
  EventData* e = as_event(receiver);
  if (e == nullptr) return native_threw();
  std::int32_t v = 0;
  if (argc >= 1) {
    const Result<std::int32_t> n = object::to_int32(argv[0]);
    if (!n) return native_threw();
    v = *n;
  }
  e->*field = static_cast<std::uint32_t>(v);
  return undefined_result();
}

NativeResult get_uint_field(Value receiver, std::uint32_t EventData::*field) {
  const EventData* e = as_event(receiver);
  if (e == nullptr) return native_threw();
  // Boxed as unsigned so that values of 2147483648 and above do not come back negative.
  return native_value(abi::box_uint(e->*field));
}

NativeResult get_flag(Value receiver, bool EventData::*field) {
  const EventData* e = as_event(receiver);
  if (e == nullptr) return native_threw();
  return bool_result(e->*field);
}

NativeResult set_flag(Value receiver, const Value* argv, std::uint64_t argc, bool EventData::*field) {
  EventData* e = as_event(receiver);
  if (e == nullptr) return native_threw();
  // ToBoolean has no failure to check for, unlike the numeric setters, and a missing argument
  // stores false.
  e->*field = flag_arg(argv, argc, 0, false);
  return undefined_result();
}

// A missing argument stores 0 here, whereas the mouse event constructor uses NaN for a coordinate
// that was not given. As in set_int_field, a failed conversion leaves the field alone.
NativeResult set_local(Value receiver, const Value* argv, std::uint64_t argc, double EventData::*field) {
  EventData* e = as_event(receiver);
  if (e == nullptr) return native_threw();
  double v = 0;
  if (argc >= 1) {
    const Result<double> n = object::to_number(argv[0]);
    if (!n) return native_threw();
    v = *n;
  }
  e->*field = v;
  return undefined_result();
}

NativeResult stage_coordinate(Value receiver, bool want_y) {
  const EventData* e = as_event(receiver);
  if (e == nullptr) return native_threw();
  const double x = stored_number(e->local_x);
  const double y = stored_number(e->local_y);
  // Without a display object as target there is no space to convert from, so the local coordinate
  // is returned unchanged.
  if (display_node_of_value(e->target) == nullptr) return native_value(abi::box_number(want_y ? y : x));
  const DisplayMatrix m = concatenated_matrix(object::as_object(e->target));
  // Applies the target's full matrix to the local point. With a = d = 2, b = c = 0, tx = 5 and ty
  // = 7, local (10, 20) becomes (25, 47). Both local coordinates are needed for either result, and
  // a NaN in one of them makes the result NaN.
  return native_value(abi::box_number(want_y ? m.b * x + m.d * y + m.ty : m.a * x + m.c * y + m.tx));
}

}  // namespace

// --- constructors

NativeResult event_constructor(Value receiver, const Value* argv, std::uint64_t argc) {
  EventData* e = as_event(receiver);
  if (e == nullptr) return native_threw();
  // The type is the only argument whose conversion can fail, so it goes first and a failure leaves
  // the event as it was allocated.
  const ConvertedType t = interned_text(arg(argv, argc, 0));
  if (!t.ok) return native_threw();
  e->type = t.type;
  e->bubbles = flag_arg(argv, argc, 1, false);
  e->cancelable = flag_arg(argv, argc, 2, false);
  return undefined_result();
}

// Everything that can throw, namely the type, the two coordinates and the delta, is converted into
// locals before the first field is written. A failing argument therefore cannot leave a
// half-filled event. Keep this order when adding an argument that needs conversion.
NativeResult mouse_event_constructor(Value receiver, const Value* argv, std::uint64_t argc) {
  EventData* e = as_event(receiver);
  if (e == nullptr) return native_threw();
  const ConvertedType t = interned_text(arg(argv, argc, 0));
  if (!t.ok) return native_threw();
  // NaN marks a coordinate that was not given, which keeps it distinct from a real 0.
  double local[2] = {std::nan(""), std::nan("")};
  for (std::uint64_t i = 0; i < 2; ++i) {
    // The coordinates are arguments 3 and 4, and either may be absent: with four arguments x is
    // read and y stays NaN.
    if (3 + i >= argc) break;
    const Result<double> n = object::to_number(argv[3 + i]);
    if (!n) return native_threw();
    local[i] = *n;
  }
  std::int32_t delta = 0;
  // The delta is argument 10, the last one, but it is converted ahead of the flags because it can
  // throw and they cannot.
  if (argc > 10) {
    const Result<std::int32_t> n = object::to_int32(argv[10]);
    if (!n) return native_threw();
    delta = *n;
  }
  e->type = t.type;
  // Mouse events bubble unless told otherwise, while event_constructor defaults to false.
  e->bubbles = flag_arg(argv, argc, 1, true);
  e->cancelable = flag_arg(argv, argc, 2, false);
  e->local_x = local[0];
  e->local_y = local[1];
  // Absent means null here, so the arg helper, which would give undefined, is not used.
  e->related_object = argc > 5 ? argv[5] : abi::kNull;
  e->ctrl_key = flag_arg(argv, argc, 6, false);
  e->alt_key = flag_arg(argv, argc, 7, false);
  e->shift_key = flag_arg(argv, argc, 8, false);
  e->button_down = flag_arg(argv, argc, 9, false);
  e->delta = delta;
  return undefined_result();
}

NativeResult keyboard_event_constructor(Value receiver, const Value* argv, std::uint64_t argc) {
  EventData* e = as_event(receiver);
  if (e == nullptr) return native_threw();
  const ConvertedType t = interned_text(arg(argv, argc, 0));
  if (!t.ok) return native_threw();
  // Arguments 3 to 5 are the character code, key code and key location, each 0 when absent. They
  // are collected first so that a failure in the third does not leave the first two stored.
  std::int32_t codes[3] = {0, 0, 0};
  for (std::uint64_t i = 0; i < 3; ++i) {
    if (3 + i >= argc) break;
    const Result<std::int32_t> n = object::to_int32(argv[3 + i]);
    if (!n) return native_threw();
    codes[i] = *n;
  }
  e->type = t.type;
  e->bubbles = flag_arg(argv, argc, 1, true);
  e->cancelable = flag_arg(argv, argc, 2, false);
  // The cast keeps the 32 bits as they are, matching what set_int_field does for later
  // assignments.
  e->char_code = static_cast<std::uint32_t>(codes[0]);
  e->key_code = static_cast<std::uint32_t>(codes[1]);
  e->key_location = static_cast<std::uint32_t>(codes[2]);
  e->ctrl_key = flag_arg(argv, argc, 6, false);
  e->alt_key = flag_arg(argv, argc, 7, false);
  e->shift_key = flag_arg(argv, argc, 8, false);
  return undefined_result();
}

// --- Event

NativeResult event_get_type(Value receiver, const Value*, std::uint64_t) {
  const EventData* e = as_event(receiver);
  if (e == nullptr) return native_threw();
  return native_value(object::string_value(type_of(*e)));
}

NativeResult event_get_bubbles(Value receiver, const Value*, std::uint64_t) {
  return get_flag(receiver, &EventData::bubbles);
}

NativeResult event_get_cancelable(Value receiver, const Value*, std::uint64_t) {
  return get_flag(receiver, &EventData::cancelable);
}

NativeResult event_get_target(Value receiver, const Value*, std::uint64_t) {
  const EventData* e = as_event(receiver);
  if (e == nullptr) return native_threw();
  return native_value(e->target);
}

NativeResult event_get_current_target(Value receiver, const Value*, std::uint64_t) {
  const EventData* e = as_event(receiver);
  if (e == nullptr) return native_threw();
  return native_value(e->current_target);
}

NativeResult event_get_event_phase(Value receiver, const Value*, std::uint64_t) {
  const EventData* e = as_event(receiver);
  if (e == nullptr) return native_threw();
  return native_value(abi::box_int(e->event_phase));
}

NativeResult event_stop_propagation(Value receiver, const Value*, std::uint64_t) {
  EventData* e = as_event(receiver);
  if (e == nullptr) return native_threw();
  // This only marks the event; no listener is removed or skipped at this point.
  e->stop_propagation = true;
  return undefined_result();
}

NativeResult event_stop_immediate_propagation(Value receiver, const Value*, std::uint64_t) {
  EventData* e = as_event(receiver);
  if (e == nullptr) return native_threw();
  // Stopping immediately includes the ordinary stop, so both flags are set and code that tests
  // only stop_propagation sees it too.
  e->stop_propagation = true;
  e->stop_immediate = true;
  return undefined_result();
}

NativeResult event_prevent_default(Value receiver, const Value*, std::uint64_t) {
  EventData* e = as_event(receiver);
  if (e == nullptr) return native_threw();
  // The call is silently ignored for an event that is not cancelable, so isDefaultPrevented keeps
  // answering false for it.
  if (e->cancelable) e->default_prevented = true;
  return undefined_result();
}

NativeResult event_is_default_prevented(Value receiver, const Value*, std::uint64_t) {
  return get_flag(receiver, &EventData::default_prevented);
}

NativeResult event_clone(Value receiver, const Value*, std::uint64_t) {
  const EventData* e = as_event(receiver);
  if (e == nullptr) return native_threw();
  AsClass* cls = object::as_object(receiver)->cls;
  // The copy has the receiver's own class, but no script constructor runs and its slots start from
  // the class defaults.
  const auto [copy, c] = new_event(cls, type_of(*e), e->bubbles);
  // Only the descriptive fields are carried over. Target, current target, phase, the two stop
  // flags and default_prevented keep their fresh values, so the copy does not look as if it had
  // already been dispatched. A new descriptive field in EventData must be added to this list, or
  // clones will lose it.
  c->cancelable = e->cancelable;
  c->local_x = e->local_x;
  c->local_y = e->local_y;
  c->related_object = e->related_object;
  c->delta = e->delta;
  c->char_code = e->char_code;
  c->key_code = e->key_code;
  c->key_location = e->key_location;
  c->ctrl_key = e->ctrl_key;
  c->alt_key = e->alt_key;
  c->shift_key = e->shift_key;
  c->button_down = e->button_down;
  return native_value(object::object_value(copy));
}

NativeResult event_to_string(Value receiver, const Value*, std::uint64_t) {
  const EventData* e = as_event(receiver);
  if (e == nullptr) return native_threw();
  // Uses the actual class name without its package, giving for example [Event type="click"
  // bubbles=true cancelable=false eventPhase=2].
  std::string s = "[" + event_class_name(receiver) + " type=\"" + object::to_utf8(type_of(*e)) + "\" bubbles=" +
                  bool_text(e->bubbles) + " cancelable=" + bool_text(e->cancelable) +
                  " eventPhase=" + std::to_string(e->event_phase) + "]";
  return text_result(s);
}

// The first argument is the class name to print and each further one names a property to look up.
// For a click event, the arguments "Foo" and "type" give [Foo type="click"].
NativeResult event_format_to_string(Value receiver, const Value* argv, std::uint64_t argc) {
  if (as_event(receiver) == nullptr) return native_threw();
  const Result<AsString*> class_name = object::to_string(arg(argv, argc, 0));
  if (!class_name) return native_threw();
  std::string s = "[" + object::to_utf8(*class_name);
  for (std::uint64_t i = 1; i < argc; ++i) {
    const ConvertedType name = interned_text(argv[i]);
    if (!name.ok) return native_threw();
    // Reads from the receiver as script would, so public properties added by a subclass can be
    // listed too. A getter may run here, and the first one that throws abandons the whole text.
    const Result<Value> v =
        object::get_property(receiver, name.type, object::NamespaceSelector::of(object::NS_PUBLIC), nullptr);
    if (!v) return native_threw();
    s += ' ';
    s += object::to_utf8(name.type);
    s += '=';
    // Only strings get quotes, which tells the text "1" from the number 1 in the output. Quotes
    // inside the string are not escaped.
    if (abi::is_string(*v)) {
      s += '"' + object::to_utf8(object::as_string(*v)) + '"';
    } else {
      const Result<AsString*> text = object::to_string(*v);
      if (!text) return native_threw();
      s += object::to_utf8(*text);
    }
  }
  s += ']';
  return text_result(s);
}

// --- MouseEvent

NativeResult mouse_event_get_local_x(Value receiver, const Value*, std::uint64_t) {
  const EventData* e = as_event(receiver);
  if (e == nullptr) return native_threw();
  return native_value(abi::box_number(e->local_x));
}

NativeResult mouse_event_set_local_x(Value receiver, const Value* argv, std::uint64_t argc) {
  return set_local(receiver, argv, argc, &EventData::local_x);
}

NativeResult mouse_event_get_local_y(Value receiver, const Value*, std::uint64_t) {
  const EventData* e = as_event(receiver);
  if (e == nullptr) return native_threw();
  return native_value(abi::box_number(e->local_y));
}

NativeResult mouse_event_set_local_y(Value receiver, const Value* argv, std::uint64_t argc) {
  return set_local(receiver, argv, argc, &EventData::local_y);
}

// Worked out on every read from the target's current matrix, so the answer changes if the target
// is moved after the event was made.
NativeResult mouse_event_get_stage_x(Value receiver, const Value*, std::uint64_t) {
  return stage_coordinate(receiver, false);
}

NativeResult mouse_event_get_stage_y(Value receiver, const Value*, std::uint64_t) {
  return stage_coordinate(receiver, true);
}

NativeResult mouse_event_get_related_object(Value receiver, const Value*, std::uint64_t) {
  const EventData* e = as_event(receiver);
  if (e == nullptr) return native_threw();
  return native_value(e->related_object);
}

NativeResult mouse_event_set_related_object(Value receiver, const Value* argv, std::uint64_t argc) {
  EventData* e = as_event(receiver);
  if (e == nullptr) return native_threw();
  // A missing argument stores undefined, unlike the constructor, which stores null.
  e->related_object = arg(argv, argc, 0);
  return undefined_result();
}

NativeResult mouse_event_get_delta(Value receiver, const Value*, std::uint64_t) {
  const EventData* e = as_event(receiver);
  if (e == nullptr) return native_threw();
  return native_value(abi::box_int(e->delta));
}

NativeResult mouse_event_set_delta(Value receiver, const Value* argv, std::uint64_t argc) {
  EventData* e = as_event(receiver);
  if (e == nullptr) return native_threw();
  std::int32_t v = 0;
  if (argc >= 1) {
    const Result<std::int32_t> n = object::to_int32(argv[0]);
    if (!n) return native_threw();
    v = *n;
  }
  // The delta stays signed from conversion to getter, so a negative value reads back unchanged,
  // unlike the key fields.
  e->delta = v;
  return undefined_result();
}

NativeResult mouse_event_get_button_down(Value receiver, const Value*, std::uint64_t) {
  return get_flag(receiver, &EventData::button_down);
}

NativeResult mouse_event_set_button_down(Value receiver, const Value* argv, std::uint64_t argc) {
  return set_flag(receiver, argv, argc, &EventData::button_down);
}

NativeResult mouse_event_to_string(Value receiver, const Value*, std::uint64_t) {
  const EventData* e = as_event(receiver);
  if (e == nullptr) return native_threw();
  // The class name is fixed here, so a subclass also prints as MouseEvent unless it overrides the
  // method; event_to_string uses the real class.
  std::string s = "[MouseEvent type=\"" + object::to_utf8(type_of(*e)) + "\"";
  s += std::string(" bubbles=") + bool_text(e->bubbles);
  s += std::string(" cancelable=") + bool_text(e->cancelable);
  s += " eventPhase=" + std::to_string(e->event_phase);
  // A coordinate that was never given is printed as NaN.
  s += " localX=" + object::number_to_string(stored_number(e->local_x));
  s += " localY=" + object::number_to_string(stored_number(e->local_y));
  s += std::string(" ctrlKey=") + bool_text(e->ctrl_key);
  s += std::string(" altKey=") + bool_text(e->alt_key);
  s += std::string(" shiftKey=") + bool_text(e->shift_key);
  s += std::string(" buttonDown=") + bool_text(e->button_down);
  s += " delta=" + std::to_string(e->delta) + "]";
  return text_result(s);
}

// The modifier key accessors serve mouse and keyboard events alike, because both keep these flags
// in the same EventData fields.
NativeResult event_get_ctrl_key(Value receiver, const Value*, std::uint64_t) {
  return get_flag(receiver, &EventData::ctrl_key);
}
NativeResult event_set_ctrl_key(Value receiver, const Value* argv, std::uint64_t argc) {
  return set_flag(receiver, argv, argc, &EventData::ctrl_key);
}
NativeResult event_get_alt_key(Value receiver, const Value*, std::uint64_t) {
  return get_flag(receiver, &EventData::alt_key);
}
NativeResult event_set_alt_key(Value receiver, const Value* argv, std::uint64_t argc) {
  return set_flag(receiver, argv, argc, &EventData::alt_key);
}
NativeResult event_get_shift_key(Value receiver, const Value*, std::uint64_t) {
  return get_flag(receiver, &EventData::shift_key);
}
NativeResult event_set_shift_key(Value receiver, const Value* argv, std::uint64_t argc) {
  return set_flag(receiver, argv, argc, &EventData::shift_key);
}

// --- KeyboardEvent

NativeResult keyboard_event_get_char_code(Value receiver, const Value*, std::uint64_t) {
  // The three key properties differ only in the member pointer they pass on, so their conversion
  // and wrapping rules live in get_uint_field and set_int_field.
  return get_uint_field(receiver, &EventData::char_code);
}
NativeResult keyboard_event_set_char_code(Value receiver, const Value* argv, std::uint64_t argc) {
  return set_int_field(receiver, argv, argc, &EventData::char_code);
}
NativeResult keyboard_event_get_key_code(Value receiver, const Value*, std::uint64_t) {
  return get_uint_field(receiver, &EventData::key_code);
}
NativeResult keyboard_event_set_key_code(Value receiver, const Value* argv, std::uint64_t argc) {
  return set_int_field(receiver, argv, argc, &EventData::key_code);
}
NativeResult keyboard_event_get_key_location(Value receiver, const Value*, std::uint64_t) {
  return get_uint_field(receiver, &EventData::key_location);
}
NativeResult keyboard_event_set_key_location(Value receiver, const Value* argv, std::uint64_t argc) {
  return set_int_field(receiver, argv, argc, &EventData::key_location);
}

// --- EventDispatcher

namespace {

// The type, listener and phase arguments of add and remove.
struct ListenerArgs {
  // Stays false until every check has passed, so an early return of the fresh struct already
  // reports failure.
  bool ok = false;
  AsString* type = nullptr;
  Value listener = abi::kNull;
  bool use_capture = false;
};

ListenerArgs listener_args(const Value* argv, std::uint64_t argc) {
  ListenerArgs a;
  const ConvertedType t = interned_text(arg(argv, argc, 0));
  if (!t.ok) return a;
  const Value listener = arg(argv, argc, 1);
  // Runs after the type conversion, so a type that throws hides a bad listener. A listener that
  // cannot be called is an error for removal as well as for adding.
  if (!is_callable_script(listener)) {
    throw_null_argument("listener");
    return a;
  }
  a.ok = true;
  a.type = t.type;
  a.listener = listener;
  a.use_capture = flag_arg(argv, argc, 2, false);
  return a;
}

}  // namespace

NativeResult dispatcher_add_event_listener(Value receiver, const Value* argv, std::uint64_t argc) {
  const ListenerArgs a = listener_args(argv, argc);
  if (!a.ok) return native_threw();
  std::int32_t priority = 0;
  if (argc > 3) {
    // The priority is converted before anything is registered, so a failure here adds no listener.
    const Result<std::int32_t> n = object::to_int32(argv[3]);
    if (!n) return native_threw();
    priority = *n;
  }
  // The receiver is looked at last, so argument errors come first. This test must precede
  // as_object, which needs an object value.
  if (!abi::is_object(receiver)) return throw_null_reference();
  // False means that the object is no dispatcher and that as_event_dispatcher has already raised
  // the error. A duplicate listener returns true and counts as success.
  if (!add_event_listener(object::as_object(receiver), a.type, a.listener, a.use_capture, priority)) {
    return native_threw();
  }
  return undefined_result();
}

NativeResult dispatcher_remove_event_listener(Value receiver, const Value* argv, std::uint64_t argc) {
  const ListenerArgs a = listener_args(argv, argc);
  if (!a.ok) return native_threw();
  // Checked here because remove_event_listener returns quietly for an object that is no
  // dispatcher. Removing a listener that was never added is not an error.
  if (as_event_dispatcher(receiver) == nullptr) return native_threw();
  remove_event_listener(object::as_object(receiver), a.type, a.listener, a.use_capture);
  return undefined_result();
}

NativeResult dispatcher_has_event_listener(Value receiver, const Value* argv, std::uint64_t argc) {
  const ConvertedType t = interned_text(arg(argv, argc, 0));
  if (!t.ok) return native_threw();
  const DispatcherData* d = dispatcher_data_of(receiver);
  // A receiver that is no dispatcher answers false instead of throwing; only the type conversion
  // can fail. Listeners for either phase count.
  return bool_result(d != nullptr && d->has_listener(t.type));
}

NativeResult dispatcher_will_trigger(Value receiver, const Value* argv, std::uint64_t argc) {
  const ConvertedType t = interned_text(arg(argv, argc, 0));
  if (!t.ok) return native_threw();
  const DispatcherData* d = dispatcher_data_of(receiver);
  // Climbs from the receiver through its display parents and stops at the first one that listens
  // for the type. With a listener on a parent only, hasEventListener on the child is false while
  // this gives true.
  while (d != nullptr) {
    if (d->has_listener(t.type)) return bool_result(true);
    // A dispatcher without a node has no parent to climb to, so only its own listeners count.
    if (d->node == nullptr) break;
    // At the top the parent is null, for which dispatcher_data_of_object returns null, and that
    // ends the loop.
    d = dispatcher_data_of_object(d->node->parent);
  }
  return bool_result(false);
}

NativeResult dispatcher_dispatch_event(Value receiver, const Value* argv, std::uint64_t argc) {
  if (as_event_dispatcher(receiver) == nullptr) return native_threw();
  const Value event = arg(argv, argc, 0);
  // Only null and undefined are refused here; other values go on to dispatch_event.
  if (abi::is_nullish(event)) return throw_null_argument("event");
  // The script gets true unless the default was prevented. The kThrew case leaves the switch and
  // shares the failed return below it.
  switch (dispatch_event(object::as_object(receiver), event)) {
    case DispatchResult::kPrevented:
      return bool_result(false);
    case DispatchResult::kDispatched:
      return bool_result(true);
    case DispatchResult::kThrew:
      break;
  }
  return native_threw();
}

NativeResult dispatcher_to_string(Value receiver, const Value*, std::uint64_t) {
  // Does not need a dispatcher: event_class_name answers "Object" for a value that is no object,
  // so this cannot fail on its receiver.
  return text_result("[object " + event_class_name(receiver) + "]");
}

}  // namespace orv::flash
