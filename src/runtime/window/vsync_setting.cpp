/*
 * Applies a changed vsync setting, recording it before the request so that a refusal is not
 * repeated on the next call.
 */
#include "runtime/window/vsync_setting.h"

#include "platform/console.h"

namespace orv::window {

void follow_vsync_setting(bool& applied, bool wanted, SwapIntervalSetter set_interval) {
  if (wanted == applied) return;
  applied = wanted;
  // A missing setter counts as a refusal.
  if (set_interval == nullptr || !set_interval(wanted ? 1 : 0)) {
    platform::write_stderr("[window] vsync cannot be changed here before a restart\n");
  }
}

}  // namespace orv::window
