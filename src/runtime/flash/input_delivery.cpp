/*
 * Turns input records into events on display objects and keeps the player's pointer, button, focus
 * and hover state in step. A pointer record stores the new position, hit tests the stage, updates
 * the hover chain and only then sends its move, press, release or wheel event. Key records go to
 * the focused object or the stage, and a key press may then edit an input text field. Modifier
 * records only store state that later events copy. While a record is delivered, matrices and stage
 * membership are memoised per thread. install_input_delivery hooks all this into the frame loop.
 */
#include "runtime/flash/input_delivery.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "runtime/flash/display_content.h"
#include "runtime/flash/display_list.h"
#include "runtime/flash/frame_hooks.h"
#include "runtime/flash/geometry.h"
#include "runtime/flash/geometry_node.h"
#include "runtime/flash/hit_test.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/player.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"

namespace orv::flash {
namespace {

bool contains(const std::vector<AsObject*>& list, const AsObject* o) {
  return std::find(list.begin(), list.end(), o) != list.end();
}

// Scratch chains reused by every hover change, swapped out while in use so that a nested use
// only loses the spare capacity.
thread_local std::vector<AsObject*> t_old_chain;
thread_local std::vector<AsObject*> t_new_chain;

// Where the objects that delivered events go to sit: their concatenated matrices and whether
// they are on the stage, each found from its parent's. An entry holds while the display revision
// stays (listeners change the tree only through natives, which move it), and is used only while
// records are being delivered.
struct PlaceMemo {
  std::uint64_t revision = 0;
  const AsObject* object = nullptr;
  DisplayMatrix matrix;
  bool on_stage = false;
};
inline constexpr unsigned kPlaceMemoBits = 7;
inline constexpr std::size_t kPlaceMemoSize = std::size_t{1} << kPlaceMemoBits;
// Chains with more uncached objects than this are not memoised, and callers fall back to the
// direct computation.
inline constexpr std::size_t kPlaceChainLimit = 64;
thread_local std::array<PlaceMemo, kPlaceMemoSize> t_places;
thread_local bool t_delivering = false;

// Each object has one possible slot and a colliding object overwrites it, so a reader must compare
// both object and revision before using the entry.
PlaceMemo& place_slot(const AsObject* o) {
  // Fibonacci hashing: objects allocated at a regular stride still spread over the slots.
  const std::uint64_t h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(o)) * 0x9E3779B97F4A7C15ull;
  // Keeps the top 7 bits of the product, a shift by 57, which gives an index from 0 to 127.
  return t_places[h >> (64 - kPlaceMemoBits)];
}

// The memo entry of `o`, made from its nearest kept ancestor; null outside delivery or for a
// chain too long to keep.
const PlaceMemo* place_of(const AsObject* o) {
  if (!t_delivering) return nullptr;
  const std::uint64_t revision = display_revision();
  const auto kept = [&](const AsObject* a) {
    const PlaceMemo& m = place_slot(a);
    return m.object == a && m.revision == revision ? &m : nullptr;
  };
  if (const PlaceMemo* m = kept(o)) return m;
  std::array<const AsObject*, kPlaceChainLimit> chain;
  std::size_t n = 0;
  const PlaceMemo* base = nullptr;
  const AsObject* top = nullptr;
  for (const AsObject* a = o; a != nullptr; a = display_node_of(a).parent) {
    // The climb ends at the first ancestor with a valid entry. If the parent of o is kept, the
    // chain holds o alone and one concatenation finishes the job.
    if ((base = kept(a)) != nullptr) break;
    if (n == chain.size()) return nullptr;
    chain[n++] = a;
    top = a;
  }
  // Matrix and stage flag are copied out before any slot is written, because base points into the
  // table and the loop below may overwrite its entry.
  DisplayMatrix m = base != nullptr ? base->matrix : DisplayMatrix{};
  // Without a kept ancestor, the chain counts as on the stage only if its topmost object is the
  // stage itself.
  const bool on_stage = base != nullptr ? base->on_stage : top == player().stage;
  const PlaceMemo* made = nullptr;
  // Runs from the outermost object down to o, so each matrix builds on its parent's, and the
  // ancestors are kept for later lookups too.
  while (n > 0) {
    const AsObject* a = chain[--n];
    // The topmost object has no parent, so its own matrix is already the concatenated one.
    m = base == nullptr && a == top ? display_node_of(a).matrix : matrix_concat(m, display_node_of(a).matrix);
    PlaceMemo& slot = place_slot(a);
    slot = {revision, a, m, on_stage};
    made = &slot;
  }
  // Two objects of the chain may share a slot; the last one written is o's.
  return made != nullptr && made->object == o ? made : nullptr;
}

bool on_stage_now(const AsObject* o) {
  const PlaceMemo* m = place_of(o);
  return m != nullptr ? m->on_stage : is_on_stage(o);
}

std::array<double, 2> pointer_in(const AsObject* o, double x, double y) {
  const PlaceMemo* m = place_of(o);
  return m != nullptr ? transform_point(matrix_invert(m->matrix), x, y) : stage_to_local(o, x, y);
}

// Marks the delivery of a record.
class RecordScope {
 public:
  // Saves the earlier flag rather than assuming false, so a nested delivery does not switch the
  // memo off for the outer one.
  RecordScope() : saved_(t_delivering) { t_delivering = true; }
  ~RecordScope() { t_delivering = saved_; }
  RecordScope(const RecordScope&) = delete;
  RecordScope& operator=(const RecordScope&) = delete;

 private:
  bool saved_;
};

// An error thrown by a listener is reported here and goes no further, so the remaining events of
// the record are still sent.
void report_if_threw(DispatchResult r, std::string_view context) {
  if (r == DispatchResult::kThrew) report_uncaught_error(context);
}

DispatchResult dispatch_plain_event(AsObject* target, std::string_view type, bool bubbles) {
  const auto [event, data] = new_event(flash_classes().event, type, bubbles);
  (void)data;
  const DispatchResult r = dispatch_event(target, object::object_value(event));
  report_if_threw(r, type);
  return r;
}

// The object under the pointer that takes mouse events, else the stage.
AsObject* pointer_target(Player& p) {
  const HitResult hit = hit_test_point(p.stage, p.pointer_x, p.pointer_y, 0);
  // Content that takes no mouse events counts as a miss here, so the caller always gets a target.
  return hit.code == kHitMouse ? hit.object : p.stage;
}

bool is_input_field(const AsObject* o) {
  if (o == nullptr) return false;
  const DisplayNode& node = display_node_of(o);
  const DisplayContentProbes& probes = display_content_probes();
  if (node.kind != kKindTextField || probes.text_field_input == nullptr) return false;
  const std::optional<TextFieldInput> in = probes.text_field_input(node);
  return in && in->input;
}

constexpr std::string_view kDownTypes[3] = {"mouseDown", "rightMouseDown", "middleMouseDown"};
constexpr std::string_view kUpTypes[3] = {"mouseUp", "rightMouseUp", "middleMouseUp"};
constexpr std::string_view kClickTypes[3] = {"click", "rightClick", "middleClick"};

// Flags above kRightButton all map to 2, which keeps the index inside the three-entry name tables.
std::size_t button_index(std::uint8_t flag) { return flag <= kRightButton ? flag : 2; }

// The button state, focus and pressed object are all set before the event goes out, so listeners
// already see them.
void press(Player& p, AsObject* target, std::size_t button) {
  if (button == kLeftButton) {
    p.button_down = 1;
    if (is_input_field(target)) {
      p.focus = target;
    } else if (is_input_field(p.focus)) {
      // Pressing elsewhere takes the focus from an input field only; focus held by another kind of
      // object stays.
      p.focus = nullptr;
    }
  }
  p.pressed[button] = target;
  (void)dispatch_mouse_event(kDownTypes[button], target, true, nullptr, 0);
}

void release(Player& p, AsObject* target, std::size_t button) {
  if (button == kLeftButton) p.button_down = 0;
  AsObject* previous = p.pressed[button];
  // Cleared before any listener runs, so one press can be paired with only one release.
  p.pressed[button] = nullptr;
  (void)dispatch_mouse_event(kUpTypes[button], target, true, nullptr, 0);
  // A click needs press and release on the same object. With no press recorded, previous is null
  // and no click follows.
  if (previous == target) {
    if (button == kLeftButton) {
      const double now = player_clock_ms();
      // The second left click of a pair sends doubleClick in place of click, provided the target
      // has it enabled; otherwise it is another plain click.
      if (target == p.last_click_target && now - p.last_click_time <= kDoubleClickMs &&
          display_node_of(target).double_click_enabled) {
        // Forgetting the pair makes a third quick click start afresh: three in a row give click,
        // doubleClick, click.
        p.last_click_target = nullptr;
        p.last_click_time = -std::numeric_limits<double>::infinity();
        (void)dispatch_mouse_event("doubleClick", target, true, nullptr, 0);
        return;
      }
      p.last_click_target = target;
      p.last_click_time = now;
    }
    (void)dispatch_mouse_event(kClickTypes[button], target, true, nullptr, 0);
  } else if (button == kLeftButton && previous != nullptr && is_on_stage(previous)) {
    (void)dispatch_mouse_event("releaseOutside", previous, true, nullptr, 0);
  }
}

// A code point appended as UTF-16; surrogates and codes beyond the last plane as "?".
void append_code_point(std::u16string& text, std::uint32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    text.push_back(u'?');
  } else if (c > 0xFFFF) {
    // Splits the code into a surrogate pair. U+1F600 leaves 0xF600, whose upper bits 0x3D give
    // 0xD83D and lower ten bits 0x200 give 0xDE00.
    c -= 0x10000;
    text.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    text.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    text.push_back(static_cast<char16_t>(c));
  }
}

// Typing into an input text field: characters are added at the end, Backspace drops the last
// code unit; selection, caret and restrict are not consulted.
void edit_input_field(AsObject* field, std::uint32_t key_code, std::uint32_t c) {
  DisplayNode& node = display_node_of(field);
  const DisplayContentProbes& probes = display_content_probes();
  if (node.kind != kKindTextField || probes.text_field_input == nullptr || probes.set_text_field_text == nullptr) {
    return;
  }
  std::optional<TextFieldInput> in = probes.text_field_input(node);
  if (!in || !in->input) return;
  std::u16string& text = in->text;
  if (key_code == 8) {
    if (!text.empty()) text.pop_back();
  } else if (c < 32 || c == 127) {
    // Control characters are dropped, except that key code 13 adds a line break in a multiline
    // field. That break is not counted against max_chars.
    if (key_code != 13 || !in->multiline) return;
    text.push_back(u'\r');
  } else if (in->max_chars <= 0 || text.size() < static_cast<std::size_t>(in->max_chars)) {
    append_code_point(text, c);
  } else {
    // A full field stays as it is and sends no change event. A max_chars of zero or less means no
    // limit.
    return;
  }
  // The text is stored before the change event, so listeners read the new value.
  probes.set_text_field_text(node, text);
  (void)dispatch_plain_event(field, "change", true);
}

void deliver_key(Player& p, const InputEvent& e) {
  // Focus on an object that has left the stage is passed over but not cleared, so it works again
  // if the object returns.
  AsObject* target = p.focus != nullptr && is_on_stage(p.focus) ? p.focus : p.stage;
  const bool down = e.flag == 1;
  const std::string_view type = down ? "keyDown" : "keyUp";
  const auto [event, data] = new_event(flash_classes().keyboard_event, type, true);
  data->key_code = static_cast<std::uint32_t>(e.code);
  data->char_code = e.character();
  data->key_location = 0;
  data->ctrl_key = p.ctrl_key != 0;
  data->alt_key = p.alt_key != 0;
  data->shift_key = p.shift_key != 0;
  report_if_threw(dispatch_event(target, object::object_value(event)), type);
  // The edit follows the keyDown event, so listeners still see the old text. It applies to the
  // target chosen above, even if a listener moved the focus or the dispatch reported an error.
  if (down) edit_input_field(target, static_cast<std::uint32_t>(e.code), e.character());
}

}  // namespace

bool& input_trace_enabled() {
  // The environment is read once, on the first call; after that the setting changes only through
  // the returned reference.
  static bool on = std::getenv("SWDM_TRACE_INPUTS") != nullptr;
  return on;
}

// The object itself comes first and its outermost ancestor last; a null object gives an empty
// chain.
void ancestor_chain(AsObject* object, std::vector<AsObject*>& out) {
  out.clear();
  for (AsObject* o = object; o != nullptr; o = display_node_of(o).parent) out.push_back(o);
}

// Written from the outermost ancestor inwards, each step as name[class] with " / " between, for
// example a[Sprite] / b[TextField].
std::string input_trace_path(AsObject* target) {
  std::vector<AsObject*> chain;
  ancestor_chain(target, chain);
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (it != chain.rbegin()) path += " / ";
    // Converting a name can raise an exception. It is taken off here so that tracing leaves none
    // pending, and the step then shows only its class.
    const object::Result<AsString*> name = object::to_string(display_node_of(*it).name);
    if (name) {
      path += object::to_utf8(*name);
    } else if (object::exception_pending()) {
      (void)object::take_exception();
    }
    path += '[';
    path += class_name_of(*it);
    path += ']';
  }
  return path;
}

// Button and modifier flags are copied from the player state, so callers must update that state
// first. The target must not be null, while a null related object is passed on as a null value.
DispatchResult dispatch_mouse_event(std::string_view type, AsObject* target, bool bubbles, AsObject* related,
                                    std::int32_t delta) {
  Player& p = player();
  if (input_trace_enabled() && type != "mouseMove") {
    std::string line = "[input] ";
    line += type;
    line += " -> ";
    line += input_trace_path(target);
    line += '\n';
    platform::write_stderr(line);
  }
  const auto [event, data] = new_event(flash_classes().mouse_event, type, bubbles);
  // A singular matrix inverts to the negated translation alone.
  const auto [lx, ly] = pointer_in(target, p.pointer_x, p.pointer_y);
  data->local_x = lx;
  data->local_y = ly;
  data->related_object = related != nullptr ? object::object_value(related) : abi::kNull;
  data->button_down = p.button_down != 0;
  data->ctrl_key = p.ctrl_key != 0;
  data->alt_key = p.alt_key != 0;
  data->shift_key = p.shift_key != 0;
  data->delta = delta;
  const DispatchResult r = dispatch_event(target, object::object_value(event));
  report_if_threw(r, type);
  return r;
}

// Sends the events for moving from the current hover object to next, where null means nothing is
// hovered. Going from A to B under a common parent sends mouseOut and rollOut to A, then rollOver
// and mouseOver to B; the parent gets no roll events of its own.
void update_hover(AsObject* next) {
  Player& p = player();
  if (next == p.hover) return;
  std::vector<AsObject*> old_chain;
  std::vector<AsObject*> new_chain;
  old_chain.swap(t_old_chain);
  new_chain.swap(t_new_chain);
  AsObject* old = p.hover;
  // If the old object has left the stage, its chain stays empty and no out events are sent for it
  // or its ancestors.
  if (old != nullptr && on_stage_now(old)) {
    ancestor_chain(old, old_chain);
  } else {
    old_chain.clear();
  }
  ancestor_chain(next, new_chain);
  // Set before the first event, so a nested call from a listener compares against the new hover
  // object.
  p.hover = next;
  if (!old_chain.empty()) {
    (void)dispatch_mouse_event("mouseOut", old, true, next, 0);
    for (AsObject* o : old_chain) {
      // Innermost first, without bubbling, since each object left is told separately. Stage
      // membership is checked again each time because an earlier listener may have removed the
      // object.
      if (!contains(new_chain, o) && on_stage_now(o)) (void)dispatch_mouse_event("rollOut", o, false, next, 0);
    }
  }
  // Walks the new chain backwards, so an outer container hears rollOver before the objects inside
  // it.
  for (auto it = new_chain.rbegin(); it != new_chain.rend(); ++it) {
    if (!contains(old_chain, *it) && on_stage_now(*it)) (void)dispatch_mouse_event("rollOver", *it, false, old, 0);
  }
  if (next != nullptr && on_stage_now(next)) (void)dispatch_mouse_event("mouseOver", next, true, old, 0);
  // Emptied before being handed back, so the scratch vectors keep capacity but no object pointers.
  old_chain.clear();
  new_chain.clear();
  old_chain.swap(t_old_chain);
  new_chain.swap(t_new_chain);
}

void deliver_input_event(const InputEvent& e) {
  // Turns the place memo on until this function returns.
  const RecordScope scope;
  Player& p = player();
  switch (e.kind) {
    case kInputPointerMove:
    case kInputButtonDown:
    case kInputButtonUp:
    case kInputWheel: {
      // The old position is kept so that a move record repeating the same point updates the hover
      // but sends no mouseMove.
      const double old_x = p.pointer_x;
      const double old_y = p.pointer_y;
      p.pointer_x = e.x();
      p.pointer_y = e.y();
      AsObject* target = pointer_target(p);
      // Hover events come before the record's own event. The target is not tested again
      // afterwards, even if a hover listener changed the tree.
      update_hover(target);
      if (e.kind == kInputPointerMove) {
        // A NaN never compares equal, so it counts as a move.
        if (!(p.pointer_x == old_x) || !(p.pointer_y == old_y)) {
          (void)dispatch_mouse_event("mouseMove", target, true, nullptr, 0);
        }
      } else if (e.kind == kInputButtonDown) {
        press(p, target, button_index(e.flag));
      } else if (e.kind == kInputButtonUp) {
        release(p, target, button_index(e.flag));
      } else {
        (void)dispatch_mouse_event("mouseWheel", target, true, nullptr, e.code);
      }
      break;
    }
    case kInputKey:
      deliver_key(p, e);
      break;
    case kInputPointerLeave:
      // With no next object only the out events are sent, and mouseLeave follows on the stage
      // itself.
      update_hover(nullptr);
      (void)dispatch_plain_event(p.stage, "mouseLeave", false);
      break;
    // Sends no event; the flags show up in the mouse and key events of later records.
    case kInputModifiers:
      p.ctrl_key = e.flag;
      p.alt_key = e.alt;
      p.shift_key = e.shift;
      break;
    default:
      break;
  }
}

void deliver_input(std::span<const InputEvent> events) {
  // Strictly in order, one record finished before the next, so each hit test sees what earlier
  // listeners changed.
  for (const InputEvent& e : events) deliver_input_event(e);
}

void install_input_delivery() { frame_hooks().deliver_input = &deliver_input; }

}  // namespace orv::flash
