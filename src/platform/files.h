#pragma once

// Whole-file reads that never block on special files, crash-safe file replacement and folder
// creation. Errors are the system's error numbers.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::platform {

// The whole regular file at PATH. A folder gives EISDIR; a FIFO, device or socket EINVAL (it
// is opened without blocking and never read); more than MAX_BYTES gives EFBIG.
std::expected<std::string, int> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);
// The same for NAME inside the open folder FOLDER_FD.
std::expected<std::string, int> read_regular_file(int folder_fd, const std::filesystem::path& name,
                                                  std::size_t max_bytes);

// The same for the open descriptor FD (which stays open), into a byte vector.
std::expected<std::vector<std::uint8_t>, int> read_open_regular_file(int fd, std::size_t max_bytes);

// The steps of replace_file_durably, in their order.
enum class ReplaceStep : std::uint8_t { OpenFolder, OpenTemp, Write, SyncTemp, CloseTemp, Rename, SyncFolder };
std::string_view replace_step_name(ReplaceStep step);

struct ReplaceError {
  ReplaceStep step;
  int error;  // the system's error number
};

// Where a replacement has got to; the observer hears each point once, in this order.
enum class ReplacePoint : std::uint8_t { TempOpened, HalfWritten, Written, Synced, Renamed, FolderSynced };
using ReplaceObserver = std::function<void(ReplacePoint)>;

// Replaces NAME in FOLDER by BYTES so that a crash or power loss at any moment leaves either the
// old content or the whole new one: TEMP_NAME in the same folder is created (never through a
// link: a link there gives ELOOP), written, flushed and closed, renamed over NAME (a link at
// NAME is replaced, never written through), and the folder is flushed. Before the rename NAME
// is untouched; a temporary file that could not be written is removed, one whose rename failed
// stays.
std::expected<void, ReplaceError> replace_file_durably(const std::filesystem::path& folder,
                                                       const std::filesystem::path& name,
                                                       const std::filesystem::path& temp_name,
                                                       std::string_view bytes,
                                                       const ReplaceObserver& observer = {});
std::expected<void, ReplaceError> replace_file_durably(int folder_fd, const std::filesystem::path& name,
                                                       const std::filesystem::path& temp_name,
                                                       std::string_view bytes,
                                                       const ReplaceObserver& observer = {});

// Creates the missing folders of PATH, each new one with mode 0700 and recorded durably in its
// parent. An existing folder (or a link to one) is fine; anything else in the way is an error.
std::expected<void, int> create_folders(const std::filesystem::path& path);

// The system's text for ERROR: "No such file or directory (os error 2)".
std::string os_error_text(int error);

}  // namespace orv::platform
