/*
 * Checks the output and error descriptors, fills closed ones from /dev/null, and writes text
 * through stdio.
 */
#include "platform/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace orv::platform {

bool fd_is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

bool claim_standard_streams() {
  // Asked before the loop, which may itself open 2.
  const bool err_open = fd_is_open(2);
  for (int fd : {1, 2}) {
    if (fd_is_open(fd)) continue;
    int null_fd = open("/dev/null", O_WRONLY);
    // open takes the lowest free number; when that is FD already, it must stay open.
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
  return err_open;
}

void write_stderr(std::string_view text) {
  std::fflush(stdout);  // keep the order of interleaved lines
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void write_stdout(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace orv::platform
