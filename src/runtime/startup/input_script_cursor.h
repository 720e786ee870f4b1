#pragma once

// Applying an input script frame by frame as the frame count rises, without scanning the whole
// script at every frame.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/startup/input_script.h"

namespace orv::startup {

class InputScriptCursor {
 public:
  // The steps are ordered by frame once, script order kept within a frame.
  explicit InputScriptCursor(InputScript script);

  // Applies, in script order, the steps of FRAME. Frames are expected to rise: the steps of
  // frames passed over are never applied, and an earlier frame finds nothing.
  void apply(std::uint32_t frame, const InputStepHandlers& handlers);

  bool empty() const { return script_.empty(); }

 private:
  InputScript script_;
  std::vector<std::uint32_t> order_;  // indices into script_, by frame
  std::size_t next_ = 0;
};

}  // namespace orv::startup
