/*
 * Keeps translated modules on disk in a short list of candidate folders and reads one back when it
 * still fits the game's ABC. Lookup and store both try the folders in the given order and stop at
 * the first that works; a folder that cannot be read or written is passed over, so file errors end
 * as a miss or a false result. The file name comes from the key, and a store clears out the
 * modules of other keys.
 */
#include "runtime/startup/code_cache.h"

#include <atomic>

#include "abi/utf8.h"
#include "platform/env.h"
#include "platform/process.h"
#include "runtime/startup/file_bytes.h"
#include "runtime/startup/module_file.h"
#include "runtime/startup/swf_location.h"
#include "swf/text.h"

namespace orv::startup {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kModulePrefix = "module-";

// The error code is dropped on purpose: a file that is already gone or cannot be deleted must not
// stop a lookup or a store.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// Other keys' modules and temporary files left by stores that did not finish.
void remove_stale_modules(const fs::path& folder, std::string_view keep) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    const std::string name = abi::utf8_with_replacements(it->path().filename().native());
    // A temporary name starts with a module's file name, so it has the prefix but never equals
    // KEEP, and leftovers are removed by the same test.
    if (name.starts_with(kModulePrefix) && name != keep) remove_quietly(it->path());
  }
}

// Unique per store, so that two processes storing at once never share a temporary file.
std::string temporary_name(std::string_view file_name) {
  static std::atomic<std::uint32_t> stores{0};
  // The process id separates processes and the counter separates stores within one: the first
  // store of process 4120 ends in ".bin.4120-0.tmp".
  return swf::concat(file_name, '.', platform::process_id(), '-', stores.fetch_add(1), ".tmp");
}

std::optional<std::string> env(const char* name) {
  auto v = platform::env_present(name);
  return v ? std::optional<std::string>(*v) : std::nullopt;
}

}  // namespace

// The folder beside the executable comes first, followed by at most one per-user folder. A
// relative XDG_CACHE_HOME is ignored, as the XDG rules ask, and the home folder is tried instead.
// The list is empty when no source is set.
std::vector<fs::path> cache_folders(const CacheFolderSources& s) {
  std::vector<fs::path> folders;
  if (s.exe_dir) folders.push_back(*s.exe_dir / "swdm-cache");
  if (s.local_app_data) {
    folders.push_back(fs::path(*s.local_app_data) / "Orvantis");
  } else if (s.xdg_cache_home && fs::path(*s.xdg_cache_home).is_absolute()) {
    folders.push_back(fs::path(*s.xdg_cache_home) / "Orvantis");
  } else if (s.home && !s.home->empty()) {
    folders.push_back(fs::path(*s.home) / ".cache" / "Orvantis");
  }
  return folders;
}

std::vector<fs::path> cache_folders() {
  return cache_folders({exe_folder(), env("LOCALAPPDATA"), env("XDG_CACHE_HOME"), env("HOME")});
}

// The first 24 hex digits are 12 bytes of the key, which keeps the name short. The view into the
// temporary string is valid until the whole expression ends.
std::string module_file_name(const Sha256& key) {
  return swf::concat(kModulePrefix, std::string_view(hex_string(key)).substr(0, 24), ".bin");
}

// The hash comparison comes first, so a miss costs no ABC parse, and one parse serves all folders.
// A file that does not decode, has another hash or fails the check against the ABC is deleted, so
// that it is not tried again.
std::optional<abi::NativeModule> cache_lookup(std::span<const fs::path> folders, std::string_view file_name,
                                              std::span<const std::uint8_t> abc, std::uint64_t abc_hash) {
  // Parsed only once a file has decoded with the right hash.
  std::optional<std::expected<swf::AbcFile, std::string>> parsed;
  for (const fs::path& folder : folders) {
    const fs::path file = folder / file_name;
    auto bytes = read_file_bytes(file);
    if (!bytes) continue;
    auto module = module_from_bytes(*bytes);
    if (module && module->abc_hash == abc_hash) {
      if (!parsed) parsed.emplace(swf::parse_abc(abc));
      // Here the ABC itself cannot be parsed, which says nothing against the cached file, so the
      // file is left in place.
      if (!*parsed) return std::nullopt;
      if (check_module_against_abc(*module, **parsed)) return std::move(*module);
    }
    remove_quietly(file);
  }
  return std::nullopt;
}

bool cache_store(std::span<const fs::path> folders, std::string_view file_name,
                 std::span<const std::uint8_t> bytes) {
  for (const fs::path& folder : folders) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) continue;
    remove_stale_modules(folder, file_name);
    const fs::path temp = folder / temporary_name(file_name);
    if (!write_file_bytes(temp, bytes)) {
      remove_quietly(temp);
      continue;
    }
    // The temporary file is in the same folder, so the rename stays on one file system and the
    // final name appears only once the bytes are written in full.
    fs::rename(temp, folder / file_name, ec);
    if (ec) {
      remove_quietly(temp);
      continue;
    }
    return true;
  }
  return false;
}

}  // namespace orv::startup
