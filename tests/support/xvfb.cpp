/*
 * Starts an X server as a child process and waits for the display number it picks. The constructor
 * reports a failed start through error_ and leaves display_ empty, so a caller checks display()
 * before passing env() to a child or exporting it here. The destructor ends the process that the
 * constructor stored in pid_.
 */
#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace orv::test {
namespace {

constexpr int kStartTimeoutMs = 15000;

}  // namespace

Xvfb::Xvfb() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return;
  }
  // The server writes its display number to the pipe once it accepts connections.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1200x24", "-nolisten", "tcp"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Drop the parent's write end: if the server dies, read then sees end of file instead of waiting
  // out the timeout.
  close(fds[1]);
  if (spawned != 0) {
    pid_ = -1;
    close(fds[0]);
    error_ = "could not start Xvfb";
    return;
  }
  std::string number;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  while (number.find('\n') == std::string::npos) {
    // One deadline covers all rounds, since the number may arrive in pieces; each poll gets just
    // the time left.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[32];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    // pid_ stays set here, so the destructor still stops and reaps the server.
    error_ = "Xvfb did not report its display";
    return;
  }
  number.resize(number.find('\n'));
  display_ = ":" + number;
}

Xvfb::~Xvfb() {
  // A failed spawn leaves -1, and kill(-1) would signal every process this user may signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

std::map<std::string, std::optional<std::string>> Xvfb::env() const {
  return {{"DISPLAY", display_},
          {"LIBGL_ALWAYS_SOFTWARE", "1"},
          {"GALLIUM_DRIVER", "llvmpipe"},
          {"SDL_AUDIODRIVER", "dummy"},
          {"XAUTHORITY", std::nullopt}};
}

void Xvfb::export_to_this_process() const {
  for (const auto& [name, value] : env()) {
    // An empty optional, as for XAUTHORITY, means the variable must be absent, not blank.
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

}  // namespace orv::test
