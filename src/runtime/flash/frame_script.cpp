/*
 * Decides when a clip's frame script is due and runs it at most once per frame entry. enter_frame
 * records the frame and raises script_pending; run_frame_script lowers the flag and calls the
 * script if there is one. run_frame_scripts does this for a whole subtree, and PendingClipCursor
 * finds the clips outside the stage's tree whose flag is still up.
 */
#include "runtime/flash/frame_script.h"

#include <vector>

#include "runtime/flash/display_list.h"
#include "runtime/flash/player.h"
#include "runtime/flash/timeline.h"
#include "runtime/flash/timeline_snapshot.h"
#include "runtime/object/calls.h"
#include "runtime/object/object.h"

namespace orv::flash {

bool is_callable_script(Value v) {
  if (!abi::is_object(v)) return false;
  const object::ObjectKind kind = object::as_object(v)->kind;
  return kind == object::ObjectKind::kFunction || kind == object::ObjectKind::kClassObject;
}

// Frames count from 1 and the vector from 0: with three entries, frame 3 reads index 2, while
// frames 0 and 4 give false before any indexing.
bool has_callable_script(const TimelineRecord& t, std::uint16_t frame) {
  return frame >= 1 && frame <= t.frame_scripts.size() && is_callable_script(t.frame_scripts[frame - 1]);
}

void enter_frame(AsObject* clip, TimelineRecord& t, std::uint16_t frame) {
  t.current_frame = frame;
  // Raised even when the frame has no script; run_frame_script lowers it either way.
  t.script_pending = true;
  if (has_callable_script(t, frame)) player().queued_scripts.push_back(clip);
}

bool run_frame_script(AsObject* object) {
  TimelineRecord* t = display_node_of(object).timeline.get();
  if (t == nullptr || !t->script_pending) return false;
  // Lowered before the call, so a script that enters another frame can raise it again and a nested
  // walk does not run the same script twice.
  t->script_pending = false;
  if (!has_callable_script(*t, t->current_frame)) return false;
  const Value script = t->frame_scripts[t->current_frame - 1];
  static const Value kNoArgs[1] = {abi::kUndefined};
  return (object::call_value(script, object::object_value(object), kNoArgs, 0).threw & 1) != 0;
}

namespace {

struct WalkLevel {
  std::size_t begin;  // of the level's entries in the snapshot buffer
  std::size_t next;
  std::size_t end;
};

// Reused between frame steps; a nested call finds it taken and uses its own.
std::vector<WalkLevel>& spare_levels() {
  static auto* v = new std::vector<WalkLevel>();
  return *v;
}

}  // namespace

void run_frame_scripts(AsObject* object) {
  // Parent before children; each level walks a copy of its child list taken after the
  // parent's script ran.
  ReusedBuffer snapshots;
  std::vector<AsObject*>& snaps = *snapshots;
  std::vector<WalkLevel> levels;
  levels.swap(spare_levels());
  levels.clear();
  auto visit = [&](AsObject* o) {
    if (run_frame_script(o)) report_uncaught_error("a frame script");
    const flash::ChildList& children = display_node_of(o).children;
    const std::size_t begin = snaps.size();
    snaps.insert(snaps.end(), children.begin(), children.end());
    levels.push_back({begin, begin, snaps.size()});
  };
  visit(object);
  while (!levels.empty()) {
    WalkLevel& top = levels.back();
    // visit may grow both vectors, so the child is copied out first and top is not touched after
    // the call. Levels hold indexes for the same reason.
    if (top.next < top.end) {
      AsObject* child = snaps[top.next++];
      visit(child);
      continue;
    }
    // Drops this level's entries from the shared buffer. If a parent's two children fill 0 to 1
    // and the first child's three fill 2 to 4, finishing that child cuts the size back to 2.
    snaps.resize(top.begin);
    levels.pop_back();
  }
  levels.swap(spare_levels());
}

PendingClipCursor::PendingClipCursor() : stage_(player().stage) {}

AsObject* PendingClipCursor::next_pending_clip() {
  const std::vector<AsObject*>& clips = player().clip_list;
  while (position_ < clips.size()) {
    AsObject* clip = clips[position_++];
    const DisplayNode& n = display_node_of(clip);
    if (n.timeline == nullptr || !n.timeline->script_pending) continue;
    if (clip == stage_) continue;
    const AsObject* parent = n.parent;
    if (parent == nullptr) return clip;
    // Neighbouring clips with the same parent reuse one is_on_stage answer.
    if (parent != cached_parent_) {
      cached_parent_ = parent;
      cached_on_stage_ = is_on_stage(parent);
    }
    if (!cached_on_stage_) return clip;
  }
  return nullptr;
}

}  // namespace orv::flash
