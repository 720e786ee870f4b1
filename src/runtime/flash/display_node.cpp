/*
 * Creates, traces and looks up the display node behind a script object. The node belongs to the
 * DispatcherData in the object's host payload, so payload builders make it before the object
 * exists and lookups go from object to dispatcher data to node. Plain lookups return null when
 * there is no node, display_node_of treats that as fatal, and the as_ functions raise a script
 * error and return null. A shared revision counter moves whenever note_display_change is called.
 */
#include "runtime/flash/display_node.h"

#include <atomic>
#include <string>

#include "runtime/flash/display_list_errors.h"
#include "runtime/flash/events.h"
#include "runtime/flash/player.h"
#include "runtime/memory/gc_mark_stack.h"

namespace orv::flash {

using object::ObjectKind;

namespace {

// Relaxed: only the game thread compares it; other runtimes' threads may bump it too.
std::atomic<std::uint64_t> g_display_revision{1};

}  // namespace

void note_display_change() { g_display_revision.fetch_add(1, std::memory_order_relaxed); }
std::uint64_t display_revision() { return g_display_revision.load(std::memory_order_relaxed); }

// The node is looked up once and kept beside the object. It is null for an object without a node,
// as this lookup is not the fatal one.
ChildEntry::ChildEntry(AsObject* o) : object_(o), node_(display_node_of_object(o)) {}

// The text field's host data is held as a raw payload, so the node has to release it explicitly.
DisplayNode::~DisplayNode() { object::destroy_host_data(text_field); }

// Every garbage-collected reference the node holds must be marked here; one left out could be
// freed while the node still points to it. A new reference field needs its own line.
void DisplayNode::trace(memory::MarkStack& stack) const {
  memory::mark_object_ref(stack, parent);
  for (AsObject* c : children) memory::mark_object_ref(stack, c);
  memory::mark_value(stack, name);
  for (const Value f : filters) memory::mark_value(stack, f);
  memory::mark_object_ref(stack, mask);
  memory::mark_object_ref(stack, hit_area);
  for (const Value v : {opaque_background, tab_enabled, context_menu, graphics, sound_transform, focus_rect}) {
    memory::mark_value(stack, v);
  }
  if (kind == kKindBitmap) memory::mark_value(stack, bitmap.bitmap_data);
  // The payload's type is unknown here, so its own interface does the marking. Nodes without a
  // text field have no interface and are skipped.
  if (text_field.iface != nullptr && text_field.iface->trace != nullptr) {
    text_field.iface->trace(text_field.payload, stack);
  }
  if (timeline != nullptr) {
    for (const Value s : timeline->frame_scripts) memory::mark_value(stack, s);
  }
}

// Runs before the object exists and therefore fills the caller's kind and payload instead of an
// object. The node takes over the text field data passed in node_kind and releases it in its
// destructor.
void new_display_node(ObjectKind* kind, object::ObjectPayload* payload, NodeKind node_kind, bool with_timeline) {
  object::HostData box = object::make_host_data<DispatcherData>();
  DispatcherData* d = box.get_mut<DispatcherData>();
  d->node = std::make_unique<DisplayNode>();
  DisplayNode& n = *d->node;
  n.kind = node_kind.kind;
  n.bitmap = node_kind.bitmap;
  n.text_field = node_kind.text_field;
  if (with_timeline) n.timeline = std::make_unique<TimelineRecord>();
  note_display_change();
  *kind = ObjectKind::kHost;
  payload->host = box;
}

void alloc_display_object_container(ObjectKind* kind, object::ObjectPayload* payload, const AsClass*,
                                    std::uint64_t) {
  new_display_node(kind, payload, NodeKind{kKindContainer, {}, {}}, false);
}

AsObject* new_display_object(AsClass* cls) {
  ObjectKind kind = ObjectKind::kPlain;
  object::ObjectPayload payload;
  // The class's builder is what attaches the node. A class without one leaves the kind plain, and
  // the check after construction then stops with a fatal error.
  if (cls->payload_builder != nullptr) cls->payload_builder(&kind, &payload, cls, 0);
  AsObject* o = object::new_object(cls, cls->instance_traits.slot_defaults, kind, payload);
  if (display_node_of_object(o) == nullptr) display_fatal(std::string(class_name_of(o)) + " is not a display object");
  return o;
}

DisplayNode* display_node_of_object(const AsObject* o) {
  const DispatcherData* d = dispatcher_data_of_object(o);
  return d == nullptr ? nullptr : d->node.get();
}

DisplayNode* display_node_of_value(Value v) {
  if (!abi::is_object(v)) return nullptr;
  return display_node_of_object(object::as_object(v));
}

// For callers that already know the object is a display object; script values belong in the as_
// functions, which raise an error instead.
DisplayNode& display_node_of(const AsObject* o) {
  DisplayNode* n = display_node_of_object(o);
  if (n == nullptr) display_fatal(std::string(class_name_of(o)) + " is not a display object");
  return *n;
}

DisplayNode* as_display_object(Value v) {
  DisplayNode* n = display_node_of_value(v);
  if (n == nullptr) throw_error_text(object::ErrorText::kNotADisplayObject);
  return n;
}

DisplayNode* as_display_object_container(Value v) {
  // Null, undefined and primitives such as 5 all end here; an object of the wrong kind gets the
  // container error below.
  if (!abi::is_object(v)) {
    throw_null_reference();
    return nullptr;
  }
  DisplayNode* n = display_node_of_value(v);
  if (n == nullptr || (n->kind != kKindContainer && n->kind != kKindStage)) {
    throw_error_text(object::ErrorText::kNotAContainer);
    return nullptr;
  }
  return n;
}

AsObject* as_display_object_arg(Value v, std::string_view parameter) {
  if (abi::is_nullish(v)) {
    throw_null_argument(parameter);
    return nullptr;
  }
  // Also catches primitives, because the value lookup gives null for anything but an object. That
  // makes the as_object call below valid.
  if (display_node_of_value(v) == nullptr) {
    throw_not_convertible_to_display_object();
    return nullptr;
  }
  return object::as_object(v);
}

TimelineRecord* as_movie_clip(Value v) {
  DisplayNode* n = as_display_object(v);
  if (n == nullptr) return nullptr;
  // The timeline record decides, not the node's kind: it exists only when the node was created
  // with with_timeline set.
  if (n->timeline == nullptr) {
    throw_error_text(object::ErrorText::kNotAMovieClip);
    return nullptr;
  }
  return n->timeline.get();
}

std::string_view class_name_of(const AsObject* o) {
  // Keeps error and trace messages usable for a null object or one without a class.
  if (o == nullptr || o->cls == nullptr) return "Object";
  return o->cls->qualified_name;
}

}  // namespace orv::flash
