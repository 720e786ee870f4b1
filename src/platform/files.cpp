/*
 * Reads whole regular files up to a size limit, replaces a file so that its name shows either the
 * old or the new content, and creates folder paths durably. The readers share one template that
 * works on an open descriptor. Replacement writes a temporary file, flushes and closes it, renames
 * it over the target and flushes the folder, in that order; a failure carries the step it happened
 * in, and an optional observer is told of each point passed. Interrupted reads, writes and flushes
 * are simply tried again.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/owned_fd.h"

namespace orv::platform {
namespace {

using Fd = OwnedFd;

// Opened without blocking (a FIFO would wait for a writer for ever) and never a terminal of ours.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// Readable rather than O_PATH, so that the folder can be passed to fsync.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Reads from the descriptor's current position to the end and leaves FD open. The size from fstat
// only sets the first buffer; the limit is enforced again on the bytes really read, as the file
// may grow meanwhile.
template <typename Bytes>
std::expected<Bytes, int> read_open_file(int fd, std::size_t max_bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(errno);
  if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
  // FIFOs, sockets and devices have no size to hold against the limit.
  if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  if (size > max_bytes) return std::unexpected(EFBIG);
  // One byte beyond the reported size shows at once whether the file has grown since.
  const std::size_t cap = max_bytes == SIZE_MAX ? SIZE_MAX : max_bytes + 1;
  // For a 10-byte file the buffer is 11: the first read gives 10, the second has one byte of room
  // and returns 0, and the loop ends without growing.
  Bytes out(static_cast<std::size_t>(size) + 1, 0);
  std::size_t used = 0;
  for (;;) {
    // A full buffer must grow before the next read: a read of zero bytes returns 0 and would pass
    // for the end of the file.
    if (used == out.size()) {
      if (used > max_bytes) return std::unexpected(EFBIG);
      // At least doubles, by no less than 4096 bytes, but stops one past the limit. With a limit
      // of 100 and 11 bytes used, min(101, 11 + 4096) gives 101; filling that proves the file too
      // large.
      out.resize(std::min(cap, used + std::max<std::size_t>(used, 4096)));
    }
    const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > max_bytes) return std::unexpected(EFBIG);
  out.resize(used);
  return out;
}

// One write may take only part of the bytes, so what was taken is cut off the front until nothing
// is left. Returns 0 or the errno; empty input makes no system call.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int sync_fd(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

void tell(const ReplaceObserver& observer, ReplacePoint point) {
  if (observer) observer(point);
}

int sync_folder(const std::string& folder) {
  Fd fd(::open(folder.empty() ? "." : folder.c_str(), kFolderFlags));
  if (fd.get() < 0) return errno;
  return sync_fd(fd.get());
}

}  // namespace

std::expected<std::string, int> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  Fd fd(::open(path.c_str(), kReadFlags));
  if (fd.get() < 0) return std::unexpected(errno);
  return read_open_file<std::string>(fd.get(), max_bytes);
}

std::expected<std::string, int> read_regular_file(int folder_fd, const std::filesystem::path& name,
                                                  std::size_t max_bytes) {
  Fd fd(::openat(folder_fd, name.c_str(), kReadFlags));
  if (fd.get() < 0) return std::unexpected(errno);
  return read_open_file<std::string>(fd.get(), max_bytes);
}

// The descriptor remains the caller's, and reading begins wherever its position stands.
std::expected<std::vector<std::uint8_t>, int> read_open_regular_file(int fd, std::size_t max_bytes) {
  return read_open_file<std::vector<std::uint8_t>>(fd, max_bytes);
}

std::string_view replace_step_name(ReplaceStep step) {
  switch (step) {
    case ReplaceStep::OpenFolder: return "open folder";
    case ReplaceStep::OpenTemp: return "open temporary file";
    case ReplaceStep::Write: return "write";
    case ReplaceStep::SyncTemp: return "sync";
    case ReplaceStep::CloseTemp: return "close";
    case ReplaceStep::Rename: return "rename";
    case ReplaceStep::SyncFolder: return "sync folder";
  }
  return "?";
}

// Opens the folder for reading, which the flush at the end requires, and leaves the work to the
// overload below.
std::expected<void, ReplaceError> replace_file_durably(const std::filesystem::path& folder,
                                                       const std::filesystem::path& name,
                                                       const std::filesystem::path& temp_name,
                                                       std::string_view bytes, const ReplaceObserver& observer) {
  Fd dir(::open(folder.empty() ? "." : folder.c_str(), kFolderFlags));
  if (dir.get() < 0) return std::unexpected(ReplaceError{ReplaceStep::OpenFolder, errno});
  return replace_file_durably(dir.get(), name, temp_name, bytes, observer);
}

// Both names are looked up in one folder, so the rename can swap the target in a single step.
// FOLDER_FD must be a descriptor fsync accepts. A temporary file left from an earlier run is
// emptied and used again, while a link at that name is refused.
std::expected<void, ReplaceError> replace_file_durably(int folder_fd, const std::filesystem::path& name,
                                                       const std::filesystem::path& temp_name,
                                                       std::string_view bytes, const ReplaceObserver& observer) {
  const auto fail = [](ReplaceStep step, int error) { return std::unexpected(ReplaceError{step, error}); };
  // O_NONBLOCK: a FIFO planted at the temporary name fails at once instead of waiting for a reader.
  Fd temp(::openat(folder_fd, temp_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                   0666));
  if (temp.get() < 0) return fail(ReplaceStep::OpenTemp, errno);
  struct stat st {};
  if (::fstat(temp.get(), &st) != 0) return fail(ReplaceStep::OpenTemp, errno);
  if (!S_ISREG(st.st_mode)) return fail(ReplaceStep::OpenTemp, EINVAL);
  tell(observer, ReplacePoint::TempOpened);

  // Up to the rename the target is untouched; a half-made temporary file is of no use to anyone.
  const auto fail_before_rename = [&](ReplaceStep step, int error) {
    ::unlinkat(folder_fd, temp_name.c_str(), 0);
    return fail(step, error);
  };
  // The halfway point exists only for an observer; without one the bytes go in one write.
  const std::size_t half = observer ? bytes.size() / 2 : bytes.size();
  if (int e = write_all(temp.get(), bytes.substr(0, half))) return fail_before_rename(ReplaceStep::Write, e);
  tell(observer, ReplacePoint::HalfWritten);
  if (int e = write_all(temp.get(), bytes.substr(half))) return fail_before_rename(ReplaceStep::Write, e);
  tell(observer, ReplacePoint::Written);
  // The data must be on disk before the name points to it; otherwise a crash after the rename
  // could leave the target empty or incomplete.
  if (int e = sync_fd(temp.get())) return fail_before_rename(ReplaceStep::SyncTemp, e);
  tell(observer, ReplacePoint::Synced);
  // Closed before the rename, so that an error reported only at close still leaves the old target
  // in place.
  if (int e = temp.close_now()) return fail_before_rename(ReplaceStep::CloseTemp, e);

  if (::renameat(folder_fd, temp_name.c_str(), folder_fd, name.c_str()) != 0) {
    return fail(ReplaceStep::Rename, errno);
  }
  tell(observer, ReplacePoint::Renamed);
  // From here an error no longer means that the old file is there: NAME already has the new
  // content, but the rename may not survive a crash.
  if (int e = sync_fd(folder_fd)) return fail(ReplaceStep::SyncFolder, e);
  tell(observer, ReplacePoint::FolderSynced);
  return {};
}

// Builds the path up one component at a time and makes what is missing. An empty path or "/" has
// no components and succeeds without a change.
std::expected<void, int> create_folders(const std::filesystem::path& path) {
  const std::string& text = path.native();
  std::string prefix;
  std::string parent;  // the folder that holds PREFIX: "." for a relative first component
  std::size_t at = 0;
  if (!text.empty() && text[0] == '/') {
    prefix = "/";
    // Skips the whole run of slashes; for "/" alone this is npos and the loop never starts.
    at = text.find_first_not_of('/');
  }
  while (at != std::string::npos && at < text.size()) {
    std::size_t end = text.find('/', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view part(text.data() + at, end - at);
    at = text.find_first_not_of('/', end);
    if (part.empty() || part == ".") continue;
    // For "a/b" the pairs of parent and prefix are "." and "a", then "a" and "a/b"; for "/a" they
    // are "/" and "/a".
    parent = prefix.empty() ? "." : prefix;
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    prefix += part;

    struct stat st {};
    // stat follows links, so a link to a folder counts as that folder.
    if (::stat(prefix.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return std::unexpected(ENOTDIR);
      continue;
    }
    if (errno != ENOENT) return std::unexpected(errno);
    if (::mkdir(prefix.c_str(), 0700) != 0) {
      // Another process may have made it in the meantime.
      if (errno != EEXIST) return std::unexpected(errno);
      // EEXIST does not tell a folder from a file, so this asks again. A link whose target is
      // missing also arrives here and ends with ENOENT.
      if (::stat(prefix.c_str(), &st) != 0) return std::unexpected(errno);
      if (!S_ISDIR(st.st_mode)) return std::unexpected(ENOTDIR);
      continue;
    }
    // The entry of the new folder lives in its parent, so the parent is flushed before the next
    // level is made.
    if (int e = sync_folder(parent)) return std::unexpected(e);
  }
  return {};
}

std::string os_error_text(int error) {
  char buffer[256];
  // This strerror_r returns the text, which need not be in BUFFER, so the returned pointer is the
  // one to use. Error 2 gives "No such file or directory (os error 2)".
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(error) + ")";
}

}  // namespace orv::platform
