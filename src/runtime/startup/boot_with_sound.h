#pragma once

// The boot as both run modes enter it: the player boot, then the sound pre-decoding when the
// audio output runs and the audio check under SWDM_AUDIO_CHECK.

#include <expected>
#include <optional>
#include <string>

#include "abi/value.h"
#include "runtime/startup/boot.h"
#include "runtime/startup/launch.h"

namespace orv::startup {

// On the thread that runs the game's code; a failed boot is returned unchanged. GAME must stay
// alive for the rest of the process, as boot_player asks.
std::expected<abi::Value, std::string> boot_with_sound_predecode(const PreparedGame& game,
                                                                 std::optional<OutputSize> output_size = std::nullopt);

}  // namespace orv::startup
