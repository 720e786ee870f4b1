#pragma once

// Descriptors of the folders that game paths are confined to, kept open between calls. Each use
// first checks that the path still names the folder the descriptor holds (same device and
// inode), so a save folder deleted or replaced during the run is opened afresh instead of
// receiving files it no longer shows. The descriptor keeps its inode alive, so a new folder
// cannot take over its number.

#include <expected>
#include <memory>
#include <string>

#include "platform/owned_fd.h"

namespace orv::files {

// A root descriptor shared by the cache and the callers holding it.
class RootFd {
 public:
  RootFd() = default;
  explicit RootFd(std::shared_ptr<const platform::OwnedFd> fd) : fd_(std::move(fd)) {}
  int get() const { return fd_ ? fd_->get() : -1; }

 private:
  std::shared_ptr<const platform::OwnedFd> fd_;
};

// The folder at PATH (links followed) as a root to open beneath.
std::expected<RootFd, int> open_root_folder(const std::string& path);

}  // namespace orv::files
