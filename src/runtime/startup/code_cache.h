#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "abi/module_format.h"
#include "runtime/startup/sha256.h"

namespace orv::startup {

// Where the code cache may live, in lookup and store order, from the values they depend on.
struct CacheFolderSources {
  std::optional<std::filesystem::path> exe_dir;
  std::optional<std::string> local_app_data;  // LOCALAPPDATA
  std::optional<std::string> xdg_cache_home;  // XDG_CACHE_HOME
  std::optional<std::string> home;            // HOME
};

// EXE_DIR/swdm-cache; then LOCALAPPDATA/Orvantis when LOCALAPPDATA is set, else the user's cache
// folder: XDG_CACHE_HOME/Orvantis/swdm-cache when that is an absolute path, else
// HOME/.cache/Orvantis/swdm-cache.
std::vector<std::filesystem::path> cache_folders(const CacheFolderSources& sources);
// The same for this process.
std::vector<std::filesystem::path> cache_folders();

// "module-", the first 12 bytes of KEY in hexadecimal, ".bin".
std::string module_file_name(const Sha256& key);

// The first module named FILE_NAME in FOLDERS that decodes, was made from ABC (whose hash is
// ABC_HASH) and agrees with its method, class and code counts. A file that fails is deleted. An
// ABC that does not parse has no module, and no file is deleted for it.
std::optional<abi::NativeModule> cache_lookup(std::span<const std::filesystem::path> folders,
                                              std::string_view file_name, std::span<const std::uint8_t> abc,
                                              std::uint64_t abc_hash);

// Writes BYTES as FILE_NAME into the first folder that accepts it, through a temporary file of
// this process and a rename, after removing every other "module-" file there. Whether a
// folder accepted it.
bool cache_store(std::span<const std::filesystem::path> folders, std::string_view file_name,
                 std::span<const std::uint8_t> bytes);

}  // namespace orv::startup
