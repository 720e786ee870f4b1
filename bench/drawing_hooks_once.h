#pragma once

// The builtins and the drawing classes' hooks, installed on a benchmark file's first use.

#include "runtime/builtins/installer.h"
#include "runtime/drawing/install.h"

namespace orv::bench {
namespace {

// Internal to each benchmark file on purpose: every file installs once for itself, whatever the
// files that ran before it did to the runtime.
inline void install_drawing_once() {
  static const bool installed = [] {
    orv::builtins::install_builtins();
    orv::drawing::install_drawing_hooks();
    return true;
  }();
  (void)installed;
}

}  // namespace
}  // namespace orv::bench
