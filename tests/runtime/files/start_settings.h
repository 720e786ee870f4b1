#pragma once

// The process's Settings back to the values they hold before load_settings, for fixtures of
// tests that change them or rely on them: every test of a binary shares the one Settings.

#include "runtime/files/settings.h"

namespace orv::files::testing {

inline void restore_start_settings() {
  const SettingsValues start;
  Settings& s = settings();
  s.vsync = start.vsync;
  s.max_fps = start.max_fps;
  s.lanczos = start.lanczos;
  s.sharp_trees = start.sharp_trees;
  s.filter_generation = 0;
}

}  // namespace orv::files::testing
