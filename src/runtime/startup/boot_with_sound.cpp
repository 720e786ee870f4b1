/*
 * Boots the player and then starts the audio work that needs the loaded asset library.
 */
#include "runtime/startup/boot_with_sound.h"

#include "platform/console.h"
#include "runtime/audio/audio_check.h"
#include "runtime/audio/sound_decode_thread.h"
#include "runtime/flash/asset_library.h"
#include "runtime/startup/switches.h"

namespace orv::startup {

std::expected<abi::Value, std::string> boot_with_sound_predecode(const PreparedGame& game,
                                                                 std::optional<OutputSize> output_size) {
  auto root = boot_player(game, output_size);
  if (!root) return root;
  // Fetched only after a successful boot, because boot_player is what loads the library; a failed
  // one has returned above.
  const flash::AssetLibrary& library = flash::asset_library();
  audio::start_sound_predecode(library);
  if (switches::present(Switch::AudioCheck)) platform::write_stderr(audio::audio_check_report(library));
  return root;
}

}  // namespace orv::startup
