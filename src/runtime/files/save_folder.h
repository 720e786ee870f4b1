#pragma once

// Where the user's saves live, and the AIR application id that names them.

#include <filesystem>
#include <string>

namespace orv::files {

// The save folder, worked out anew at every call (the environment may change it) and never
// created here: SWDM_SAVE_DIR verbatim when set (empty included); else APPDATA/<application
// id>/Local Store when APPDATA is absolute; else Orvantis/Local Store under XDG_DATA_HOME when
// that is absolute, else under HOME/.local/share when HOME is set, else under ".".
std::filesystem::path save_folder();

// The id in the game folder's META-INF/AIR/application.xml, else "SWDM"; worked out once per
// process, so the game folder must be recorded before the first call.
const std::string& application_id();

// Forgets the id, so that the next call works it out again; ids returned before are gone. Tests
// only, while no other thread asks.
void reset_application_id();

}  // namespace orv::files
