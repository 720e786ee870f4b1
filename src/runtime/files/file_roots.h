#pragma once

// Where game code may touch the file system: beneath the save folder, and for reading also
// beneath the application folder. A path is first placed lexically (made absolute and normal)
// under one of those roots; the rest is then opened beneath a descriptor of the root, so that
// links cannot lead out either. A refused path is the error EACCES.

#include <expected>
#include <string>
#include <string_view>

#include "platform/confined_files.h"
#include "runtime/files/root_folders.h"

namespace orv::files {

enum class FileAccess : std::uint8_t {
  kRead,    // the save folder, else the application folder
  kWrite,   // the save folder only
  kCreate,  // the save folder only, made first when it is missing
};

struct ConfinedPath {
  RootFd root;
  std::string rel;  // normal, relative to the root; empty for the root itself
};

// The path in absolute normal form: relative paths joined to the current folder; "." and empty
// components dropped, ".." taking off the component before it (none above "/").
std::string lexical_absolute(std::string_view path);

// The path placed beneath a root for the access. Paths outside every root of the access, the
// empty path and paths holding a zero character are refused; a root that cannot be opened gives
// its own error.
std::expected<ConfinedPath, int> confine(std::string_view path, FileAccess access);

// What `confine` leads to, opened: for a refused path EACCES.
std::expected<platform::OwnedFd, int> open_confined(std::string_view path, FileAccess access, platform::BeneathOpen how);
// What the confined path names, for reading: EACCES for a refused path.
std::expected<platform::FileFacts, int> confined_facts(std::string_view path);

// The folder that holds the entry, and the entry's name in it. The root itself has no holder
// beneath the root: EACCES.
struct HeldEntry {
  platform::OwnedFd folder;
  std::string name;
};
std::expected<HeldEntry, int> open_holder(const ConfinedPath& path);

// The folder of the running executable; "." when it cannot be learned.
std::string application_dir();

}  // namespace orv::files
