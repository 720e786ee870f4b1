#pragma once

// The natives of the AIR classes File and FileStream. A File names a path; a FileStream holds
// the whole file in its ByteArray buffer and reaches the disk only at `close`, through a
// temporary sibling that replaces the target durably. Every native that touches the file system
// stays beneath the save folder (and, for reading, the application folder). Game thread only.

#include <cstdint>
#include <string>
#include <string_view>

#include "abi/value.h"

namespace orv::files {

using abi::NativeResult;
using abi::Value;

// The File path the constructor makes of its argument's text: "app-storage:/" and "app:/"
// joined to their folders, "file://" taken off, anything else as it stands.
std::string path_of_file_url(std::string_view text);
// The temporary sibling a stream's target is written through: the name's extension replaced by
// "swdm-tmp" (".swdm-tmp" appended without one, or when that is its extension already).
std::string temporary_name(std::string_view name);

// Sets the File constructor in the flash hooks.
void install_file_hooks();

NativeResult file_constructor(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult file_application_storage_directory(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult file_application_directory(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult file_user_directory(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult file_documents_directory(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult file_desktop_directory(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult file_separator(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult file_resolve_path(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult file_exists(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult file_is_directory(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult file_size(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult file_get_native_path(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult file_set_native_path(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult file_url(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult file_name(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult file_extension(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult file_parent(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult file_create_directory(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult file_delete_file(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult file_delete_directory(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult file_copy_to(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult file_move_to(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult file_get_directory_listing(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult file_to_string(Value receiver, const Value* argv, std::uint64_t argc);

NativeResult file_stream_open(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult file_stream_open_async(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult file_stream_close(Value receiver, const Value* argv, std::uint64_t argc);
NativeResult file_stream_truncate(Value receiver, const Value* argv, std::uint64_t argc);

}  // namespace orv::files
