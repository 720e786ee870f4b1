#pragma once

#include <memory>

#include "runtime/window/game_loop.h"

namespace orv::window {

// The game loop's host over the running Player, the system clock and the software renderer.
std::unique_ptr<GameLoopHost> real_loop_host();

// The game's full-screen preference on a toggle; unset until the options panel exists.
using FullScreenOptions = void (*)(bool full_screen);
void set_full_screen_options(FullScreenOptions apply);

// The current frame step's BitmapData.draw and applyFilter counts; zero until the drawing API
// counts them.
using DrawCountsReader = GameLoopHost::DrawCounts (*)();
void set_draw_counts_reader(DrawCountsReader read);

}  // namespace orv::window
