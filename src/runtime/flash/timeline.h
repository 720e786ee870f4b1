#pragma once

// Playing the SWF's sprite timelines on display objects: moving a clip to a frame (children
// compared with the frame's stored placements), advancing every playing clip once per frame
// step, the goto operations, frame labels, and the game classes linked to library symbols.
// Game thread only.

#include <cstdint>
#include <optional>

#include "abi/value.h"
#include "runtime/object/classes.h"
#include "runtime/object/object.h"

namespace orv::flash {

using abi::Value;
using object::AsClass;
using object::AsObject;

// Allocator hook of MovieClip: a container node with a fresh timeline record.
void alloc_movie_clip(object::ObjectKind* kind, object::ObjectPayload* payload, const AsClass* cls,
                      std::uint64_t argc);

// How deep timeline objects may be created inside one another's construction (a sprite that
// places itself recurses without end); records past it are skipped with a note.
inline constexpr std::uint32_t kMaxTimelineNesting = 256;

// Makes the object's timeline children match the 1-based frame of the sprite its character_id
// names (0: the main timeline). sequential: the move is from the previous frame in order, so
// only objects placed in this frame are created. True when it threw (the error is pending).
bool place_timeline_frame(AsObject* object, std::uint16_t frame, bool sequential);

// Advances the playing timelines of the object's descendants (last child first) and then its own
// by one frame. Errors are reported as uncaught errors "in a timeline"; the clip then stays.
void advance_timelines(AsObject* object);

// The goto of gotoAndPlay/gotoAndStop/nextFrame/prevFrame: frame 0 is 1, frames past the end are
// the last. Runs due frame scripts and sends "exitFrame". True when it threw.
bool goto_frame(Value clip, std::uint16_t frame, bool play);

// The frame that a gotoAndStop argument names: a label, a number (as a String too). Nullopt when
// it threw (ArgumentError #2109 for a String that is neither).
std::optional<std::uint16_t> frame_for_label(Value clip, Value frame);

// The game class linked to a library symbol: none (null), the class, or threw.
struct SymbolClassResult {
  AsClass* cls = nullptr;
  bool threw = false;
};
SymbolClassResult symbol_class_for(std::uint16_t character_id);

// Runs the object's pending frame script; true when the script threw (the error is pending).
bool run_frame_script(AsObject* object);
// Runs the pending frame scripts of the object and its descendants, parent before children;
// errors are reported as uncaught errors "in a frame script".
void run_frame_scripts(AsObject* object);

// The clips of clip_list with a pending frame script that are not on the stage, in list order.
class PendingClipCursor {
 public:
  PendingClipCursor();
  // Null when the list is done.
  AsObject* next_pending_clip();

 private:
  std::size_t position_ = 0;
  const AsObject* stage_ = nullptr;
  const AsObject* cached_parent_ = nullptr;
  bool cached_on_stage_ = false;
};

// A Function object or a class object.
bool is_callable_script(Value v);

}  // namespace orv::flash
