#pragma once

// The native state of a File object: one path, held in its DispatcherData's further record.
// A File is never opened; every question goes to the file system when it is asked.

#include <string>
#include <string_view>

#include "abi/value.h"
#include "runtime/object/host_data.h"
#include "runtime/object/thrown.h"

namespace orv::files {

using abi::NativeResult;
using abi::Value;

struct FileData {
  static constexpr object::TypeIdentity kTypeIdentity{0x6f72762e66696c65ull, 0x732e46696c650001ull};
  std::string path;  // the platform's bytes, from UTF-8
};

// A new File holding the path (the flash classes must be installed).
NativeResult new_file(std::string_view path);
// The FileData of a File value; TypeError "Error #1034: not a File." for anything else.
object::Result<FileData*> expect_file(Value v);
// Gives a File's data the path, replacing one it had.
void attach_file_data(Value file, std::string path);
NativeResult throw_file_missing();

// An ActionScript string's text as a path (unpaired surrogates as U+FFFD), and back (invalid
// bytes as U+FFFD).
object::Result<std::string> path_of_value(Value v);
Value string_of_path(std::string_view path);

}  // namespace orv::files
