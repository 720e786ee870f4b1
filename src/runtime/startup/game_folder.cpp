/*
 * Holds one optional folder behind a mutex for the whole process, and works out the folder of a
 * SWF from its path. folder_of_swf stores nothing: its result has to be passed to set_game_folder,
 * where a later call replaces the earlier folder.
 */
#include "runtime/startup/game_folder.h"

#include <mutex>
#include <system_error>

namespace orv::startup {
namespace {

struct GameFolderState {
  std::mutex lock;
  std::optional<std::filesystem::path> folder;
};

// Never destroyed: threads may still read it while the process ends.
GameFolderState& state() {
  static GameFolderState* const s = new GameFolderState;
  return *s;
}

}  // namespace

std::filesystem::path folder_of_swf(const std::filesystem::path& swf_path) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(swf_path, ec);
  return (ec ? swf_path : canonical).parent_path();
}

void set_game_folder(const std::filesystem::path& folder) {
  GameFolderState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.folder = folder;
}

std::optional<std::filesystem::path> game_folder() {
  GameFolderState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // The copy is made before the lock is released, so the caller's path is unaffected by a later
  // set.
  return s.folder;
}

}  // namespace orv::startup
