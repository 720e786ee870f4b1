#pragma once

// The bookkeeping of a clip entering a frame: the pending-script flag and the queue of clips
// whose frame script became due.

#include <cstdint>

#include "runtime/flash/display_node.h"

namespace orv::flash {

// Whether frame_scripts holds a Function or class object for the 1-based frame.
bool has_callable_script(const TimelineRecord& t, std::uint16_t frame);

// current_frame := frame, script_pending := true, and the clip joins the Player's queued_scripts
// when the frame has a callable script.
void enter_frame(AsObject* clip, TimelineRecord& t, std::uint16_t frame);

}  // namespace orv::flash
