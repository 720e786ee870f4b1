/*
 * Makes, hands out and drops the single Player, whose pointer sits in one static slot.
 * start_player has to run before player(), which ends the process when the slot is empty, while
 * the Collector callbacks simply return in that case. install_player_hooks ties the event,
 * container and stage allocators and the Collector to this code. In a collection, player_gc_roots
 * marks the objects the Player holds strongly, and prune_clip_list then removes the clips that
 * stayed unmarked.
 */
#include "runtime/flash/player.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "runtime/builtins/frame_clock.h"
#include "runtime/flash/container_natives.h"
#include "runtime/flash/display_node.h"
#include "runtime/flash/event_natives.h"
#include "runtime/flash/events.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/stage.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/memory/gc_roots.h"
#include "runtime/object/exceptions.h"
#include "runtime/startup/thrown_report.h"
#include "runtime/window/clock.h"

namespace orv::flash {

namespace {

Player*& player_slot() {
  static Player* p = nullptr;  // made once by the boot, never destroyed
  return p;
}

Value atom_value(std::string_view text) { return object::string_value(object::intern_str(text)); }

}  // namespace

void display_fatal(std::string_view message) {
  std::string line(message);
  line += '\n';
  // The message is written first because std::_Exit ends the process without running destructors
  // or exit handlers.
  platform::write_stderr(line);
  std::_Exit(1);
}

Player& start_player(const PlayerSetup& setup) {
  if (player_slot() != nullptr) display_fatal("player already started");
  auto* p = new Player();
  PlayerAtoms& a = p->atoms;
  a.enter_frame = object::intern_str("enterFrame");
  a.exit_frame = object::intern_str("exitFrame");
  a.frame_constructed = object::intern_str("frameConstructed");
  a.render = object::intern_str("render");
  a.activate = object::intern_str("activate");
  a.deactivate = object::intern_str("deactivate");
  a.added_to_stage = object::intern_str("addedToStage");
  a.removed_from_stage = object::intern_str("removedFromStage");
  a.added = object::intern_str("added");
  a.removed = object::intern_str("removed");
  p->stage_width = setup.stage_width;
  p->stage_height = setup.stage_height;
  p->frame_rate = setup.frame_rate;
  p->background_color = setup.background_color;
  p->scale_mode = atom_value("showAll");
  p->align = atom_value("");
  p->quality = atom_value("HIGH");
  p->display_state = atom_value("normal");
  // The slot is filled before the Stage is made, so code that runs during its creation can already
  // call player(); p->stage is still null at that point.
  player_slot() = p;
  p->stage = new_display_object(flash_classes().stage);
  return *p;
}

Player& player() {
  Player* p = player_slot();
  if (p == nullptr) display_fatal("player not started");
  return *p;
}

Player* player_if_present() { return player_slot(); }

void reset_player() {
  // Deleting null is harmless, so this may be called with no Player. References obtained earlier
  // from player() dangle afterwards.
  delete player_slot();
  player_slot() = nullptr;
}

void player_gc_roots(memory::MarkStack& stack) {
  // A collection may run before the boot has made the Player; there is nothing to mark then.
  const Player* p = player_slot();
  if (p == nullptr) return;
  memory::mark_object_ref(stack, p->stage);
  memory::mark_object_ref(stack, p->root);
  // Neither clip_list nor queued_scripts is marked in this function, so being in them does not
  // keep a clip alive through this callback.
  for (AsObject* o : p->broadcast_registry) memory::mark_object_ref(stack, o);
  memory::mark_object_ref(stack, p->focus);
  memory::mark_object_ref(stack, p->hover);
  for (AsObject* o : p->pressed) memory::mark_object_ref(stack, o);
  memory::mark_object_ref(stack, p->last_click_target);
  for (const Value v : {p->scale_mode, p->align, p->quality, p->display_state}) memory::mark_value(stack, v);
}

void prune_clip_list() {
  Player* p = player_slot();
  if (p == nullptr) return;
  // This reads the marks of the current collection, so it must follow the mark phase; run before
  // it, live clips would be dropped as well.
  std::erase_if(p->clip_list, [](const AsObject* o) { return !memory::is_marked(o); });
}

namespace {

// The Collector drops the clips noted since the frame-script pass began; the pass sees the flag.
void cut_queued_scripts() {
  Player* p = player_slot();
  // An empty queue leaves the flag untouched, so it is raised only when clips were really dropped.
  if (p == nullptr || p->queued_scripts.empty()) return;
  p->queued_scripts.clear();
  p->queued_scripts_cleared = 1;
}

}  // namespace

void install_player_hooks() {
  FlashHooks& h = flash_hooks();
  h.alloc_event = &alloc_event;
  h.event_constructor = &event_constructor;
  h.mouse_event_constructor = &mouse_event_constructor;
  h.keyboard_event_constructor = &keyboard_event_constructor;
  h.alloc_event_dispatcher = &alloc_event_dispatcher;
  h.alloc_display_object_container = &alloc_display_object_container;
  h.alloc_stage = &alloc_stage;
  h.player_gc_roots = &player_gc_roots;
  // This hook belongs to the Collector's own table, not to flash_hooks, so it is set apart from
  // the others.
  memory::collect_hooks().cut_frame_clips = &cut_queued_scripts;
}

double player_clock_ms() {
  const builtins::FrameClock& c = builtins::frame_clock();
  return c.set ? c.ms : window::now_ms();
}

void report_uncaught_error(std::string_view context) {
  startup::report_thrown("[game] uncaught error in " + std::string(context) + ": ");
}

}  // namespace orv::flash
