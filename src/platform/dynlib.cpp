/*
 * Wraps dlopen and dlsym behind a small handle.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>

namespace orv::platform {

std::expected<LibraryHandle, std::string> open_library(const std::filesystem::path& path) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    // Copied, since a later dlerror call may overwrite the text.
    return std::unexpected(why != nullptr ? std::string(why) : "the library could not be loaded");
  }
  return LibraryHandle{handle};
}

void* find_symbol(LibraryHandle library, const char* name) {
  // To dlsym a null handle is RTLD_DEFAULT, a search of the global scope.
  if (library.native == nullptr) return nullptr;
  ::dlerror();
  return ::dlsym(library.native, name);
}

}  // namespace orv::platform
