/*
 * Declares natives that share one signature, a receiver with an argument array and its count,
 * answered by a value or a throw. The state they work on belongs to the receiver's clip, not to
 * this interface.
 */
#pragma once

// The natives of flash.display.MovieClip: frame and label queries, play and stop, the goto
// family and addFrameScript. Receivers resolve through as_movie_clip.

#include <cstdint>

#include "abi/value.h"

namespace orv::flash {

using abi::NativeResult;
using abi::Value;

NativeResult movie_clip_current_frame(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult movie_clip_total_frames(Value receiver, const Value* argv, std::uint64_t argc);  // also framesLoaded
NativeResult movie_clip_is_playing(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult movie_clip_enabled(Value receiver, const Value* argv, std::uint64_t argc);
// A call without an argument enables the clip.
NativeResult movie_clip_set_enabled(Value receiver, const Value* argv, std::uint64_t argc);
// The nearest label at or before the current frame, or null when there is none.
NativeResult movie_clip_current_label(Value receiver, const Value* argv, std::uint64_t argc);
// Only a label on the current frame itself, else null.
NativeResult movie_clip_current_frame_label(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult movie_clip_current_labels(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult movie_clip_play(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult movie_clip_stop(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult movie_clip_goto_and_play(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult movie_clip_goto_and_stop(Value receiver, const Value* argv, std::uint64_t argc);
// Stays on the last frame when already there.
NativeResult movie_clip_next_frame(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult movie_clip_prev_frame(Value receiver, const Value* argv, std::uint64_t argc);
// Takes pairs of a zero-based frame index and a function; null in place of the function clears
// that frame's script.
NativeResult movie_clip_add_frame_script(Value receiver, const Value* argv, std::uint64_t argc);

// Sets the MovieClip allocator hook (alloc_movie_clip).
void install_movie_clip_hooks();

}  // namespace orv::flash
