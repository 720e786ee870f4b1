#include "platform/process.h"

#include <unistd.h>

#include <cstdio>
#include <system_error>

namespace orv::platform {

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(getpid()); }

void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

}  // namespace orv::platform
