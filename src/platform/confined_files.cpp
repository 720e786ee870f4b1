/*
 * Opens, inspects, creates, lists, removes and moves files relative to folder descriptors. The
 * opening calls go through open_beneath, which asks the kernel's openat2 to keep the lookup inside
 * the root and turns to a walk by hand once the kernel answers ENOSYS; that answer is remembered
 * for the whole process. Folder creation and the slower road of facts_beneath are built on it, so
 * they share its refusals. The listing, removal and move calls work directly on a descriptor and a
 * name. Errors travel as errno values, saved before a later call can overwrite them.
 */
#include "platform/confined_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace orv::platform {

namespace {

int open_flags(BeneathOpen how) {
  switch (how) {
    case BeneathOpen::kMetadata: return O_PATH | O_CLOEXEC;
    case BeneathOpen::kFolder: return O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    case BeneathOpen::kRead: return O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  }
  // Reached only by a value outside the enumerators; it gets the descriptor that can do least, one
  // that cannot read.
  return O_PATH | O_CLOEXEC;
}

// The kernel's answer for a path that would leave the root is EXDEV; to the caller it is a refusal.
int refusal(int error) { return error == EXDEV ? EACCES : error; }

int sync_fd(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

std::atomic<bool> g_no_openat2{false};  // set once the kernel has said it has no openat2

std::expected<OwnedFd, int> openat2_beneath(int root_fd, const char* rel, BeneathOpen how) {
  open_how request{};
  request.flags = static_cast<std::uint64_t>(open_flags(how));
  // RESOLVE_BENEATH makes the kernel fail absolute paths, absolute links and any step above
  // ROOT_FD; RESOLVE_NO_MAGICLINKS also refuses the /proc kind of link, which jumps straight to an
  // object without a path walk.
  request.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  // EAGAIN: a rename raced the lookup, so the kernel could not be sure ".." stayed inside; a
  // lookup that keeps being raced is refused.
  for (int tries = 0; tries < 64; ++tries) {
    const long fd = ::syscall(SYS_openat2, root_fd, rel, &request, sizeof request);
    if (fd >= 0) return OwnedFd(static_cast<int>(fd));
    // An interrupted call uses up one of the 64 tries, just as a raced one does. Every other
    // error, ENOSYS among them, goes back at once.
    if (errno != EINTR && errno != EAGAIN) return std::unexpected(errno);
  }
  return std::unexpected(EACCES);
}

}  // namespace

std::expected<OwnedFd, int> open_folder(const std::filesystem::path& path) {
  // Only a place to resolve beneath: a path descriptor is enough and cheaper to open.
  const int fd = ::open(path.empty() ? "." : path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  return OwnedFd(fd);
}

std::expected<OwnedFd, int> open_beneath(int root_fd, std::string_view rel, BeneathOpen how) {
  // c_str() would end at the NUL, so the kernel would open a shorter path than the one the caller
  // passed.
  if (rel.find('\0') != std::string_view::npos) return std::unexpected(EACCES);
  const std::string path = rel.empty() ? std::string(".") : std::string(rel);
  if (!g_no_openat2.load(std::memory_order_relaxed)) {
    std::expected<OwnedFd, int> fd = openat2_beneath(root_fd, path.c_str(), how);
    // Only ENOSYS leads on to the walk. Any other error is final, so a path the kernel refused is
    // not tried again in another way.
    if (fd || fd.error() != ENOSYS) {
      if (!fd) return std::unexpected(refusal(fd.error()));
      return fd;
    }
    // Relaxed order is enough, as the flag guards no other data: a thread that still reads false
    // makes one more openat2 call and gets ENOSYS itself.
    g_no_openat2.store(true, std::memory_order_relaxed);
  }
  return open_beneath_by_walk(root_fd, rel, how);
}

// Splits REL first, then opens each folder from the descriptor of the one before, checking what
// was opened rather than what a name meant earlier. Renaming a folder already passed therefore
// cannot redirect the rest of the walk.
std::expected<OwnedFd, int> open_beneath_by_walk(int root_fd, std::string_view rel, BeneathOpen how) {
  if (rel.find('\0') != std::string_view::npos) return std::unexpected(EACCES);
  std::vector<std::string> parts;
  // Empty parts and "." are dropped: "a//b/" gives "a", "", "b", "" and leaves {"a", "b"}. The <=
  // lets the empty part after a trailing slash go round once more, harmlessly.
  for (std::size_t at = 0; at <= rel.size();) {
    std::size_t end = rel.find('/', at);
    if (end == std::string_view::npos) end = rel.size();
    const std::string_view part = rel.substr(at, end - at);
    at = end + 1;
    // Refused even where it would stay inside: "a/../b" fails with EACCES here, before anything is
    // opened.
    if (part == "..") return std::unexpected(EACCES);
    if (!part.empty() && part != ".") parts.emplace_back(part);
  }
  if (parts.empty()) parts.emplace_back(".");
  // The walk owns a duplicate, so replacing CURRENT at each step leaves the caller's ROOT_FD open.
  OwnedFd current(::fcntl(root_fd, F_DUPFD_CLOEXEC, 0));
  if (current.get() < 0) return std::unexpected(errno);
  // A failure at a link is a refusal, whichever error the kernel chose for it.
  const auto failure = [&](const std::string& part) {
    // Saved first, because the fstatat below may change errno.
    const int e = errno;
    struct stat st {};
    if (::fstatat(current.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return EACCES;
    return e;
  };
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // O_PATH opens whatever stands there without reading it, so the checks below can tell a link
    // (EACCES) from a plain file (ENOTDIR).
    const int next = ::openat(current.get(), parts[i].c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return std::unexpected(failure(parts[i]));
    OwnedFd step(next);
    struct stat st {};
    if (::fstat(step.get(), &st) != 0) return std::unexpected(errno);
    if (S_ISLNK(st.st_mode)) return std::unexpected(EACCES);
    if (!S_ISDIR(st.st_mode)) return std::unexpected(ENOTDIR);
    current = std::move(step);
  }
  // For kFolder and kRead a link makes this open fail, and the lambda turns that into EACCES; for
  // kMetadata it succeeds and the check after it refuses the link.
  const int fd = ::openat(current.get(), parts.back().c_str(), open_flags(how) | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(failure(parts.back()));
  OwnedFd out(fd);
  // O_PATH with O_NOFOLLOW opens a link itself rather than failing.
  struct stat st {};
  if (::fstat(out.get(), &st) != 0) return std::unexpected(errno);
  if (S_ISLNK(st.st_mode)) return std::unexpected(EACCES);
  return out;
}

std::expected<FileFacts, int> file_facts(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(errno);
  return FileFacts{S_ISDIR(st.st_mode), static_cast<std::uint64_t>(st.st_size)};
}

std::expected<FileFacts, int> facts_beneath(int root_fd, std::string_view rel) {
  const bool plain_name = !rel.empty() && rel != "." && rel != ".." &&
                          rel.find('/') == std::string_view::npos && rel.find('\0') == std::string_view::npos;
  // The buffer holds 255 bytes and the closing NUL. Longer names, paths with "/" and the empty
  // path go through open_beneath.
  if (plain_name && rel.size() < 256) {
    char name[256];
    rel.copy(name, rel.size());
    name[rel.size()] = '\0';
    struct stat st {};
    if (::fstatat(root_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!S_ISLNK(st.st_mode)) return FileFacts{S_ISDIR(st.st_mode), static_cast<std::uint64_t>(st.st_size)};
    } else if (errno == ENOENT) {
      // Nothing has this name, so the full lookup could add nothing.
      return std::unexpected(ENOENT);
    }
    // A link is followed only as far as the root allows; other errors take the full road too.
  }
  std::expected<OwnedFd, int> fd = open_beneath(root_fd, rel, BeneathOpen::kMetadata);
  if (!fd) return std::unexpected(fd.error());
  return file_facts(fd->get());
}

// Takes REL one component at a time. For "a/b" it opens or makes "a" in the root, then opens "a"
// as the holder and makes "b" in it. Folders made before a failure stay.
std::expected<void, int> create_folders_beneath(int root_fd, std::string_view rel) {
  std::string prefix;  // the folders made sure of so far
  std::size_t at = 0;
  while (at < rel.size()) {
    std::size_t end = rel.find('/', at);
    if (end == std::string_view::npos) end = rel.size();
    const std::string part(rel.substr(at, end - at));
    at = end + 1;
    if (part.empty() || part == ".") continue;
    const std::string parent = prefix;
    prefix = prefix.empty() ? part : prefix + "/" + part;
    std::expected<OwnedFd, int> existing = open_beneath(root_fd, prefix, BeneathOpen::kFolder);
    if (existing) continue;
    // A file in the way or a refused link ends the call here; only a missing name may be created.
    if (existing.error() != ENOENT) return std::unexpected(existing.error());
    // The first component has an empty PARENT, which opens the root itself. kFolder gives a
    // readable descriptor, which the flush below needs: fsync fails with EBADF on a path
    // descriptor.
    std::expected<OwnedFd, int> holder = open_beneath(root_fd, parent, BeneathOpen::kFolder);
    if (!holder) return std::unexpected(holder.error());
    if (::mkdirat(holder->get(), part.c_str(), 0700) != 0) {
      // Another process may have made it in the meantime.
      if (errno != EEXIST) return std::unexpected(errno);
      // EEXIST says only that the name is taken, so it is opened as a folder to make sure it is
      // one.
      if (std::expected<OwnedFd, int> made = open_beneath(root_fd, prefix, BeneathOpen::kFolder); !made) {
        return std::unexpected(made.error());
      }
      continue;
    }
    // The new name is an entry of the holder, so the holder is what must reach the disk.
    if (int e = sync_fd(holder->get())) return std::unexpected(e);
  }
  return {};
}

std::expected<std::vector<std::string>, int> list_folder(int folder_fd) {
  // Opening "." anew gives a descriptor with its own read position, which closedir can close while
  // FOLDER_FD stays open and unmoved. It also works when FOLDER_FD is a path descriptor.
  const int fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  DIR* dir = ::fdopendir(fd);
  // Once fdopendir succeeds the stream owns FD; only on failure must it be closed here.
  if (dir == nullptr) {
    const int e = errno;
    ::close(fd);
    return std::unexpected(e);
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

std::expected<void, int> remove_file(int folder_fd, std::string_view name) {
  if (::unlinkat(folder_fd, std::string(name).c_str(), 0) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, int> remove_empty_folder(int folder_fd, std::string_view name) {
  if (::unlinkat(folder_fd, std::string(name).c_str(), AT_REMOVEDIR) != 0) return std::unexpected(errno);
  return {};
}

// Walks depth first with a stack of open folders, one for each level down to the current one.
// Files go as they are met, and a folder goes once its entries are read. Only a failure to open
// NAME itself stops at once; after any other the rest is still removed and the first error
// returned.
std::expected<void, int> remove_tree(int folder_fd, std::string_view name) {
  struct Level {
    DIR* dir;
    std::string name;  // in the level above (or in FOLDER_FD for the first)
  };
  std::vector<Level> stack;
  int error = 0;
  const auto open_level = [&](int parent, const std::string& child) {
    const int fd = ::openat(parent, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A link at the name can show up as ELOOP; it is reported like any other thing that is not a
    // folder.
    if (fd < 0) return errno == ELOOP ? ENOTDIR : errno;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      const int e = errno;
      ::close(fd);
      return e;
    }
    stack.push_back({dir, child});
    return 0;
  };
  if (int e = open_level(folder_fd, std::string(name))) return std::unexpected(e);
  while (!stack.empty()) {
    Level& top = stack.back();
    const int top_fd = ::dirfd(top.dir);
    errno = 0;
    const dirent* entry = ::readdir(top.dir);
    if (entry != nullptr) {
      // Copied, because the entry belongs to the stream and need not outlast its next readdir.
      const std::string child(entry->d_name);
      if (child == "." || child == "..") continue;
      struct stat st {};
      if (::fstatat(top_fd, child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // The first error is the cause. If a file cannot be removed, its folder later fails with
        // ENOTEMPTY, which must not hide the reason.
        if (error == 0) error = errno;
        continue;
      }
      if (S_ISDIR(st.st_mode)) {
        if (int e = open_level(top_fd, child); e != 0 && error == 0) error = e;
      } else if (::unlinkat(top_fd, child.c_str(), 0) != 0 && error == 0) {
        error = errno;
      }
      // open_level may have grown the stack and left TOP dangling, so the next round takes the
      // back afresh.
      continue;
    }
    // The folder is read to its end: it goes, from the level above.
    const std::string done = top.name;
    ::closedir(top.dir);
    stack.pop_back();
    // With "a" holding "b", "b" is removed through the stream of "a", then "a" through FOLDER_FD.
    const int parent = stack.empty() ? folder_fd : ::dirfd(stack.back().dir);
    if (::unlinkat(parent, done.c_str(), AT_REMOVEDIR) != 0 && error == 0) error = errno;
  }
  if (error != 0) return std::unexpected(error);
  return {};
}

// Both descriptors must be ones fsync accepts, so not those of open_folder. An error from a flush
// comes after the rename: the file has then already moved, and only its durability is in doubt.
std::expected<void, int> move_durably(int from_fd, std::string_view from_name, int to_fd, std::string_view to_name) {
  if (::renameat(from_fd, std::string(from_name).c_str(), to_fd, std::string(to_name).c_str()) != 0) {
    return std::unexpected(errno);
  }
  if (int e = sync_fd(to_fd)) return std::unexpected(e);
  if (from_fd != to_fd) {
    if (int e = sync_fd(from_fd)) return std::unexpected(e);
  }
  return {};
}

}  // namespace orv::platform
