/*
 * Settles which SWF to run from an optional given path and the executable's folder, and formats
 * path errors for display.
 */
#include "runtime/startup/swf_location.h"

#include "platform/process.h"
#include "runtime/startup/usage.h"

namespace orv::startup {
namespace {

bool is_file(const std::filesystem::path& p) {
  // With an error code the query does not throw; a path whose status cannot be read counts as no
  // file.
  std::error_code ec;
  const auto status = std::filesystem::status(p, ec);
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

}  // namespace

std::optional<std::filesystem::path> exe_folder() {
  auto exe = platform::executable_path();
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  return exe->parent_path();
}

std::string path_error_text(const std::filesystem::path& path, std::error_code error) {
  return path.string() + ": " + error.message();
}

std::expected<std::filesystem::path, std::string> find_swf(
    const std::optional<std::filesystem::path>& given,
    const std::optional<std::filesystem::path>& exe_dir) {
  // Returned without looking at the disk, so a mistyped path never falls back to the default file.
  if (given) return *given;
  if (exe_dir) {
    std::filesystem::path beside = *exe_dir / kDefaultSwfName;
    if (is_file(beside)) return beside;
  }
  // A relative path, so it is looked up in the current folder.
  if (is_file(kDefaultSwfName)) return std::filesystem::path(kDefaultSwfName);
  return std::unexpected(std::string(kDefaultSwfName) +
                         " not found: put this program in the game's folder, or pass the path to "
                         "the SWF");
}

}  // namespace orv::startup
