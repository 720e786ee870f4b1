#pragma once

// A fresh runtime for a benchmark: the builtins, the display classes' hooks and a started
// Player with its Stage.

#include "runtime/builtins/installer.h"
#include "runtime/flash/display_object_natives.h"
#include "runtime/flash/movie_clip.h"
#include "runtime/flash/player.h"
#include "runtime/memory/gc_sweep.h"
#include "runtime/startup/runtime_reset.h"

namespace orv::bench {

inline void fresh_player() {
  memory::finish_sweep(true);
  flash::reset_player();
  startup::reset_runtime();
  builtins::install_builtins();
  flash::install_player_hooks();
  flash::install_display_object_hooks();
  flash::install_movie_clip_hooks();
  flash::start_player({});
}

}  // namespace orv::bench
