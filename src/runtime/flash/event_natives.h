/*
 * Declares the native functions behind the event classes' constructors, accessors and methods, and
 * behind the dispatcher's listener calls. They share one signature, so a single macro writes them
 * and is undefined again at the end, which keeps it out of the files that include this one. The
 * receiver is passed apart from the arguments, and argv goes with the count in argc.
 */
#pragma once

// The natives of Event, MouseEvent, KeyboardEvent and EventDispatcher.

#include <cstdint>

#include "abi/value.h"

namespace orv::flash {

using abi::NativeResult;
using abi::Value;

// A definition must repeat these three parameter types exactly; with others it becomes a separate
// overload and the declared function stays unresolved at link time.
#define ORV_EVENT_NATIVE(name) NativeResult name(Value receiver, const Value* argv, std::uint64_t argc)

ORV_EVENT_NATIVE(event_constructor);
ORV_EVENT_NATIVE(mouse_event_constructor);
ORV_EVENT_NATIVE(keyboard_event_constructor);

ORV_EVENT_NATIVE(event_get_type);
ORV_EVENT_NATIVE(event_get_bubbles);
ORV_EVENT_NATIVE(event_get_cancelable);
ORV_EVENT_NATIVE(event_get_target);
ORV_EVENT_NATIVE(event_get_current_target);
ORV_EVENT_NATIVE(event_get_event_phase);
ORV_EVENT_NATIVE(event_stop_propagation);
ORV_EVENT_NATIVE(event_stop_immediate_propagation);
ORV_EVENT_NATIVE(event_prevent_default);
ORV_EVENT_NATIVE(event_is_default_prevented);
ORV_EVENT_NATIVE(event_clone);
ORV_EVENT_NATIVE(event_to_string);
ORV_EVENT_NATIVE(event_format_to_string);

ORV_EVENT_NATIVE(mouse_event_get_local_x);
ORV_EVENT_NATIVE(mouse_event_set_local_x);
ORV_EVENT_NATIVE(mouse_event_get_local_y);
ORV_EVENT_NATIVE(mouse_event_set_local_y);
// The stage coordinates have getters but no setters here, unlike the local ones, and EventData
// holds no field for them.
ORV_EVENT_NATIVE(mouse_event_get_stage_x);
ORV_EVENT_NATIVE(mouse_event_get_stage_y);
ORV_EVENT_NATIVE(mouse_event_get_related_object);
ORV_EVENT_NATIVE(mouse_event_set_related_object);
ORV_EVENT_NATIVE(mouse_event_get_delta);
ORV_EVENT_NATIVE(mouse_event_set_delta);
ORV_EVENT_NATIVE(mouse_event_get_button_down);
ORV_EVENT_NATIVE(mouse_event_set_button_down);
ORV_EVENT_NATIVE(mouse_event_to_string);
// Shared by MouseEvent and KeyboardEvent.
ORV_EVENT_NATIVE(event_get_ctrl_key);
ORV_EVENT_NATIVE(event_set_ctrl_key);
ORV_EVENT_NATIVE(event_get_alt_key);
ORV_EVENT_NATIVE(event_set_alt_key);
ORV_EVENT_NATIVE(event_get_shift_key);
ORV_EVENT_NATIVE(event_set_shift_key);

ORV_EVENT_NATIVE(keyboard_event_get_char_code);
ORV_EVENT_NATIVE(keyboard_event_set_char_code);
ORV_EVENT_NATIVE(keyboard_event_get_key_code);
ORV_EVENT_NATIVE(keyboard_event_set_key_code);
ORV_EVENT_NATIVE(keyboard_event_get_key_location);
ORV_EVENT_NATIVE(keyboard_event_set_key_location);

ORV_EVENT_NATIVE(dispatcher_add_event_listener);
ORV_EVENT_NATIVE(dispatcher_remove_event_listener);
ORV_EVENT_NATIVE(dispatcher_has_event_listener);
ORV_EVENT_NATIVE(dispatcher_will_trigger);
ORV_EVENT_NATIVE(dispatcher_dispatch_event);
ORV_EVENT_NATIVE(dispatcher_to_string);

#undef ORV_EVENT_NATIVE

}  // namespace orv::flash
