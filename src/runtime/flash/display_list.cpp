#include "runtime/flash/display_list.h"

#include <algorithm>

#include "runtime/flash/display_list_errors.h"
#include "runtime/flash/events.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/player.h"

namespace orv::flash {

namespace {

bool is_ancestor_of(const AsObject* candidate, const AsObject* object) {
  for (const AsObject* a = display_node_of(object).parent; a != nullptr; a = display_node_of(a).parent) {
    if (a == candidate) return true;
  }
  return false;
}

void take_out(DisplayNode& parent, const AsObject* child) {
  const auto at = std::find(parent.children.begin(), parent.children.end(), child);
  if (at != parent.children.end()) parent.children.erase(at);
  note_display_change();
}

// Takes the child out of whatever list it is in, without events.
void detach_silently(AsObject* child) {
  DisplayNode& c = display_node_of(child);
  if (c.parent == nullptr) return;
  take_out(display_node_of(c.parent), child);
  c.parent = nullptr;
}

// Removals one addChild makes while "removed" listeners keep placing the child elsewhere.
constexpr int kMaxRemovals = 8;

bool refuse(object::ErrorText id) {
  throw_error_text(id);
  return false;
}

}  // namespace

bool add_child_checked(AsObject* parent, AsObject* child, std::size_t index) {
  if (child == parent) return refuse(object::ErrorText::kAddSelf);
  if (is_ancestor_of(child, parent)) return refuse(object::ErrorText::kAddAncestor);
  DisplayNode& p = display_node_of(parent);
  DisplayNode& c = display_node_of(child);
  // A "removed" listener may place the child elsewhere: it is taken from there again with its
  // events, a bounded number of times before it is detached without them.
  for (int removals = 0; c.parent != nullptr; ++removals) {
    if (c.parent == parent) {
      // Already here, or put here by a listener with its own events: only the position changes.
      take_out(p, child);
      insert_child_at(p.children, std::min(index, p.children.size()), child);
      return true;
    }
    if (removals == kMaxRemovals) {
      detach_silently(child);
      break;
    }
    if (!remove_child_core(c.parent, child)) return false;
  }
  // The listeners may have made it an ancestor of parent.
  if (is_ancestor_of(child, parent)) return refuse(object::ErrorText::kAddAncestor);
  insert_child_at(p.children, std::min(index, p.children.size()), child);
  c.parent = parent;
  c.timeline_placed = false;
  note_display_change();
  if (!dispatch_child_event(child, player().atoms.added)) return false;
  // An "added" listener that moved the child on has sent its own stage events.
  if (c.parent == parent && is_on_stage(parent)) dispatch_to_subtree(child, player().atoms.added_to_stage);
  return true;
}

bool remove_child_core(AsObject* parent, AsObject* child) {
  if (!dispatch_child_event(child, player().atoms.removed)) return false;
  DisplayNode& c = display_node_of(child);
  if (c.parent == parent && is_on_stage(parent)) dispatch_to_subtree(child, player().atoms.removed_from_stage);
  // A listener that already moved the child elsewhere leaves nothing to detach here.
  if (c.parent != parent) return true;
  take_out(display_node_of(parent), child);
  c.parent = nullptr;
  note_display_change();
  Player& pl = player();
  if (pl.focus == child) pl.focus = nullptr;
  return true;
}

bool dispatch_child_event(AsObject* object, object::AsString* type) {
  const Player& p = player();
  const auto c = p.listener_counts.find(type);
  if (c == p.listener_counts.end() || c->second == 0) return true;
  const auto [event, data] = new_event(flash_classes().event, type, true);
  return dispatch_event(object, object::object_value(event)) != DispatchResult::kThrew;
}

void collect_subtree(AsObject* object, std::vector<AsObject*>& out) {
  static auto* pending = new std::vector<AsObject*>();  // never destroyed; the walk calls no code
  pending->clear();
  pending->push_back(object);
  while (!pending->empty()) {
    AsObject* o = pending->back();
    pending->pop_back();
    out.push_back(o);
    const flash::ChildList& children = display_node_of(o).children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending->push_back(*it);
  }
}

void insert_child_at(flash::ChildList& children, std::size_t index, AsObject* child) {
  if (index > children.size()) display_fatal("display list insertion index out of range");
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), child);
  note_display_change();
}

void remove_child_at(flash::ChildList& children, std::size_t index) {
  if (index >= children.size()) display_fatal("display list removal index out of range");
  children.erase(children.begin() + static_cast<std::ptrdiff_t>(index));
  note_display_change();
}

bool is_on_stage(const AsObject* object) {
  const AsObject* stage = player().stage;
  for (const AsObject* a = object; a != nullptr; a = display_node_of(a).parent) {
    if (a == stage) return true;
  }
  return false;
}

}  // namespace orv::flash
