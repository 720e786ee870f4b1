#pragma once

// Shared libraries loaded by full path. A loaded library is never unloaded: code may keep
// pointers into it for the rest of the process.

#include <expected>
#include <filesystem>
#include <string>

namespace orv::platform {

// An open shared library; the same file opened again gives the same handle.
struct LibraryHandle {
  void* native = nullptr;
};

// Loads the library at PATH with all its symbols bound now and kept out of the global scope,
// or gives the loader's text for why it could not.
std::expected<LibraryHandle, std::string> open_library(const std::filesystem::path& path);

// The address of the exported symbol NAME, or null when the library has none.
void* find_symbol(LibraryHandle library, const char* name);

}  // namespace orv::platform
