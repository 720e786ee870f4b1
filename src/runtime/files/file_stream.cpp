// FileStream: the whole file in the stream's ByteArray buffer from `open`, written back only at
// `close`, through a temporary sibling that replaces the target durably.

#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "runtime/builtins/array.h"
#include "runtime/builtins/bytearray.h"
#include "runtime/files/file_data.h"
#include "runtime/files/file_natives.h"
#include "runtime/files/file_roots.h"
#include "runtime/object/byte_array_data.h"
#include "runtime/object/error_texts.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/unimplemented.h"

namespace orv::files {

namespace {

using object::ByteArrayData;
using object::ErrorText;
using object::native_threw;
using object::native_value;
using object::OpenFileRecord;
using platform::BeneathOpen;
using platform::OwnedFd;

// The mode settles what `open` does: the access the file is read with, the bytes the buffer starts
// with and where the position stands. Afterwards it survives only as the record's writable flag,
// which is all that `close` looks at.
enum class Mode : std::uint8_t { kRead, kWrite, kAppend, kUpdate };

std::optional<Mode> mode_of(std::string_view text) {
  if (text == "read") return Mode::kRead;
  if (text == "write") return Mode::kWrite;
  if (text == "append") return Mode::kAppend;
  if (text == "update") return Mode::kUpdate;
  return std::nullopt;
}

// Confinement and reading both report an errno value, so the caller can tell ENOENT from EACCES
// and the rest. The descriptor closes on return; the size limit is what a ByteArray can hold.
std::expected<std::vector<std::uint8_t>, int> read_whole(const std::string& path, FileAccess access) {
  std::expected<OwnedFd, int> fd = open_confined(path, access, BeneathOpen::kRead);
  if (!fd) return std::unexpected(fd.error());
  return platform::read_open_regular_file(fd->get(), object::kByteArrayMaxLength);
}

// Swapping with an empty temporary gives the storage back at once; clear() would keep the capacity
// for as long as the object lives.
void release_buffer(ByteArrayData& d) {
  std::vector<std::uint8_t>().swap(d.bytes);
  d.position = 0;
}

NativeResult write_failed(int error) {
  object::raise(ErrorText::kFileNotWritten, {platform::os_error_text(error)});
  return native_threw();
}

// Runs in a fixed order: place the path (making the save folder), make the folders between, open
// the holding folder, replace the file in it. Each step works beneath the descriptor that an
// earlier one opened.
std::expected<void, int> write_back(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::expected<ConfinedPath, int> placed = confine(path, FileAccess::kCreate);
  if (!placed) return std::unexpected(placed.error());
  // For a rel of "a/b/c.txt" the folders "a/b" are made; for "c.txt" there is no slash and the
  // root itself holds the file.
  if (const std::size_t slash = placed->rel.rfind('/'); slash != std::string::npos) {
    // A folder that cannot be made shows as the failure to open it just below.
    (void)platform::create_folders_beneath(placed->root.get(), std::string_view(placed->rel).substr(0, slash));
  }
  std::expected<HeldEntry, int> target = open_holder(*placed);
  if (!target) return std::unexpected(target.error());
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto done = platform::replace_file_durably(target->folder.get(), target->name, temporary_name(target->name), view);
      !done) {
    return std::unexpected(done.error().error);
  }
  return {};
}

}  // namespace

// Everything that can fail comes before the first change to `d`, so a failed `open` leaves the
// earlier buffer, position and record as they were.
NativeResult file_stream_open(Value receiver, const Value* argv, std::uint64_t argc) {
  const object::Result<ByteArrayData*> self = builtins::as_byte_array(receiver);
  if (!self) return native_threw();
  ByteArrayData& d = **self;
  const object::Result<FileData*> file = expect_file(builtins::arg(argv, argc, 0));
  if (!file) return native_threw();
  const object::Result<std::string> mode_text = path_of_value(builtins::arg(argv, argc, 1));
  if (!mode_text) return native_threw();
  const std::optional<Mode> mode = mode_of(*mode_text);
  if (!mode) {
    object::raise(ErrorText::kBadFileMode);
    return native_threw();
  }
  const std::string path = (*file)->path;

  std::vector<std::uint8_t> bytes;
  // Write mode reads nothing: its buffer starts empty, and the file on disk stays as it is until
  // `close`.
  if (*mode == Mode::kRead) {
    std::expected<std::vector<std::uint8_t>, int> read = read_whole(path, FileAccess::kRead);
    if (!read) return throw_file_missing();
    bytes = std::move(*read);
  } else if (*mode != Mode::kWrite) {
    // Only a file that is not there starts empty: one that cannot be read must not be replaced
    // at `close` by the new bytes alone.
    std::expected<std::vector<std::uint8_t>, int> read = read_whole(path, FileAccess::kWrite);
    if (read) {
      bytes = std::move(*read);
    } else if (read.error() != ENOENT) {
      return throw_file_missing();
    }
  }
  d.bytes = std::move(bytes);
  // With a 10-byte file, append starts at position 10 and update at 0 over the same bytes.
  d.position = *mode == Mode::kAppend ? static_cast<std::uint32_t>(d.bytes.size()) : 0;
  // The record of an earlier opening goes unwritten.
  d.open_file = std::make_unique<OpenFileRecord>(OpenFileRecord{path, *mode != Mode::kRead});
  return native_value(abi::kUndefined);
}

NativeResult file_stream_open_async(Value, const Value*, std::uint64_t) {
  object::note_not_implemented("FileStream.openAsync");
  return native_value(abi::kUndefined);
}

// Without a record, or with one opened for reading, nothing is written and the buffer is just
// dropped. A stream opened for writing is written back even when its buffer is empty.
NativeResult file_stream_close(Value receiver, const Value*, std::uint64_t) {
  const object::Result<ByteArrayData*> self = builtins::as_byte_array(receiver);
  if (!self) return native_threw();
  ByteArrayData& d = **self;
  if (d.open_file != nullptr && d.open_file->writable) {
    // On failure the buffer and the record stay, so that the game can try again.
    if (std::expected<void, int> written = write_back(d.open_file->path, d.bytes); !written) {
      return write_failed(written.error());
    }
  }
  d.open_file.reset();
  release_buffer(d);
  return native_value(abi::kUndefined);
}

// Cuts the buffer at the position: of 10 bytes, position 4 keeps 4, while position 12 leaves all
// 10. The file itself changes only at `close`.
NativeResult file_stream_truncate(Value receiver, const Value*, std::uint64_t) {
  const object::Result<ByteArrayData*> self = builtins::as_byte_array(receiver);
  if (!self) return native_threw();
  ByteArrayData& d = **self;
  if (d.position <= d.bytes.size()) d.bytes.resize(d.position);
  return native_value(abi::kUndefined);
}

}  // namespace orv::files
