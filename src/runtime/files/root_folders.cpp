/*
 * Gives out shared folder descriptors from a two-entry cache. A call looks up the path's present
 * device and inode, returns the cached descriptor if both still match, and otherwise opens the
 * folder and stores the result. The lock covers only the cache, not the opening, so two threads
 * may open the same folder at once; the later one then takes over the entry.
 */
#include "runtime/files/root_folders.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <mutex>

#include "platform/confined_files.h"

namespace orv::files {
namespace {

struct CachedRoot {
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  std::shared_ptr<const platform::OwnedFd> fd;
};

// The save folder and the application folder; a third root replaces the older entry.
struct RootCache {
  std::mutex lock;
  std::array<CachedRoot, 2> roots;
  std::size_t next = 0;
};

RootCache& cache() {
  static RootCache* roots = new RootCache();  // used until the process ends
  return *roots;
}

}  // namespace

std::expected<RootFd, int> open_root_folder(const std::string& path) {
  struct stat now {};
  if (::stat(path.empty() ? "." : path.c_str(), &now) != 0) return std::unexpected(errno);
  if (!S_ISDIR(now.st_mode)) return std::unexpected(ENOTDIR);
  RootCache& roots = cache();
  {
    std::lock_guard guard(roots.lock);
    for (const CachedRoot& root : roots.roots) {
      if (root.fd && root.path == path && root.dev == now.st_dev && root.ino == now.st_ino) return RootFd(root.fd);
    }
  }
  std::expected<platform::OwnedFd, int> opened = platform::open_folder(path);
  if (!opened) return std::unexpected(opened.error());
  // The identity is taken from the open descriptor, since the path may have come to name another
  // folder after the first stat.
  struct stat held {};
  if (::fstat(opened->get(), &held) != 0) return std::unexpected(errno);
  auto fd = std::make_shared<const platform::OwnedFd>(std::move(*opened));
  std::lock_guard guard(roots.lock);
  CachedRoot* slot = nullptr;
  for (CachedRoot& root : roots.roots) {
    // Reusing the path's own entry keeps a reopened folder from pushing out the other root.
    // Callers still holding the old descriptor keep it open through their share.
    if (root.path == path) slot = &root;
  }
  if (slot == nullptr) {
    slot = &roots.roots[roots.next];
    roots.next = (roots.next + 1) % roots.roots.size();
  }
  *slot = CachedRoot{path, held.st_dev, held.st_ino, fd};
  return RootFd(std::move(fd));
}

}  // namespace orv::files
