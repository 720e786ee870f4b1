/*
 * Moves display objects through the frames of their timelines. advance_timelines walks a subtree,
 * children before their parent, and steps each playing object to its next frame;
 * place_timeline_frame then makes the child list match that frame, first updating or removing the
 * children that stand, then creating the missing ones. Constructors and event listeners run in the
 * middle of this and may change the same tree, so walks that can run script go over snapshots and
 * check the parent again. A throw travels up as a true result until advance_own_timeline reports
 * it.
 */
#include "runtime/flash/timeline.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "runtime/flash/asset_library.h"
#include "runtime/flash/display_list.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/display_object_natives.h"
#include "runtime/flash/events.h"
#include "runtime/flash/frame_script.h"
#include "runtime/flash/geometry_node.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/nearest_constructor.h"
#include "runtime/flash/player.h"
#include "runtime/flash/timeline_setup.h"
#include "runtime/flash/timeline_snapshot.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/namespaces.h"
#include "runtime/object/props.h"
#include "runtime/object/strings.h"
#include "runtime/object/traits.h"

namespace orv::flash {

namespace {

using object::NamespaceSelector;

// Only children placed by the timeline occupy a depth; one added by script does not block a
// record.
bool has_timeline_child_at(const DisplayNode& node, std::uint16_t depth) {
  for (const AsObject* c : node.children) {
    const DisplayNode& cn = display_node_of(c);
    if (cn.timeline_placed && cn.depth == depth) return true;
  }
  return false;
}

// Before the first timeline child deeper than depth; children added by script are not compared.
std::size_t insertion_index(const DisplayNode& node, std::uint16_t depth) {
  // With timeline children at depths 1 and 5, a new child of depth 3 goes directly before the 5. A
  // script child standing between them ends up before the new one.
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    const DisplayNode& cn = display_node_of(node.children[i]);
    if (cn.timeline_placed && cn.depth > depth) return i;
  }
  return node.children.size();
}

DisplayMatrix matrix_of(const PlacementRecord& r) {
  const std::array<double, 6> m = r.matrix();
  return {m[0], m[1], m[2], m[3], m[4], m[5]};
}

// The class a record's character is placed as; null to skip it.
SymbolClassResult placement_class(std::uint16_t id, const LibraryEntry& entry) {
  const FlashClasses& fc = flash_classes();
  switch (entry.kind) {
    case LibraryEntryKind::shape:
      return {fc.shape};
    case LibraryEntryKind::morph_shape:
      return {fc.morph_shape};
    case LibraryEntryKind::static_text:
      return {fc.static_text};
    case LibraryEntryKind::sprite: {
      // A linked class wins over the built-in one, and a throw while looking it up is passed on
      // rather than hidden by the fallback.
      SymbolClassResult linked = symbol_class_for(id);
      if (linked.threw || linked.cls != nullptr) return linked;
      return {fc.movie_clip};
    }
    case LibraryEntryKind::bitmap:
      return {fc.bitmap};
    case LibraryEntryKind::edit_text: {
      SymbolClassResult linked = symbol_class_for(id);
      if (linked.threw || linked.cls != nullptr) return linked;
      return {fc.text_field};
    }
    default:
      return {};
  }
}

// A named instance becomes the parent's public slot of that name, or a dynamic property.
void store_named_instance(AsObject* parent, object::AsString* name, AsObject* child) {
  const AsClass* cls = parent->cls;
  const object::Trait* t =
      cls != nullptr ? object::trait_table_lookup(cls->instance_traits, name, NamespaceSelector::of(object::NS_PUBLIC))
                     : nullptr;
  if (t != nullptr && t->kind == object::TraitKind::kSlot) {
    // A failed store is reported here and placing goes on, unlike a throw in the child's
    // constructor, which stops the frame.
    auto stored = object::set_trait_value(object::object_value(parent), parent, *t, object::object_value(child), false);
    if (!stored) report_uncaught_error("placing a named instance");
    return;
  }
  // A public trait of any other kind keeps its name, and the child is not stored under it.
  if (t != nullptr && t->kind != object::TraitKind::kNotFound) return;
  if (cls == nullptr || cls->sealed == 0) object::set_dynamic_property(parent, name, object::object_value(child));
}

Value instance_name(const PlacementRecord& r) {
  return r.name() ? object::string_value(object::intern_str(*r.name())) : next_instance_name();
}

// Counts a timeline object under construction inside another's.
struct NestingScope {
  explicit NestingScope(Player& p) : player(p) { ++player.timeline_nesting; }
  ~NestingScope() {
    // The cut is lifted only when the outermost construction ends.
    if (--player.timeline_nesting == 0) player.timeline_nesting_cut = 0;
  }
  NestingScope(const NestingScope&) = delete;
  NestingScope& operator=(const NestingScope&) = delete;
  Player& player;
};

// A sprite that places itself (or two that place each other) would nest without end. Once the
// cap is reached, nested records stay skipped until the outermost construction returns, so a
// sprite placing itself more than once costs a chain, not a tree of 2^256 objects.
bool nesting_exhausted(Player& p) {
  if (p.timeline_nesting_cut != 0 && p.timeline_nesting > 0) return true;
  if (p.timeline_nesting < kMaxTimelineNesting) return false;
  p.timeline_nesting_cut = 1;
  // Nothing here clears this mark, so the message is not repeated for later cuts.
  if (p.timeline_nesting_noted == 0) {
    p.timeline_nesting_noted = 1;
    platform::write_stderr("[runtime] timeline placement skipped: sprites nested more than " +
                           std::to_string(kMaxTimelineNesting) + " deep\n");
  }
  return true;
}

// Steps 4 to 13 of placing one record; true when it threw.
bool create_child(AsObject* object, const PlacementRecord& r, const LibraryEntry& entry, AsClass* cls) {
  // The order matters: the child gets its placement, name and content, then its place in the list
  // and its parent, and only then runs its constructor, which can therefore already see all of
  // these.
  AsObject* child = new_display_object(cls);
  DisplayNode& cn = display_node_of(child);
  cn.character_id = r.character_id;
  cn.timeline_placed = true;
  cn.depth = r.depth;
  cn.placed_frame = r.placed_frame;
  set_display_matrix(cn, matrix_of(r));
  cn.color_transform.v = r.color_transform();
  cn.blend_mode = r.blend_mode;
  cn.visible = r.visible;
  cn.cache_as_bitmap = r.cache_as_bitmap;
  cn.clip_depth = r.clip_depth;
  cn.ratio = r.ratio;
  if (r.filters() && !r.filters()->empty()) cn.filters = filters_from_records(*r.filters());
  cn.name = instance_name(r);
  if (const auto* text = std::get_if<swf::EditTextDefinition>(&entry.record)) set_up_text_field(child, *text);
  if (const auto* image = std::get_if<LibraryBitmap>(&entry.record)) {
    // A throw here comes before the child is inserted, so the parent's list is unchanged.
    if (set_up_library_bitmap(child, r.character_id, *image)) return true;
  }

  DisplayNode& node = display_node_of(object);
  insert_child_at(node.children, insertion_index(node, r.depth), child);
  cn.parent = object;
  note_display_change();

  // Generated names are not stored on the parent, only those the record gives. This comes before
  // the constructor, so the parent's property is already set when it runs.
  if (r.name()) store_named_instance(object, object::as_string(cn.name), child);
  Player& p = player();
  {
    // Covers the constructor alone. Children placed while it runs count one level deeper, and the
    // events below are sent after the level is given back.
    const NestingScope nested(p);
    if (run_nearest_constructor(child)) return true;
  }
  // A constructor may have set up the child's content without a native that notes it.
  note_display_change();
  // A constructor that moved the child on or took it out has sent its own events.
  if (cn.parent != object) return false;
  if (!dispatch_child_event(child, p.atoms.added)) return true;
  // Listeners of the added event may have moved the child, so its parent is checked again before
  // the subtree hears that it is on the stage.
  if (cn.parent == object && is_on_stage(object)) dispatch_to_subtree(child, p.atoms.added_to_stage);
  return false;
}

}  // namespace

// True means something threw, and the frame may then be only partly placed. An object without a
// timeline or a frame out of range gives false and changes nothing.
bool place_timeline_frame(AsObject* object, std::uint16_t frame, bool sequential) {
  const DisplayNode& node = display_node_of(object);
  if (!node.character_id) return false;
  const AssetLibrary& lib = asset_library();
  const Timeline* def = lib.timeline(*node.character_id);
  // Frames count from 1, so frame 0 wraps to 65535 and the one comparison refuses it together with
  // frames past the end.
  if (def == nullptr || static_cast<std::uint16_t>(frame - 1) >= def->frame_count()) return false;
  const TimelineFrame target = def->frame(frame);

  // Removal pass over a snapshot: listeners may change the list.
  ReusedBuffer snapshot;
  snapshot->assign(node.children.begin(), node.children.end());
  for (AsObject* child : *snapshot) {
    DisplayNode& cn = display_node_of(child);
    // A listener run by an earlier removal may already have taken this child elsewhere.
    if (!cn.timeline_placed || cn.parent != object) continue;
    const PlacementRecord* r =
        cn.depth >= 0 && cn.depth <= 0xFFFF ? target.find(static_cast<std::uint16_t>(cn.depth)) : nullptr;
    // The same character at the same depth is not enough. A child placed with placed_frame 0 stays
    // as long as the record there says 0; if the record says 4, it is a new placement, so the old
    // child is removed and the second pass creates another.
    if (r != nullptr && cn.character_id == r->character_id && cn.placed_frame == r->placed_frame) {
      // Once script has set the matrix, the timeline leaves both matrix and colour alone, but the
      // ratio still follows the frame.
      if (!cn.matrix_by_script) {
        set_display_matrix(cn, matrix_of(*r));
        cn.color_transform.v = r->color_transform();
      }
      cn.ratio = r->ratio;
      note_display_change();
      continue;
    }
    if (!remove_child_core(object, child)) return true;
  }

  for (std::size_t i = 0; i < target.size(); ++i) {
    const PlacementRecord& r = target[i];
    // placed_frame counts from 0 and frame from 1, so a step to frame 5 creates only records with
    // placed_frame 4. A child that script removed earlier thus does not come back at the next
    // step; a call with sequential false considers every record.
    if (sequential && static_cast<std::uint16_t>(r.placed_frame + 1) != frame) continue;
    // The depth may be held by a child kept above or by one placed meanwhile from script.
    if (has_timeline_child_at(display_node_of(object), r.depth)) continue;
    const LibraryEntry* entry = lib.entry(r.character_id);
    if (entry == nullptr) continue;
    const SymbolClassResult cls = placement_class(r.character_id, *entry);
    if (cls.threw) return true;
    if (cls.cls == nullptr) continue;
    // Reaching the cap is not an error: the record is skipped and the frame goes on.
    if (nesting_exhausted(player())) continue;
    if (create_child(object, r, *entry, cls.cls)) return true;
  }
  return false;
}

SymbolClassResult symbol_class_for(std::uint16_t character_id) {
  Player& p = player();
  // Only classes that were found are cached, so a failed lookup is tried again at the next
  // placement.
  if (auto cached = p.symbol_classes.find(character_id); cached != p.symbol_classes.end()) return {cached->second};
  const AssetLibrary& lib = asset_library();
  const auto linked = lib.class_names_by_id.find(character_id);
  if (linked == lib.class_names_by_id.end()) return {};
  const std::string& qualified = linked->second;
  // Split at the last "::": "game.ui::Button" gives the package "game.ui" and the name "Button".
  // Without one, the whole text is the name.
  const std::size_t sep = qualified.rfind("::");
  const std::string_view package = sep == std::string::npos ? std::string_view() : std::string_view(qualified).substr(0, sep);
  const std::string_view name = sep == std::string::npos ? std::string_view(qualified) : std::string_view(qualified).substr(sep + 2);
  const object::NamespaceId ns = object::intern_namespace(object::NamespaceKind::kPublic, object::intern_str(package));
  const object::Lookup found = object::get_global_property(object::intern_str(name), NamespaceSelector::of(ns));
  // A throw is kept apart from a class that does not exist: the first stops the placement, the
  // second lets placement_class fall back to the built-in class.
  if (found.state == object::LookupState::kThrew) return {nullptr, true};
  if (found.state != object::LookupState::kFound) return {};
  AsClass* cls = object::class_of_class_object(found.value);
  if (cls == nullptr) return {};
  p.symbol_classes[character_id] = cls;
  return {cls};
}

namespace {

// The object's own step of advance_timelines.
void advance_own_timeline(AsObject* object) {
  TimelineRecord* t = display_node_of(object).timeline.get();
  if (t == nullptr || !t->playing || t->total_frames < 2) return;
  // With three frames the order is 1, 2, 3, 1.
  const std::uint16_t next = t->current_frame < t->total_frames ? static_cast<std::uint16_t>(t->current_frame + 1) : 1;
  // The wrap to frame 1 is not sequential, so all its records are considered. After a throw
  // enter_frame is not reached.
  if (place_timeline_frame(object, next, next != 1)) {
    report_uncaught_error("a timeline");
    return;
  }
  enter_frame(object, *t, next);
}

struct AdvanceLevel {
  AsObject* object;
  std::size_t begin;  // of its children's snapshot in the shared buffer
  std::size_t next;   // one past the next child to advance (children go last to first)
};

// Reused between frame steps; a nested call finds it taken and uses its own.
std::vector<AdvanceLevel>& spare_levels() {
  // Allocated once and never freed, so no destructor runs on it at exit.
  static auto* v = new std::vector<AdvanceLevel>();
  return *v;
}

}  // namespace

void advance_timelines(AsObject* object) {
  ReusedBuffer snapshots;
  std::vector<AsObject*>& snaps = *snapshots;
  std::vector<AdvanceLevel> levels;
  levels.swap(spare_levels());
  levels.clear();

  auto open = [&](AsObject* o) {
    const flash::ChildList& children = display_node_of(o).children;
    const std::size_t begin = snaps.size();
    // The snapshots of all open levels lie one after another in this buffer, the deepest last.
    // Levels hold indices rather than pointers because the buffer may move as it grows.
    snaps.insert(snaps.end(), children.begin(), children.end());
    levels.push_back({o, begin, snaps.size()});
  };
  open(object);
  while (!levels.empty()) {
    AdvanceLevel& top = levels.back();
    if (top.next > top.begin) {
      AsObject* child = snaps[--top.next];
      // open may reallocate levels and leave top dangling, so the loop starts over at once. With
      // children A and B, the order is B's subtree, B, A's subtree, A, then the parent.
      open(child);
      continue;
    }
    AsObject* o = top.object;
    // The ranges of its children are already gone, so this object's snapshot is the last in the
    // buffer and can be cut off.
    snaps.resize(top.begin);
    levels.pop_back();
    advance_own_timeline(o);
  }

  // Hands the storage back for the next frame step; whatever a nested call left there is freed
  // with the local vector.
  levels.swap(spare_levels());
}

}  // namespace orv::flash
