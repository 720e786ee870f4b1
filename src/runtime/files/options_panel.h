#pragma once

// The program's own "Orvantis Options" panel on the game's options screen: four rows made from
// the game's option clips, a drop-down list of frame-rate choices and help texts in the game's
// info panel. Built and kept up to date by the frame step; every change goes to the Settings
// and is saved at once. It reaches the game's objects only through ordinary property reads,
// writes, calls and constructions. Game thread only.

#include <array>
#include <cstdint>
#include <string_view>

#include "abi/value.h"
#include "runtime/object/namespaces.h"

namespace orv::object {
struct AsString;
}

namespace orv::files {

using abi::Value;

inline constexpr std::size_t kChoiceCount = 9;

struct OptionsPanel {
  bool built = false;   // set once, never cleared
  bool failed = false;  // an ActionScript error happened in the build or the upkeep
  bool list_open = false;
  double list_row_y = 0;  // the Max FPS row's y when the list was last opened
  // The Values the root callback keeps alive while built, in this order.
  Value mc_options = abi::kUndefined;
  Value scr_options = abi::kUndefined;
  Value vsync_row = abi::kUndefined;
  Value max_fps_row = abi::kUndefined;
  Value lanczos_row = abi::kUndefined;
  Value trees_row = abi::kUndefined;
  Value max_fps_text = abi::kUndefined;
  Value choice_list = abi::kUndefined;
  std::array<Value, kChoiceCount> choice_rows{abi::kUndefined, abi::kUndefined, abi::kUndefined,
                                               abi::kUndefined, abi::kUndefined, abi::kUndefined,
                                               abi::kUndefined, abi::kUndefined, abi::kUndefined};
};

// The process's panel.
OptionsPanel& options_panel();

// The max_fps values of the choice list, in its order.
inline constexpr std::array<std::uint32_t, kChoiceCount> kFpsChoices{30, 45, 60, 90, 120, 144, 165, 240, 0};

// "Unlimited" for 0, the decimal digits otherwise.
std::string_view fps_label(std::uint32_t max_fps);

// The help text of row 0 (Vertical sync) to 3 (Sharper trees).
std::string_view help_text(std::size_t row);

// The namespace under which the object's class declares NAME as an instance trait (its first
// one), else the public namespace.
object::NamespaceId public_name_of(Value object, const object::AsString* name);

// What the window's full-screen toggle reads.
struct OptionsPanelView {
  bool built = false;
  Value mc_options = abi::kUndefined;
  Value scr_options = abi::kUndefined;
};
OptionsPanelView options_panel_view();

// One frame's build attempt or upkeep; an ActionScript error is reported once and turns the
// panel off for the rest of the run.
void options_panel_step();

// Makes the frame step run the panel and gives the window its full-screen options.
void install_options_panel();

// A fresh panel (tests).
void reset_options_panel();

}  // namespace orv::files
