#pragma once

// Turns the frame's queued input records into mouse, keyboard and text events: the pointer is
// hit-tested, the roll-over state follows it, presses and releases become clicks, keys go to
// the focus and type into a focused input text field. Game thread, inside the frame step.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "runtime/flash/events.h"
#include "runtime/flash/input_event.h"

namespace orv::flash {

// Releases on the same object at most this far apart make a double click.
inline constexpr double kDoubleClickMs = 500;

// Every record in order, each with its dispatches done before the next.
void deliver_input(std::span<const InputEvent> events);
void deliver_input_event(const InputEvent& e);

// The object, its parent, grandparent and so on up to the top.
void ancestor_chain(AsObject* object, std::vector<AsObject*>& out);

// Moves the Player's hover to `next` (may be null) with mouseOut, rollOut, rollOver, mouseOver.
void update_hover(AsObject* next);

// A MouseEvent at the pointer, its local point in the target's space; a listener's error is
// reported with the type as context.
DispatchResult dispatch_mouse_event(std::string_view type, AsObject* target, bool bubbles, AsObject* related,
                                    std::int32_t delta);

// Whether dispatch_mouse_event writes "[input] " lines; SWDM_TRACE_INPUTS at first use.
bool& input_trace_enabled();

// The "[input] " trace path: the chain from the top down, "name[class]" joined by " / ".
std::string input_trace_path(AsObject* target);

// Fills the frame step's delivery entry.
void install_input_delivery();

}  // namespace orv::flash
