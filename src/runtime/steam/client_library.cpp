/*
 * Builds an ordered list of paths from two environment variables and probes it until one opens, so
 * the order of the list decides which installation wins.
 */
#include "runtime/steam/client_library.h"

#include <string_view>
#include <system_error>

#include "platform/env.h"

namespace orv::steam {

namespace {

std::optional<std::filesystem::path> absolute_base(const char* variable) {
  const std::optional<std::string_view> value = platform::env_present(variable);
  if (!value || value->empty()) return std::nullopt;
  std::filesystem::path base(*value);
  // A relative base would depend on the working directory, so it is treated like an unset one.
  if (!base.is_absolute()) return std::nullopt;
  return base;
}

}  // namespace

std::vector<std::filesystem::path> client_library_candidates() {
  std::vector<std::filesystem::path> out;
  const std::optional<std::filesystem::path> home = absolute_base("HOME");
  if (home) {
    out.push_back(*home / ".steam" / "sdk64" / kClientLibraryName);
    out.push_back(*home / ".steam" / "steam" / "linux64" / kClientLibraryName);
  }
  std::optional<std::filesystem::path> data = absolute_base("XDG_DATA_HOME");
  // With HOME=/home/u and no usable XDG_DATA_HOME, the last candidate is
  // /home/u/.local/share/Steam/linux64/steamclient.so; with neither base the list stays empty.
  if (!data && home) data = *home / ".local" / "share";
  if (data) out.push_back(*data / "Steam" / "linux64" / kClientLibraryName);
  return out;
}

std::optional<platform::LibraryHandle> load_client_library() {
  for (const std::filesystem::path& path : client_library_candidates()) {
    std::error_code ec;
    // With the error_code overload, a path that cannot be examined counts as no regular file
    // instead of throwing.
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    // A file that does not load (not a shared object, a missing dependency) leaves the next
    // place to try.
    if (auto library = platform::open_library(path)) return *library;
  }
  return std::nullopt;
}

}  // namespace orv::steam
