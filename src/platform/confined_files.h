#pragma once

// File operations beneath an open root folder. A relative path given here can never reach
// outside the root: ".." that climbs out, absolute links and links that lead out are refused
// with EACCES, while links that stay inside are followed. Where the kernel cannot resolve paths
// beneath a folder itself, every link is refused. Errors are the system's error numbers.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/owned_fd.h"

namespace orv::platform {

// The folder at PATH as a root to open beneath (links followed: a root may itself be a link).
// The descriptor names the folder only; it cannot be read or flushed.
std::expected<OwnedFd, int> open_folder(const std::filesystem::path& path);

enum class BeneathOpen : std::uint8_t {
  kMetadata,  // only for asking what it is
  kFolder,    // a folder, for the calls that take one
  kRead,      // reading, without blocking on special files
};

// REL beneath ROOT_FD: relative components separated by "/", the empty path naming the root.
std::expected<OwnedFd, int> open_beneath(int root_fd, std::string_view rel, BeneathOpen how);
// The same by a walk of one component at a time that refuses every link; what open_beneath
// falls back on.
std::expected<OwnedFd, int> open_beneath_by_walk(int root_fd, std::string_view rel, BeneathOpen how);

struct FileFacts {
  bool is_folder = false;
  std::uint64_t size = 0;
};
std::expected<FileFacts, int> file_facts(int fd);
// What REL beneath ROOT_FD names, under the rules of open_beneath; a plain name that is not a
// link is asked about in one lookup, without opening it.
std::expected<FileFacts, int> facts_beneath(int root_fd, std::string_view rel);

// Creates the missing folders of REL beneath ROOT_FD, each with mode 0700 and recorded durably
// in its parent.
std::expected<void, int> create_folders_beneath(int root_fd, std::string_view rel);

// The names in the open folder (without "." and ".."), in the system's order.
std::expected<std::vector<std::string>, int> list_folder(int folder_fd);

// Removes the file NAME in FOLDER_FD (a link itself, never what it names).
std::expected<void, int> remove_file(int folder_fd, std::string_view name);
// Removes the empty folder NAME.
std::expected<void, int> remove_empty_folder(int folder_fd, std::string_view name);
// Removes the folder NAME and everything in it, one folder descriptor at a time and without
// recursion; links inside are removed, never followed. A link at NAME is refused with ENOTDIR.
std::expected<void, int> remove_tree(int folder_fd, std::string_view name);

// Renames FROM_NAME in FROM_FD to TO_NAME in TO_FD in one step (a file at the destination is
// replaced), then flushes both folders.
std::expected<void, int> move_durably(int from_fd, std::string_view from_name, int to_fd, std::string_view to_name);

}  // namespace orv::platform
