/*
 * Moves a movie clip to a requested frame and turns a script's frame argument into a frame number.
 * A goto sets the play flag, places the target frame's children, enters the frame, and only then
 * runs due frame scripts and broadcasts the exit-frame event. Because walking the whole stage for
 * scripts is costly, the player's queue of clips is examined first, and the walk is skipped when
 * no queued clip lies where it would look.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "runtime/flash/asset_library.h"
#include "runtime/flash/display_list.h"
#include "runtime/flash/display_list_errors.h"
#include "runtime/flash/events.h"
#include "runtime/flash/frame_script.h"
#include "runtime/flash/player.h"
#include "runtime/flash/timeline.h"
#include "runtime/object/conv.h"
#include "runtime/object/strings.h"
#include "runtime/startup/switches.h"

namespace orv::flash {

namespace {

// Past this many queued clips, checking the parents of each one is not attempted and the full walk
// is taken.
constexpr std::size_t kMaxQueuedForShortcut = 64;

bool is_inside(const AsObject* object, const AsObject* ancestor) {
  for (const AsObject* a = object; a != nullptr; a = display_node_of(a).parent) {
    if (a == ancestor) return true;
  }
  return false;
}

// Whether the due scripts need the full walk: decided from the queued clips alone when they
// are few, none on the stage and none inside the (off-stage) clip.
bool needs_full_walk(Player& p, AsObject* clip) {
  if (startup::switches::present(startup::Switch::GotoWalks) || p.queued_scripts_cleared) return true;
  std::vector<AsObject*>& queued = p.queued_scripts;
  // Stale entries are erased from the player's own queue, not merely skipped, so later gotos start
  // from the shorter list.
  std::erase_if(queued, [](AsObject* q) {
    const TimelineRecord* t = display_node_of(q).timeline.get();
    return t == nullptr || !t->script_pending || !has_callable_script(*t, t->current_frame);
  });
  if (queued.size() > kMaxQueuedForShortcut) return true;
  const bool clip_on_stage = is_on_stage(clip);
  for (const AsObject* q : queued) {
    if (is_on_stage(q)) return true;
    // Matters only for an off-stage clip, which goto_frame walks separately; inside an on-stage
    // clip the check above has already answered.
    if (!clip_on_stage && is_inside(q, clip)) return true;
  }
  return false;
}

// Clamps before the cast, since converting an out-of-range double to 16 bits is undefined. -3
// gives 1, 2.9 gives 2, 70000 gives 65535; NaN and the infinities give 1.
std::uint16_t frame_from_number(double n) {
  if (!std::isfinite(n)) return 1;
  return static_cast<std::uint16_t>(std::clamp(n, 1.0, 65535.0));
}

}  // namespace

bool goto_frame(Value clip, std::uint16_t frame, bool play) {
  TimelineRecord* t = as_movie_clip(clip);
  if (t == nullptr) return true;
  t->playing = play;
  // The inner max keeps a clip with total_frames 0 at frame 1. Frame 9 of a five-frame clip
  // becomes 5.
  const std::uint16_t target = frame == 0 ? 1 : std::min<std::uint16_t>(frame, std::max<std::uint16_t>(t->total_frames, 1));
  // Going to the current frame changes the play flag and nothing else: no placement, scripts or
  // event.
  if (target == t->current_frame) return false;
  AsObject* o = object::as_object(clip);
  if (place_timeline_frame(o, target, target == t->current_frame + 1)) return true;
  enter_frame(o, *t, target);

  Player& p = player();
  if (!needs_full_walk(p, o)) {
    t->script_pending = false;
    broadcast_event(p.atoms.exit_frame);
    return false;
  }
  run_frame_scripts(p.stage);
  // Asked after the stage's scripts have run, because they may have added or removed this clip.
  if (!is_on_stage(o)) run_frame_scripts(o);
  broadcast_event(p.atoms.exit_frame);
  return false;
}

std::optional<std::uint16_t> frame_for_label(Value clip, Value frame) {
  TimelineRecord* t = as_movie_clip(clip);
  if (t == nullptr) return std::nullopt;
  if (abi::is_string(frame)) {
    const std::string text = object::to_utf8(object::as_string(frame));
    if (t->definition != nullptr) {
      // Labels come before numbers, so a label named "3" wins over frame 3.
      for (const FrameLabel& label : t->definition->labels) {
        if (label.name == text) return label.frame;
      }
    }
    auto n = object::to_number(frame);
    if (n && std::isfinite(*n)) return frame_from_number(*n);
    throw_error_text(object::ErrorText::kFrameLabelNotFound, {text, text});
    return std::nullopt;
  }
  auto n = object::to_number(frame);
  if (!n) return std::nullopt;
  return frame_from_number(*n);
}

}  // namespace orv::flash
