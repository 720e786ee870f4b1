#include "platform/process.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/threads.h"

extern char** environ;

namespace orv::platform {

namespace {

constexpr std::size_t kReaperStack = 64 * 1024;

void wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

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

std::expected<std::uint32_t, std::string> start_link_handler(std::string_view link) {
  std::string program = "xdg-open";
  std::string argument(link);
  char* argv[] = {program.data(), argument.data(), nullptr};
  // The handler (and the browser it may start) keeps only the standard streams, none of the
  // files this program has open.
  posix_spawn_file_actions_t actions;
  if (const int rc = posix_spawn_file_actions_init(&actions); rc != 0) {
    return std::unexpected(std::system_category().message(rc));
  }
  pid_t pid = 0;
  int rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // posix_spawnp reports a failed exec (a handler not on PATH) as its own result.
  if (rc == 0) rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(std::system_category().message(rc));
  auto reaper = start_thread("link-reaper", kReaperStack, [pid] { wait_for(pid); });
  if (reaper) {
    reaper->detach();
  } else {
    // Without a thread the child is reaped only if it has already ended; it stays a zombie
    // until this process ends otherwise, which loses nothing.
    int status = 0;
    (void)waitpid(pid, &status, WNOHANG);
  }
  return static_cast<std::uint32_t>(pid);
}

}  // namespace orv::platform
