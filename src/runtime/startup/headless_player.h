#pragma once

#include <expected>
#include <functional>
#include <string>

#include "runtime/startup/headless.h"

namespace orv::startup {

using PlayerBoot = std::function<std::expected<void, std::string>(PreparedGame&)>;

// The headless run over the real Player, booted by BOOT: its frame step, its rate and exit code,
// the --input steps fed into its input queue, and the dump of its stage.
HeadlessPlayer headless_player(PlayerBoot boot);

}  // namespace orv::startup
