/*
 * Closes the descriptor and sets the field to -1, so a later close or destruction does nothing.
 */
#include "platform/owned_fd.h"

#include <unistd.h>

#include <cerrno>

namespace orv::platform {

int OwnedFd::close_now() {
  const int fd = std::exchange(fd_, -1);
  if (fd < 0) return 0;
  return ::close(fd) == 0 ? 0 : errno;
}

void OwnedFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace orv::platform
