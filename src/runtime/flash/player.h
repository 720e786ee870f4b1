#pragma once

// The Player: the one running game instance. It holds the stage and the document root, the
// pointer and the objects under it, the input waiting for the next frame, the objects that get
// broadcast events, the playing clips and the Stage's settings. Absent until the boot makes it;
// never destroyed afterwards. Only the thread that runs the game's code touches it.

#include <absl/container/flat_hash_map.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "abi/value.h"
#include "runtime/flash/input_event.h"
#include "runtime/memory/gc_mark_stack.h"
#include "runtime/object/classes.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"

namespace orv::flash {

using abi::Value;
using object::AsClass;
using object::AsObject;
using object::AsString;

// Event types interned once at the boot and compared by identity. The first six are the
// broadcast types.
struct PlayerAtoms {
  AsString* enter_frame = nullptr;
  AsString* exit_frame = nullptr;
  AsString* frame_constructed = nullptr;
  AsString* render = nullptr;
  AsString* activate = nullptr;
  AsString* deactivate = nullptr;
  AsString* added_to_stage = nullptr;
  AsString* removed_from_stage = nullptr;
  AsString* added = nullptr;
  AsString* removed = nullptr;

  bool is_broadcast_type(const AsString* type) const {
    return type == enter_frame || type == exit_frame || type == frame_constructed || type == render ||
           type == activate || type == deactivate;
  }
};

struct Player {
  std::optional<double> stage_width_set;
  std::optional<double> stage_height_set;
  // Display objects holding a broadcast-type listener, in order of registration, each once.
  std::vector<AsObject*> broadcast_registry;
  // MovieClips of two or more frames; held weakly (pruned after every mark phase).
  std::vector<AsObject*> clip_list;
  std::vector<InputEvent> input_queue;
  AsObject* hover = nullptr;
  std::array<AsObject*, 3> pressed{};  // left, right, middle
  AsObject* last_click_target = nullptr;
  double last_click_time = -std::numeric_limits<double>::infinity();
  std::uint8_t button_down = 0;
  std::uint8_t ctrl_key = 0;
  std::uint8_t alt_key = 0;
  std::uint8_t shift_key = 0;
  std::uint8_t exit_requested = 0;
  std::int32_t exit_code = 0;
  // How many listeners of each type exist anywhere; a gate, never exact.
  absl::flat_hash_map<const AsString*, std::uint32_t> listener_counts;
  absl::flat_hash_map<std::uint16_t, AsClass*> symbol_classes;
  AsObject* stage = nullptr;
  AsObject* root = nullptr;
  double pointer_x = 0;
  double pointer_y = 0;
  double stage_width = 0;
  double stage_height = 0;
  double frame_rate = 0;
  Value scale_mode = abi::kNull;
  Value align = abi::kNull;
  Value quality = abi::kNull;
  Value display_state = abi::kNull;
  AsObject* focus = nullptr;
  PlayerAtoms atoms;
  std::int32_t background_color = 0;
  std::uint32_t instance_counter = 0;
  std::vector<AsObject*> queued_scripts;
  std::uint8_t queued_scripts_cleared = 0;
  // Timeline objects being constructed inside one another; whether the nesting reached its cap
  // since it was last 0, and whether that was reported.
  std::uint32_t timeline_nesting = 0;
  std::uint8_t timeline_nesting_cut = 0;
  std::uint8_t timeline_nesting_noted = 0;
};

// What the boot knows of the SWF when it makes the Player.
struct PlayerSetup {
  double stage_width = 550;
  double stage_height = 400;
  double frame_rate = 24;
  std::int32_t background_color = 0xFFFFFF;
};

// Makes the Player with its atoms, the Stage defaults and a new Stage object (the flash classes
// must be installed). Stops the program when a Player exists already.
Player& start_player(const PlayerSetup& setup);

// The Player; stops the program with "player not started" while there is none.
Player& player();
// The Player or null.
Player* player_if_present();
inline bool player_present() { return player_if_present() != nullptr; }

// Forgets the Player (a fresh runtime state for tests; objects it held become garbage).
void reset_player();

// Marks what the Player keeps alive and empties queued_scripts; the Collector's root callback.
void player_gc_roots(memory::MarkStack& stack);
// Drops every clip of clip_list that the mark phase did not reach, keeping the order.
void prune_clip_list();

// Fills the hooks of the event, dispatcher, container and Stage classes and the Player's root marker.
void install_player_hooks();

// The time base of the frame step and getTimer: the frame clock when set, else the program clock.
double player_clock_ms();

// Takes the pending ActionScript exception and prints
// "[game] uncaught error in <context>: <description>" on the standard error stream.
void report_uncaught_error(std::string_view context);

// Prints the message and ends the process (broken invariants of the display code).
[[noreturn]] void display_fatal(std::string_view message);

}  // namespace orv::flash
