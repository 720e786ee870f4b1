#pragma once

namespace orv::startup {

// A fresh object model and Collector before a boot or a report: the pending exception, the
// Collector's state, the classes and error classes, the builtins' statics, the ABC image and the
// per-site tables. What an earlier run left is dropped, not freed.
void reset_runtime();

}  // namespace orv::startup
