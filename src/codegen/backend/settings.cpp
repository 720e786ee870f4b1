/*
 * Builds back-end settings from the environment; SWDM_VERIFY set to anything, even nothing, turns
 * verification on.
 */
#include <cstdlib>

#include "codegen/backend/builder.h"

namespace orv::backend {

Settings settings_from_environment() {
  Settings settings;
  settings.verify = std::getenv("SWDM_VERIFY") != nullptr;
  return settings;
}

}  // namespace orv::backend
