/*
 * Adds a section of rows to the game's own options screen and keeps it working from frame to
 * frame. The step hook tries to build the section until the game's objects exist, and from then on
 * does the upkeep: highlights, help texts and closing the list of frame rates. Clicks change the
 * shared settings, save them and redraw the rows from them, so the settings stay the one source of
 * what is shown. The display objects are held in a single panel record, which a root callback
 * marks once it is built. An error in a step is reported and ends the stepping until a reset.
 */
#include "runtime/files/options_panel.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>

#include "runtime/builtins/installer.h"
#include "runtime/files/settings.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/events.h"
#include "runtime/flash/frame_hooks.h"
#include "runtime/flash/player.h"
#include "runtime/memory/gc_roots.h"
#include "runtime/object/calls.h"
#include "runtime/object/classes.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/object.h"
#include "runtime/object/props.h"
#include "runtime/object/strings.h"
#include "runtime/object/value.h"
#include "runtime/window/loop_host.h"

namespace orv::files {
namespace {

using object::AsString;
using object::NamespaceSelector;
using object::Result;
using object::Thrown;

constexpr std::string_view kGamePackage = "com.velq.games.swdm.steam";
constexpr std::string_view kDynPackage = "com.velq.games.swdm.steam.mcDyn";
constexpr std::string_view kContext = "the orvantis options";

// The height is nine steps of 30, so a pointer inside the list falls on a row index from 0 to 8.
constexpr double kListWidth = 401;
constexpr double kListHeight = 270;
constexpr double kChoiceStep = 30;
// The right edge, within the row, that the Max FPS value is aligned to; the arrow is drawn to the
// right of it.
constexpr double kLabelRight = 362;

OptionsPanel g_panel;
// Keeps mark_panel from being registered twice; cleared only by reset_options_panel.
bool g_roots_registered = false;

// The names the upkeep reads every frame, interned once when the panel is built (atoms are
// never freed, but a fresh runtime makes new ones).
struct Names {
  AsString* plate = nullptr;
  AsString* current_frame = nullptr;
  AsString* goto_and_stop = nullptr;
  AsString* y = nullptr;
  AsString* mouse_x = nullptr;
  AsString* mouse_y = nullptr;
  AsString* contents = nullptr;
  AsString* length = nullptr;
  AsString* info_panel = nullptr;
  AsString* gv = nullptr;
  object::NamespaceId game_package{};
};
Names g_names;

// The namespaces public_name_of gave, by class and name: class records and their traits stay
// as they are for the whole run, and the upkeep asks the same few questions every frame.
struct NameCacheEntry {
  const object::AsClass* cls = nullptr;
  const AsString* name = nullptr;
  object::NamespaceId ns = object::NS_PUBLIC;
};
std::array<NameCacheEntry, 32> g_name_cache{};

// Names are compared by pointer, so `name` must be interned. Values without a class are answered
// before the cache, which is why an unused entry, with its null class, can never match.
object::NamespaceId cached_name_of(Value o, AsString* name) {
  if (!abi::is_object(o)) return object::NS_PUBLIC;
  const object::AsClass* cls = object::as_object(o)->cls;
  if (cls == nullptr) return object::NS_PUBLIC;
  // Each key has one possible slot of the 32. Since the entry keeps both pointers in full, two
  // keys that share a slot merely displace each other and never give a wrong namespace.
  const std::uintptr_t key = reinterpret_cast<std::uintptr_t>(cls) ^ (reinterpret_cast<std::uintptr_t>(name) >> 4);
  NameCacheEntry& e = g_name_cache[(key ^ (key >> 9)) % g_name_cache.size()];
  if (e.cls != cls || e.name != name) e = {cls, name, public_name_of(o, name)};
  return e.ns;
}

void intern_names() {
  g_name_cache = {};
  // Filled by position: the order here must follow the fields of Names. Nearly all of them have
  // the same type, so a swap would still compile.
  g_names = Names{object::intern_str("plate"),
                  object::intern_str("currentFrame"),
                  object::intern_str("gotoAndStop"),
                  object::intern_str("y"),
                  object::intern_str("mouseX"),
                  object::intern_str("mouseY"),
                  object::intern_str("arrCntContents"),
                  object::intern_str("length"),
                  object::intern_str("mcInfoPanel"),
                  object::intern_str("GV"),
                  object::intern_namespace(object::NamespaceKind::kPublic, object::intern_str(kGamePackage))};
}

// The Thrown made here carries no error itself; use this only where a failed call has already left
// its exception pending.
std::unexpected<Thrown> threw() { return std::unexpected(Thrown{}); }

Result<Value> from_native(abi::NativeResult r) {
  if (r.threw != 0) return threw();
  return r.value;
}

// Game members may be declared in a namespace other than the public one, so the object's class is
// asked which namespace the name has before the read.
Result<Value> get_named(Value o, AsString* name) {
  return object::get_property(o, name, NamespaceSelector::of(cached_name_of(o, name)), nullptr);
}

Result<Value> get_named(Value o, std::string_view name) { return get_named(o, object::intern_str(name)); }

// A path of names, read one name at a time.
Result<Value> get_path(Value o, std::initializer_list<AsString*> path) {
  // With {plate, currentFrame} this reads row.plate.currentFrame; the first read that throws ends
  // the walk.
  Value at = o;
  for (AsString* name : path) {
    Result<Value> next = get_named(at, name);
    if (!next) return next;
    at = *next;
  }
  return at;
}

Result<void> set_named(Value o, std::string_view name, Value v) {
  AsString* n = object::intern_str(name);
  return object::set_property(o, n, NamespaceSelector::of(cached_name_of(o, n)), v, nullptr, false);
}

// Unlike get_named, this looks the method up in the public namespace without asking the class.
Result<Value> call_named(Value o, AsString* name, std::initializer_list<Value> args = {}) {
  return from_native(
      object::call_property(o, name, NamespaceSelector::of(object::NS_PUBLIC), args.begin(), args.size(), nullptr));
}

Result<Value> call_named(Value o, std::string_view name, std::initializer_list<Value> args = {}) {
  return call_named(o, object::intern_str(name), args);
}

// The class NAME of PACKAGE: not found reads as undefined.
Result<Value> game_class(std::string_view package, std::string_view name) {
  const object::NamespaceId ns = object::intern_namespace(object::NamespaceKind::kPublic, object::intern_str(package));
  const object::Lookup found = object::get_global_property(object::intern_str(name), NamespaceSelector::of(ns));
  if (found.state == object::LookupState::kThrew) return threw();
  if (found.state != object::LookupState::kFound) return abi::kUndefined;
  return found.value;
}

// A missing class becomes null, so constructing it raises the non-constructor error.
Result<Value> construct_named(std::string_view package, std::string_view name, std::initializer_list<Value> args) {
  Result<Value> cls = game_class(package, name);
  if (!cls) return cls;
  const Value callee = abi::is_undefined(*cls) ? abi::kNull : *cls;
  return from_native(object::construct_value(callee, args.begin(), args.size()));
}

// Interned texts are atoms, so a label or help text set again and again is one shared string, and
// it needs no root.
Value text_value(std::string_view text) { return object::string_value(object::intern_str(text)); }

// Fails when either the read or the conversion throws; a value that is no number comes back as
// NaN, which callers have to expect.
Result<double> number_named(Value o, AsString* name) {
  Result<Value> v = get_named(o, name);
  if (!v) return threw();
  return object::to_number(*v);
}

Result<double> number_named(Value o, std::string_view name) { return number_named(o, object::intern_str(name)); }

// The display node of V; anything else raises TypeError #1034.
Result<flash::DisplayNode*> display_node(Value v) {
  flash::DisplayNode* node = flash::as_display_object(v);
  if (node == nullptr) return threw();
  return node;
}

Result<void> add_native_listener(Value target, std::string_view type, bool use_capture, std::string_view name,
                                 abi::NativeFn fn) {
  const Value listener = builtins::new_native_function(name, fn);
  // The arguments are type, listener, useCapture and priority 0. The weak-reference argument stays
  // at its default of false, so the target keeps the listener function alive.
  Result<Value> r =
      call_named(target, "addEventListener", {text_value(type), listener, abi::box_boolean(use_capture), abi::kIntZero});
  if (!r) return threw();
  return {};
}

Result<Value> new_option_row(std::string_view text, double x, double y) {
  return construct_named(kDynPackage, "McOptPanel", {text_value(text), abi::box_number(x), abi::box_number(y), abi::kFalse});
}

// Frame 2 of a plate is its highlight, frame 1 its plain look.
Result<void> set_frame(Value clip, double frame) {
  Result<double> current = number_named(clip, g_names.current_frame);
  if (!current) return threw();
  // The upkeep comes here every frame, so the clip is told to move only when its frame differs.
  if (*current != frame) {
    if (!call_named(clip, g_names.goto_and_stop, {abi::box_number(frame)})) return threw();
  }
  return {};
}

Result<void> set_plate(Value row, bool on) {
  Result<Value> plate = get_named(row, g_names.plate);
  if (!plate) return threw();
  return set_frame(*plate, on ? 2 : 1);
}

Result<Value> info_panel() {
  const object::Lookup gv = object::get_global_property(g_names.gv, NamespaceSelector::of(g_names.game_package));
  if (gv.state == object::LookupState::kThrew) return threw();
  // With no GV the read goes on from undefined and get_property settles the outcome. By contrast,
  // build takes a missing GV to mean that the game is not ready.
  if (gv.state != object::LookupState::kFound) return get_named(abi::kUndefined, g_names.info_panel);
  return get_named(gv.value, g_names.info_panel);
}

// Called again on every frame that a row stays lit, so the panel is reset before the text is
// added, and its own frame step runs last, once it has both text and parent.
Result<void> show_info_panel(Value parent, std::string_view text) {
  Result<Value> panel = info_panel();
  if (!panel) return threw();
  // 4278190080 is beyond the int range (2147483647), so it is passed as a Number and not boxed as
  // an int.
  if (!call_named(*panel, "reset", {abi::box_int(360), abi::box_number(4278190080.0)})) return threw();
  if (!call_named(*panel, "addTextfield", {abi::box_int(15984813), text_value(text), abi::kFalse, abi::box_int(12),
                                           abi::kNull, abi::box_int(-1)})) {
    return threw();
  }
  if (!call_named(parent, "addChild", {*panel})) return threw();
  if (!call_named(*panel, "doEnterFrame")) return threw();
  return {};
}

Result<void> hide_info_panel(Value parent) {
  Result<Value> panel = info_panel();
  if (!panel) return threw();
  const flash::DisplayNode* node = flash::display_node_of_value(*panel);
  // removeChild raises an error for something that is not a child, so the panel is left alone
  // unless `parent` holds it right now.
  if (node == nullptr || !abi::is_object(parent) || node->parent != object::as_object(parent)) return {};
  if (!call_named(parent, "removeChild", {*panel})) return threw();
  return {};
}

// Opens or closes the list of frame rates. Closing a list that is not on display is no error, and
// list_open changes only after the display work has succeeded.
Result<void> show_fps_choices(bool open) {
  OptionsPanel& p = g_panel;
  Result<Value> cnt = get_named(p.mc_options, "cnt");
  if (!cnt) return threw();
  if (open) {
    Result<double> y = number_named(p.max_fps_row, "y");
    if (!y) return threw();
    if (!set_named(p.choice_list, "x", abi::box_number(559))) return threw();
    // The list opens upward, its foot on the top edge of the row: a row at y 430 puts the list at
    // 160.
    if (!set_named(p.choice_list, "y", abi::box_number(*y - kListHeight))) return threw();
    if (!call_named(*cnt, "addChild", {p.choice_list})) return threw();
    // Remembered so that upkeep notices when the row has moved away from under the open list.
    p.list_row_y = *y;
  } else {
    Result<flash::DisplayNode*> node = display_node(p.choice_list);
    if (!node) return threw();
    if (abi::is_object(*cnt) && (*node)->parent == object::as_object(*cnt)) {
      if (!call_named(*cnt, "removeChild", {p.choice_list})) return threw();
    }
  }
  p.list_open = open;
  return {};
}

// Redraws every row from the settings and keeps no state of its own, so it can be run after any
// change. It needs the panel's fields to be set.
Result<void> options_panel_update() {
  OptionsPanel& p = g_panel;
  const Settings& s = settings();
  // Frame 2 of a row's `btn` shows the setting as on, frame 1 as off.
  const std::pair<Value, bool> toggles[] = {{p.vsync_row, s.vsync.load(std::memory_order_relaxed)},
                                            {p.lanczos_row, s.lanczos.load(std::memory_order_relaxed)},
                                            {p.trees_row, s.sharp_trees.load(std::memory_order_relaxed)}};
  for (const auto& [row, on] : toggles) {
    Result<Value> btn = get_named(row, "btn");
    if (!btn || !call_named(*btn, "gotoAndStop", {abi::box_int(on ? 2 : 1)})) return threw();
  }
  const std::uint32_t max_fps = s.max_fps.load(std::memory_order_relaxed);
  if (!set_named(p.max_fps_text, "text", text_value(fps_label(max_fps)))) return threw();
  // The width can be read only after the new text is set. A text 40 wide is placed at x 322, so
  // that it ends at 362 whatever its length.
  Result<double> width = number_named(p.max_fps_text, "textWidth");
  if (!width) return threw();
  if (!set_named(p.max_fps_text, "x", abi::box_number(kLabelRight - *width))) return threw();
  // Here `btn` stays on frame 2 and its visibility carries the choice: only the row equal to
  // max_fps shows it. A value that equals no choice hides them all.
  for (std::size_t i = 0; i < kChoiceCount; ++i) {
    Result<Value> btn = get_named(p.choice_rows[i], "btn");
    if (!btn || !call_named(*btn, "gotoAndStop", {abi::box_int(2)})) return threw();
    if (!set_named(*btn, "visible", abi::box_boolean(max_fps == kFpsChoices[i]))) return threw();
  }
  return {};
}

// --- listeners: each does nothing before the build; an error goes to the dispatcher's report

abi::NativeResult finish(Result<void> done) {
  return done ? object::native_value(abi::kUndefined) : object::native_threw();
}

// The value is stored first, because the redraw reads it back from the settings.
Result<void> toggle(std::atomic<bool>& setting) {
  setting.store(!setting.load(std::memory_order_relaxed), std::memory_order_relaxed);
  save_settings();
  return options_panel_update();
}

abi::NativeResult vsync_clicked(Value, const Value*, std::uint64_t) {
  if (!g_panel.built) return object::native_value(abi::kUndefined);
  return finish(toggle(settings().vsync));
}

abi::NativeResult lanczos_clicked(Value, const Value*, std::uint64_t) {
  if (!g_panel.built) return object::native_value(abi::kUndefined);
  settings().filter_generation.fetch_add(1, std::memory_order_relaxed);
  return finish(toggle(settings().lanczos));
}

abi::NativeResult trees_clicked(Value, const Value*, std::uint64_t) {
  if (!g_panel.built) return object::native_value(abi::kUndefined);
  return finish(toggle(settings().sharp_trees));
}

// The same click opens and closes the list. This relies on `pressed` ignoring the row: the mouse
// goes down before the click comes, and a list closed by the press would be opened again here.
abi::NativeResult limit_clicked(Value, const Value*, std::uint64_t) {
  if (!g_panel.built) return object::native_value(abi::kUndefined);
  return finish(show_fps_choices(!g_panel.list_open));
}

// One listener serves all choices. It hangs on a row's plate, so the plate's parent is compared
// with choice_rows, and the index found there selects the rate in kFpsChoices.
abi::NativeResult choice_clicked(Value, const Value* argv, std::uint64_t argc) {
  if (!g_panel.built || argc < 1) return object::native_value(abi::kUndefined);
  const flash::EventData* e = flash::as_event(argv[0]);
  if (e == nullptr) return object::native_threw();  // not an Event: the error is pending
  // current_target is the plate that the listener was added to, whereas target could be something
  // deeper inside it.
  Result<flash::DisplayNode*> plate = display_node(e->current_target);
  if (!plate) return object::native_threw();
  const Value parent = (*plate)->parent != nullptr ? object::object_value((*plate)->parent) : abi::kNull;
  for (std::size_t i = 0; i < kChoiceCount; ++i) {
    if (g_panel.choice_rows[i] != parent) continue;
    settings().max_fps.store(kFpsChoices[i], std::memory_order_relaxed);
    save_settings();
    if (!show_fps_choices(false)) return object::native_threw();
    return finish(options_panel_update());
  }
  return object::native_value(abi::kUndefined);
}

// Closes the open list when the mouse goes down anywhere outside it.
abi::NativeResult pressed(Value, const Value* argv, std::uint64_t argc) {
  if (!g_panel.built || !g_panel.list_open || argc < 1) return object::native_value(abi::kUndefined);
  const flash::EventData* e = flash::as_event(argv[0]);
  if (e == nullptr) return object::native_threw();  // not an Event: the error is pending
  Value at = e->target;
  // Climbs from what was pressed toward the stage. Meeting the list or its row on the way leaves
  // the list to their own click listeners; running out of parents means that the press was
  // elsewhere.
  while (!abi::is_nullish(at)) {
    if (at == g_panel.choice_list || at == g_panel.max_fps_row) return object::native_value(abi::kUndefined);
    Result<flash::DisplayNode*> node = display_node(at);
    if (!node) return object::native_threw();
    at = (*node)->parent != nullptr ? object::object_value((*node)->parent) : abi::kNull;
  }
  return finish(show_fps_choices(false));
}

// --- build and upkeep

void mark_panel(memory::MarkStack& stack) {
  const OptionsPanel& p = g_panel;
  // The fields are filled together at the end of the build, so before that there is nothing here
  // to mark.
  if (!p.built) return;
  for (const Value v : {p.mc_options, p.scr_options, p.vsync_row, p.max_fps_row, p.lanczos_row, p.trees_row,
                        p.max_fps_text, p.choice_list}) {
    memory::mark_value(stack, v);
  }
  for (const Value v : p.choice_rows) memory::mark_value(stack, v);
}

// The greatest yReal of the screen's items, from 0, NaN skipped.
Result<double> greatest_y_real(Value contents) {
  Result<double> length = number_named(contents, "length");
  if (!length) return threw();
  // Brings any length into the range an array can have, which bounds the loop: NaN and negative
  // numbers count as 0, and the top is 2^32 - 1.
  const double n = std::isnan(*length) ? 0 : std::clamp(*length, 0.0, 4294967295.0);
  double greatest = 0;
  for (double i = 0; i < n; ++i) {
    Result<Value> item = object::get_property_by_value(contents, abi::box_number(i), NamespaceSelector::of(object::NS_PUBLIC));
    if (!item) return threw();
    Result<double> y = number_named(*item, "yReal");
    if (!y) return threw();
    // Items at 40, NaN and 310 give 310; an empty screen gives 0.
    if (!std::isnan(*y)) greatest = std::max(greatest, *y);
  }
  return greatest;
}

// The arrow is a triangle pointing down, 11 wide and 6.5 high. Moved by 374 it covers x 379 to 390
// of the row, clear of the value text that ends at 362.
Result<void> draw_arrow(Value row) {
  Result<Value> arrow = construct_named("flash.display", "Shape", {});
  if (!arrow) return threw();
  Result<Value> g = get_named(*arrow, "graphics");
  if (!g) return threw();
  if (!call_named(*g, "beginFill", {abi::box_int(15984813), abi::box_int(1)}) ||
      !call_named(*g, "moveTo", {abi::box_int(5), abi::box_int(8)}) ||
      !call_named(*g, "lineTo", {abi::box_int(16), abi::box_int(8)}) ||
      !call_named(*g, "lineTo", {abi::box_number(10.5), abi::box_number(14.5)}) || !call_named(*g, "endFill")) {
    return threw();
  }
  if (!set_named(*arrow, "x", abi::box_int(374)) || !set_named(*arrow, "y", abi::box_int(5))) return threw();
  if (!call_named(row, "addChild", {*arrow})) return threw();
  return {};
}

// Fills `rows` in the order of kFpsChoices. Both the click listener and the highlighting count on
// row i standing for choice i.
Result<Value> make_choice_list(std::array<Value, kChoiceCount>& rows) {
  Result<Value> list = construct_named("flash.display", "Sprite", {});
  if (!list) return threw();
  Result<Value> back = construct_named("flash.display", "Shape", {});
  if (!back) return threw();
  Result<Value> g = get_named(*back, "graphics");
  if (!g) return threw();
  // The backing is added before the rows and so lies behind them. It is one unit taller than
  // kListHeight, the height used for pointer tests.
  if (!call_named(*g, "beginFill", {abi::kIntZero, abi::box_int(1)}) ||
      !call_named(*g, "drawRect", {abi::kIntZero, abi::kIntZero, abi::box_int(401), abi::box_int(271)}) ||
      !call_named(*g, "endFill") || !call_named(*list, "addChild", {*back})) {
    return threw();
  }
  for (std::size_t i = 0; i < kChoiceCount; ++i) {
    Result<Value> row = new_option_row(fps_label(kFpsChoices[i]), 0, 0);
    if (!row) return threw();
    // Row 0 is at y 0, row 1 at 30, row 2 at 60; light_choices divides by the same step to get
    // back from a y to a row.
    if (!set_named(*row, "y", abi::box_number(static_cast<double>(i) * kChoiceStep))) return threw();
    if (!call_named(*list, "addChild", {*row})) return threw();
    Result<Value> plate = get_named(*row, "plate");
    if (!plate || !add_native_listener(*plate, "click", false, "choice clicked", &choice_clicked)) return threw();
    rows[i] = *row;
  }
  return list;
}

// False when the game's objects are not there yet.
Result<bool> build() {
  // The build may be tried on many frames before it succeeds, but the names are interned only on
  // the first try.
  if (g_names.plate == nullptr) intern_names();
  Result<Value> gv = game_class(kGamePackage, "GV");
  if (!gv) return threw();
  // All the "not yet" returns come before anything is made or added to the screen, so a later try
  // starts clean. An error further down is not retried, because the step gives up on it.
  if (abi::is_nullish(*gv)) return false;
  Result<Value> main = get_named(*gv, "main");
  if (!main) return threw();
  if (abi::is_nullish(*main)) return false;
  Result<Value> mc = get_named(*main, "mcOptions");
  if (!mc) return threw();
  Result<Value> scr = get_named(*main, "scrOptions");
  if (!scr) return threw();
  if (abi::is_nullish(*mc) || abi::is_nullish(*scr)) return false;

  Result<Value> contents = get_named(*mc, "arrCntContents");
  if (!contents) return threw();
  Result<Value> cnt = get_named(*mc, "cnt");
  if (!cnt) return threw();
  // Measured before the new rows join the contents. If the lowest item is at 310, y0 is 390: the
  // title goes there and the two lines of rows at 430 and 470.
  Result<double> top = greatest_y_real(*contents);
  if (!top) return threw();
  const double y0 = 80 + *top;

  Result<Value> title = construct_named(kDynPackage, "McOptTitle",
                                        {text_value("Orvantis Options"), abi::box_int(127), abi::box_number(y0)});
  if (!title) return threw();
  Result<Value> vsync = new_option_row("Vertical sync", 89, y0 + 40);
  if (!vsync) return threw();
  Result<Value> maxfps = new_option_row("Max FPS", 559, y0 + 40);
  if (!maxfps) return threw();
  Result<Value> lanczos = new_option_row("Apply Lanczos filter", 89, y0 + 80);
  if (!lanczos) return threw();
  Result<Value> trees = new_option_row("Sharper trees", 559, y0 + 80);
  if (!trees) return threw();
  // This row is made only for its text field. addChild takes the field out of its old parent,
  // which gives the Max FPS row a second text, for the value beside the label.
  Result<Value> spare = new_option_row("", 0, 0);
  if (!spare) return threw();
  Result<Value> text = get_named(*spare, "tf");
  if (!text || !call_named(*maxfps, "addChild", {*text})) return threw();
  if (!draw_arrow(*maxfps)) return threw();

  // Each item goes into the screen's list as well as onto the display; light_choices later walks
  // that same list to put highlights out.
  for (const Value item : {*title, *vsync, *maxfps, *lanczos, *trees}) {
    if (!call_named(*contents, "push", {item}) || !call_named(*cnt, "addChild", {item})) return threw();
  }
  // Extends the scroll range down to the new rows: y0 of 390 gives 390 + 80 - 435 = 35. A shorter
  // screen, say y0 of 300, would give -55 and is held at 0.
  if (!set_named(*scr, "vpYMax", abi::box_number(std::max(y0 + 80 - 435, 0.0))) ||
      !call_named(*scr, "renderViewport")) {
    return threw();
  }

  std::array<Value, kChoiceCount> rows{};
  Result<Value> list = make_choice_list(rows);
  if (!list) return threw();

  const std::pair<Value, std::pair<std::string_view, abi::NativeFn>> clicks[] = {
      {*vsync, {"vsync clicked", &vsync_clicked}},
      {*maxfps, {"limit clicked", &limit_clicked}},
      {*lanczos, {"lanczos clicked", &lanczos_clicked}},
      {*trees, {"trees clicked", &trees_clicked}}};
  for (const auto& [row, listener] : clicks) {
    Result<Value> plate = get_named(row, "plate");
    if (!plate || !add_native_listener(*plate, "click", false, listener.first, listener.second)) return threw();
  }
  const Value stage = object::object_value(flash::player().stage);
  // Two listeners, because a capturing one on the stage does not run when the stage itself is the
  // target. A press on something deeper may reach both; the second call then finds the list closed
  // and returns.
  if (!add_native_listener(stage, "mouseDown", true, "pressed", &pressed) ||
      !add_native_listener(stage, "mouseDown", false, "pressed", &pressed)) {
    return threw();
  }

  // The panel is filled only after all the parts have been made and connected. Listeners attached
  // above test `built`, so they do nothing until it is set.
  OptionsPanel& p = g_panel;
  p.mc_options = *mc;
  p.scr_options = *scr;
  p.vsync_row = *vsync;
  p.max_fps_row = *maxfps;
  p.lanczos_row = *lanczos;
  p.trees_row = *trees;
  p.max_fps_text = *text;
  p.choice_list = *list;
  p.choice_rows = rows;
  p.built = true;
  if (!g_roots_registered) {
    memory::register_root_callback(&mark_panel);
    g_roots_registered = true;
  }
  // Has to follow the assignments above, since it draws through the panel's fields.
  if (!options_panel_update()) return threw();
  return true;
}

Result<void> light_choices(double mx, double my) {
  OptionsPanel& p = g_panel;
  const bool inside = mx >= 0 && mx < kListWidth && my >= 0 && my < kListHeight;
  // A my of 95 gives floor(95 / 30) = 3, the fourth row. Outside the list -1 equals no index, so
  // every choice goes dark.
  const double lit = inside ? std::floor(my / kChoiceStep) : -1;
  for (std::size_t j = 0; j < kChoiceCount; ++j) {
    if (!set_plate(p.choice_rows[j], static_cast<double>(j) == lit)) return threw();
  }
  // With the pointer over the list, the screen's items beneath may be lit as well, so their
  // highlights are put out and the help panel is taken away.
  if (inside) {
    Result<Value> items = get_named(p.mc_options, g_names.contents);
    if (!items) return threw();
    Result<double> length = number_named(*items, g_names.length);
    if (!length) return threw();
    const double n = std::isnan(*length) ? 0 : std::clamp(*length, 0.0, 4294967295.0);
    AsString* plate_name = g_names.plate;
    for (double i = 0; i < n; ++i) {
      Result<Value> item = object::get_property_by_value(*items, abi::box_number(i), NamespaceSelector::of(object::NS_PUBLIC));
      if (!item) return threw();
      // Items without a plate are passed over, so that reading one from them cannot raise an
      // error.
      if (!abi::is_object(*item) || !object::has_property(*item, plate_name)) continue;
      if (!set_plate(*item, false)) return threw();
    }
    if (!hide_info_panel(p.mc_options)) return threw();
  }
  // Comes last: the Max FPS row is itself among the items darkened above, and it stays lit for as
  // long as its list is open.
  return set_plate(p.max_fps_row, true);
}

// The work of one frame once the panel is built: close the list if it no longer fits the screen,
// else light its choices, and with no list open show the help for a lit row.
Result<void> upkeep() {
  OptionsPanel& p = g_panel;
  bool shown = abi::is_object(p.mc_options);
  if (shown) {
    Result<flash::DisplayNode*> node = display_node(p.mc_options);
    if (!node) return threw();
    // The options screen counts as shown while it has a parent on the display list.
    shown = (*node)->parent != nullptr;
  }
  if (!shown) {
    // A list left open is closed along with the screen, so it is not still there when the player
    // comes back.
    if (p.list_open) return show_fps_choices(false);
    return {};
  }
  if (p.list_open) {
    Result<double> y = number_named(p.max_fps_row, g_names.y);
    if (!y) return threw();
    // A changed y means that the row has moved, for example by scrolling, while the list stayed
    // where it was opened.
    if (*y != p.list_row_y && !show_fps_choices(false)) return threw();
  }
  // Tested afresh, because the lines above may just have closed the list.
  if (p.list_open) {
    Result<double> mx = number_named(p.choice_list, g_names.mouse_x);
    if (!mx) return threw();
    Result<double> my = number_named(p.choice_list, g_names.mouse_y);
    if (!my) return threw();
    return light_choices(*mx, *my);
  }
  // The order must match the texts in help_text, which gets the same index: vertical sync 0, Max
  // FPS 1, Lanczos 2, trees 3.
  const Value rows[] = {p.vsync_row, p.max_fps_row, p.lanczos_row, p.trees_row};
  for (std::size_t i = 0; i < 4; ++i) {
    Result<Value> current = get_path(rows[i], {g_names.plate, g_names.current_frame});
    if (!current) return threw();
    Result<double> frame = object::to_number(*current);
    if (!frame) return threw();
    // A plate on frame 2 marks the row under the pointer; the first such row supplies the help and
    // ends the search.
    if (*frame == 2) return show_info_panel(p.mc_options, help_text(i));
  }
  return {};
}

// The game's full-screen preference follows the window's toggle once the panel exists.
void apply_full_screen(bool full_screen) {
  const OptionsPanelView view = options_panel_view();
  if (!view.built) return;
  Result<Value> prefs = game_class(kGamePackage, "Prefs");
  // Each step runs only if the one before it succeeded, so the screen is not redrawn after a
  // failed write. A failure is reported but, unlike one in options_panel_step, does not stop the
  // panel.
  const bool done = prefs && set_named(*prefs, "fullScreen", abi::box_boolean(full_screen)) &&
                    call_named(view.mc_options, "renderBooleanOptions");
  if (!done) flash::report_uncaught_error(kContext);
}

}  // namespace

OptionsPanel& options_panel() { return g_panel; }

// The views point at literals and stay valid for good. A rate without a case, such as 75, gives
// the empty text.
std::string_view fps_label(std::uint32_t max_fps) {
  switch (max_fps) {
    case 0: return "Unlimited";
    case 30: return "30";
    case 45: return "45";
    case 60: return "60";
    case 90: return "90";
    case 120: return "120";
    case 144: return "144";
    case 165: return "165";
    case 240: return "240";
    default: return "";
  }
}

std::string_view help_text(std::size_t row) {
  static constexpr std::string_view kTexts[] = {
      "Draws in step with the screen's refresh.\nTurning it off lowers input delay, but the picture may tear",
      "Most frames drawn per second. Movement is smoothed up to this rate; the game's speed does not change.\n\n"
      "With vertical sync on, the screen's refresh rate is the upper limit",
      "Enlarges the game's low-resolution pictures (such as the battlefield ground) smoothly with a Lanczos filter, "
      "instead of as blocky squares.\n\n"
      "Pictures already made keep their look until the game makes them again (for example, at the next battle)",
      "Draws the battlefield's trees at the screen's full resolution.\n\n"
      "When off, trees are drawn at the game's own resolution and enlarged like the ground around them, so the "
      "whole battlefield has the same look.\n\n"
      "Takes effect at the next battle"};
  // An index past the last text gives an empty view, so a row added without its text shows no
  // words rather than reading outside the table.
  return row < std::size(kTexts) ? kTexts[row] : std::string_view();
}

// Looks the name up among the traits the class declares for its instances. A name declared in
// several namespaces gives the first one recorded; an undeclared name, such as a dynamic property,
// counts as public.
object::NamespaceId public_name_of(Value o, const AsString* name) {
  if (!abi::is_object(o)) return object::NS_PUBLIC;
  const object::AsObject* obj = object::as_object(o);
  if (obj->cls == nullptr) return object::NS_PUBLIC;
  const auto& traits = obj->cls->instance_traits.traits;
  const auto found = traits.find(name);
  if (found == traits.end() || found->second.empty()) return object::NS_PUBLIC;
  return found->second.front().first;
}

OptionsPanelView options_panel_view() { return {g_panel.built, g_panel.mc_options, g_panel.scr_options}; }

void options_panel_step() {
  OptionsPanel& p = g_panel;
  if (p.failed) return;
  // Asks whether the call got through, not what it returned: a build that answers false is only
  // waiting for the game and is tried again on the next frame.
  const bool ok = p.built ? upkeep().has_value() : build().has_value();
  if (ok) return;
  flash::report_uncaught_error(kContext);
  // Without this latch the same error would be raised and reported again on every frame.
  p.failed = true;
}

void install_options_panel() {
  flash::frame_hooks().options_panel_step = &options_panel_step;
  window::set_full_screen_options(&apply_full_screen);
}

// For a fresh runtime state: the names and the cache hold pointers into the old one and must go
// with the panel. Clearing g_roots_registered makes the next build register its callback again.
void reset_options_panel() {
  g_panel = OptionsPanel{};
  g_roots_registered = false;
  g_names = Names{};
  g_name_cache = {};
}

}  // namespace orv::files
