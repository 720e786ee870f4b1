#pragma once

// Vertical sync following the setting while the window runs.

namespace orv::window {

// Asks the current GL context for a swap interval; false when it refuses.
using SwapIntervalSetter = bool (*)(int interval);

// When WANTED differs from APPLIED: APPLIED takes it and the context is asked for interval 1 or 0.
// A refusal is printed once; the setting counts as applied all the same.
void follow_vsync_setting(bool& applied, bool wanted, SwapIntervalSetter set_interval);

}  // namespace orv::window
