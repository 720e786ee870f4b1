#pragma once

// The tree operations of the display list: adding and removing children with their events,
// subtree walks and the on-stage test. All run on the game thread; listeners they call may
// change the list again, which the operations tolerate.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/flash/display_node.h"
#include "runtime/object/strings.h"

namespace orv::flash {

// Inserts child into parent at min(index, count) with "added" and "addedToStage"; false when a
// check or an "added"/"removed" listener threw (the error is pending). The caller keeps index
// within 0 to the child count.
bool add_child_checked(AsObject* parent, AsObject* child, std::size_t index);
// Detaches child from parent after "removed" and "removedFromStage"; false when a "removed"
// listener threw (the child then stays).
bool remove_child_core(AsObject* parent, AsObject* child);
// The bubbling "added" or "removed" Event to the object, only when someone listens for the type.
bool dispatch_child_event(AsObject* object, object::AsString* type);

// Appends the object and its descendants in pre-order (earlier children first); iterative.
void collect_subtree(AsObject* object, std::vector<AsObject*>& out);

// Index checks are the caller's; a bad index is a fatal internal error.
void insert_child_at(flash::ChildList& children, std::size_t index, AsObject* child);
void remove_child_at(flash::ChildList& children, std::size_t index);

// The object is the Player's stage or its parent chain reaches it.
bool is_on_stage(const AsObject* object);

}  // namespace orv::flash
