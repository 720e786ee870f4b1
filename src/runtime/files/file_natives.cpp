/*
 * Answers the script-side members of File by combining text work on its stored path with file
 * system calls confined to fixed root folders. A native first fetches the receiver's path, then
 * either derives a new path from it or hands it to the confinement functions, which yield an open
 * descriptor or an errno. Making a File or changing its path checks nothing on disk; the
 * confinement happens afresh at each operation. Queries turn a failure into false, 0 or an empty
 * answer, while operations that change the disk raise a script error.
 */
#include "runtime/files/file_natives.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "platform/env.h"
#include "platform/files.h"
#include "runtime/builtins/array.h"
#include "runtime/builtins/array_alloc.h"
#include "runtime/files/file_data.h"
#include "runtime/files/file_roots.h"
#include "runtime/files/path_parts.h"
#include "runtime/files/save_folder.h"
#include "runtime/flash/events.h"
#include "runtime/flash/installer.h"
#include "runtime/object/byte_array_data.h"
#include "runtime/object/conv.h"
#include "runtime/object/error_texts.h"
#include "runtime/object/exceptions.h"

namespace orv::files {

namespace {

using builtins::arg;
using object::ErrorText;
using object::native_threw;
using object::native_value;
using platform::BeneathOpen;
using platform::OwnedFd;

constexpr std::string_view kStoragePrefix = "app-storage:/";
constexpr std::string_view kApplicationPrefix = "app:/";
constexpr std::string_view kFilePrefix = "file://";

std::string_view without_leading_slashes(std::string_view text) {
  const std::size_t at = text.find_first_not_of('/');
  return at == std::string_view::npos ? std::string_view() : text.substr(at);
}

// Raises first and then returns the threw marker: the marker alone carries no error, so the two
// belong together.
NativeResult fail(ErrorText id, std::initializer_list<std::string_view> values = {}) {
  object::raise(id, values);
  return native_threw();
}

NativeResult undefined() { return native_value(abi::kUndefined); }

// A macro rather than a function because it must return from the native that uses it. It leaves
// behind self and path; path is a reference into the File's record, not a copy, so it must not
// outlive that record.
#define FILE_RECEIVER                                    \
  const object::Result<FileData*> self = expect_file(receiver); \
  if (!self) return native_threw();                      \
  const std::string& path = (*self)->path

// USERPROFILE wins over HOME when both are present; with neither the base is empty.
std::string user_base() {
  if (std::optional<std::string_view> v = platform::env_present("USERPROFILE")) return std::string(*v);
  if (std::optional<std::string_view> v = platform::env_present("HOME")) return std::string(*v);
  return {};
}

// Drops the errno, so a missing entry and a path outside the permitted folders look the same to
// the callers.
std::optional<platform::FileFacts> facts_of(const std::string& path) {
  std::expected<platform::FileFacts, int> facts = confined_facts(path);
  if (!facts) return std::nullopt;
  return *facts;
}

// The entry's holding folder beneath the save folder.
std::expected<HeldEntry, int> held_for_writing(const std::string& path, FileAccess access = FileAccess::kWrite) {
  // With write access confine accepts the save folder alone, so a path in the application folder
  // ends here with EACCES.
  std::expected<ConfinedPath, int> placed = confine(path, access);
  if (!placed) return std::unexpected(placed.error());
  return open_holder(*placed);
}

// The source is opened for reading, so it may lie in the application folder, while the target must
// be beneath the save folder. All bytes are in memory before the target's folder is opened, so a
// source that cannot be read leaves the target untouched.
std::expected<void, int> copy_file(const std::string& from, const std::string& to) {
  std::expected<OwnedFd, int> source = open_confined(from, FileAccess::kRead, BeneathOpen::kRead);
  if (!source) return std::unexpected(source.error());
  std::expected<std::vector<std::uint8_t>, int> bytes =
      platform::read_open_regular_file(source->get(), object::kByteArrayMaxLength);
  if (!bytes) return std::unexpected(bytes.error());
  std::expected<HeldEntry, int> target = held_for_writing(to);
  if (!target) return std::unexpected(target.error());
  const std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (auto done = platform::replace_file_durably(target->folder.get(), target->name, temporary_name(target->name), view);
      !done) {
    return std::unexpected(done.error().error);
  }
  return {};
}

// Unlike a copy, a move takes its source away, so both ends need write access and a file of the
// application folder cannot be moved.
std::expected<void, int> move_file(const std::string& from, const std::string& to) {
  std::expected<HeldEntry, int> source = held_for_writing(from);
  if (!source) return std::unexpected(source.error());
  std::expected<HeldEntry, int> target = held_for_writing(to);
  if (!target) return std::unexpected(target.error());
  return platform::move_durably(source->folder.get(), source->name, target->folder.get(), target->name);
}

// copyTo and moveTo: both Files first, then the overwrite rule, then the one operation.
template <std::expected<void, int> (*Operation)(const std::string&, const std::string&)>
NativeResult copy_or_move(Value receiver, const Value* argv, std::uint64_t argc) {
  FILE_RECEIVER;
  const object::Result<FileData*> destination = expect_file(arg(argv, argc, 0));
  if (!destination) return native_threw();
  // Copied out of the destination's record, so the text stays put whatever happens to that File.
  const std::string to = (*destination)->path;
  const bool overwrite = argc > 1 && object::to_boolean(argv[1]);
  // Any existing entry blocks the operation, a folder as well as a file. A missing second argument
  // counts as false, so overwriting has to be asked for.
  if (!overwrite && facts_of(to)) return fail(ErrorText::kFileExists);
  // Whatever errno the operation gives, the script sees the one file-missing error.
  if (!Operation(path, to)) return throw_file_missing();
  return undefined();
}

}  // namespace

// Only text is changed here: ".." parts stay in the result and are resolved by confine when the
// path is used, so a prefix does not by itself keep a path beneath its folder.
std::string path_of_file_url(std::string_view text) {
  if (text.starts_with(kStoragePrefix)) {
    return join_path(save_folder().native(), without_leading_slashes(text.substr(kStoragePrefix.size())));
  }
  if (text.starts_with(kApplicationPrefix)) {
    return join_path(application_dir(), without_leading_slashes(text.substr(kApplicationPrefix.size())));
  }
  if (text.starts_with(kFilePrefix)) return std::string(text.substr(kFilePrefix.size()));
  return std::string(text);
}

std::string temporary_name(std::string_view name) {
  constexpr std::string_view kTemporary = "swdm-tmp";
  const std::optional<std::string> extension = path_extension(name);
  // A target that is itself named like a temporary file must not be its own temporary file.
  if (!extension || *extension == kTemporary) return std::string(name) + "." + std::string(kTemporary);
  // The extension comes without its dot, so the dot stays: "save.dat" loses 3 characters to give
  // "save." and ends as "save.swdm-tmp". A name already ending so took the branch above and
  // becomes "save.swdm-tmp.swdm-tmp".
  return std::string(name.substr(0, name.size() - extension->size())) + std::string(kTemporary);
}

void install_file_hooks() { flash::flash_hooks().file_constructor = &file_constructor; }

NativeResult file_constructor(Value receiver, const Value* argv, std::uint64_t argc) {
  // The receiver is checked before the argument's conversion, which can itself throw.
  if (flash::as_event_dispatcher(receiver) == nullptr) return native_threw();
  std::string path;
  // No argument, null and undefined all leave the path empty. confine refuses an empty path, so
  // such a File reports that it does not exist and has size 0.
  if (argc > 0 && !abi::is_nullish(argv[0])) {
    const object::Result<std::string> text = path_of_value(argv[0]);
    if (!text) return native_threw();
    path = path_of_file_url(*text);
  }
  // Attached even when the path is empty, since expect_file rejects an object without the record.
  attach_file_data(receiver, std::move(path));
  return undefined();
}

NativeResult file_application_storage_directory(Value, const Value*, std::uint64_t) {
  const std::filesystem::path folder = save_folder();
  (void)platform::create_folders(folder);  // a folder that cannot be made shows at the first use
  return new_file(folder.native());
}

NativeResult file_application_directory(Value, const Value*, std::uint64_t) { return new_file(application_dir()); }
// Naming a folder gives no access to it: operations on this File still pass through confine, which
// knows only the save and application folders.
NativeResult file_user_directory(Value, const Value*, std::uint64_t) { return new_file(user_base()); }
NativeResult file_documents_directory(Value, const Value*, std::uint64_t) {
  return new_file(join_path(user_base(), "Documents"));
}
NativeResult file_desktop_directory(Value, const Value*, std::uint64_t) {
  return new_file(join_path(user_base(), "Desktop"));
}
NativeResult file_separator(Value, const Value*, std::uint64_t) { return native_value(string_of_path("/")); }

// Walks the text piece by piece onto a copy of the path, leaving the receiver unchanged. From
// "/s/a" the text "../b//c" goes to "/s", then "/s/b", skips the empty piece and ends at "/s/b/c".
// A leading slash is just another empty piece, so the text is always taken relative to the
// receiver.
NativeResult file_resolve_path(Value receiver, const Value* argv, std::uint64_t argc) {
  FILE_RECEIVER;
  const object::Result<std::string> text = path_of_value(arg(argv, argc, 0));
  if (!text) return native_threw();
  std::string out = path;
  const std::string_view pieces(*text);
  // The bound includes size() so that the last piece sets at to size() + 1 and ends the loop; text
  // with a trailing slash yields one empty piece there, which is skipped.
  for (std::size_t at = 0; at <= pieces.size();) {
    std::size_t end = pieces.find_first_of("/\\", at);
    if (end == std::string_view::npos) end = pieces.size();
    const std::string_view piece = pieces.substr(at, end - at);
    at = end + 1;
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      // At a path without a parent ".." changes nothing.
      if (std::optional<std::string> parent = path_parent(out)) out = std::move(*parent);
      continue;
    }
    out = join_path(out, piece);
  }
  return new_file(out);
}

NativeResult file_exists(Value receiver, const Value*, std::uint64_t) {
  FILE_RECEIVER;
  // Folders count as existing too.
  return native_value(abi::box_boolean(confined_facts(path).has_value()));
}

NativeResult file_is_directory(Value receiver, const Value*, std::uint64_t) {
  FILE_RECEIVER;
  const std::optional<platform::FileFacts> facts = facts_of(path);
  return native_value(abi::box_boolean(facts && facts->is_folder));
}

NativeResult file_size(Value receiver, const Value*, std::uint64_t) {
  FILE_RECEIVER;
  const std::optional<platform::FileFacts> facts = facts_of(path);
  // A failed lookup reads as 0 and raises nothing.
  return native_value(abi::box_number(facts ? static_cast<double>(facts->size) : 0.0));
}

NativeResult file_get_native_path(Value receiver, const Value*, std::uint64_t) {
  FILE_RECEIVER;
  return native_value(string_of_path(path));
}

NativeResult file_set_native_path(Value receiver, const Value* argv, std::uint64_t argc) {
  flash::DispatcherData* d = flash::as_event_dispatcher(receiver);
  if (d == nullptr) return native_threw();
  FileData* file = d->extra.get_mut<FileData>();
  // A dispatcher without a File record ignores the assignment silently, where FILE_RECEIVER would
  // raise an error.
  if (file == nullptr) return undefined();
  const object::Result<std::string> text = path_of_value(arg(argv, argc, 0));
  if (!text) return native_threw();
  // Stored as given: the prefixes that the constructor resolves, such as "app:/", are not looked
  // at here.
  file->path = *text;
  return undefined();
}

NativeResult file_url(Value receiver, const Value*, std::uint64_t) {
  FILE_RECEIVER;
  std::string url = std::string(kFilePrefix) + path;
  std::replace(url.begin(), url.end(), '\\', '/');
  return native_value(string_of_path(url));
}

NativeResult file_name(Value receiver, const Value*, std::uint64_t) {
  FILE_RECEIVER;
  // A path without a name gives an empty string, whereas a missing extension or parent gives null.
  return native_value(string_of_path(path_name(path).value_or("")));
}

NativeResult file_extension(Value receiver, const Value*, std::uint64_t) {
  FILE_RECEIVER;
  const std::optional<std::string> extension = path_extension(path);
  return native_value(extension ? string_of_path(*extension) : abi::kNull);
}

NativeResult file_parent(Value receiver, const Value*, std::uint64_t) {
  FILE_RECEIVER;
  const std::optional<std::string> parent = path_parent(path);
  if (!parent) return native_value(abi::kNull);
  return new_file(*parent);
}

NativeResult file_create_directory(Value receiver, const Value*, std::uint64_t) {
  FILE_RECEIVER;
  // kCreate makes confine create the save folder itself when the path lies beneath it; the call
  // below then makes the folders under that root.
  std::expected<ConfinedPath, int> placed = confine(path, FileAccess::kCreate);
  std::expected<void, int> made = placed ? platform::create_folders_beneath(placed->root.get(), placed->rel)
                                         : std::unexpected(placed.error());
  if (!made) return fail(ErrorText::kFolderNotCreated, {platform::os_error_text(made.error())});
  return undefined();
}

NativeResult file_delete_file(Value receiver, const Value*, std::uint64_t) {
  FILE_RECEIVER;
  // Works on the open holding folder plus a bare name. The save folder itself has no name beneath
  // its root, so open_holder refuses it and it cannot be deleted.
  std::expected<HeldEntry, int> entry = held_for_writing(path);
  if (!entry || !platform::remove_file(entry->folder.get(), entry->name)) return throw_file_missing();
  return undefined();
}

NativeResult file_delete_directory(Value receiver, const Value* argv, std::uint64_t argc) {
  FILE_RECEIVER;
  const bool contents = argc > 0 && object::to_boolean(argv[0]);
  std::expected<HeldEntry, int> entry = held_for_writing(path);
  if (!entry) return throw_file_missing();
  // Without the flag only an empty folder can go; a folder with entries then ends in the
  // file-missing error.
  const std::expected<void, int> removed = contents ? platform::remove_tree(entry->folder.get(), entry->name)
                                                    : platform::remove_empty_folder(entry->folder.get(), entry->name);
  if (!removed) return throw_file_missing();
  return undefined();
}

NativeResult file_copy_to(Value receiver, const Value* argv, std::uint64_t argc) {
  return copy_or_move<&copy_file>(receiver, argv, argc);
}

NativeResult file_move_to(Value receiver, const Value* argv, std::uint64_t argc) {
  return copy_or_move<&move_file>(receiver, argv, argc);
}

NativeResult file_get_directory_listing(Value receiver, const Value*, std::uint64_t) {
  FILE_RECEIVER;
  // Read access, so the application folder can be listed as well as the save folder.
  std::expected<OwnedFd, int> folder = open_confined(path, FileAccess::kRead, BeneathOpen::kFolder);
  if (!folder) return throw_file_missing();
  std::expected<std::vector<std::string>, int> names = platform::list_folder(folder->get());
  if (!names) return throw_file_missing();
  // One folder's entries: ordering the full paths component by component is ordering the names by bytes.
  std::stable_sort(names->begin(), names->end());
  const std::string base = path;
  std::vector<Value> files;
  files.reserve(names->size());
  for (const std::string& name : *names) {
    const NativeResult file = new_file(join_path(base, name));
    // One entry that cannot be made ends the listing: its throw is passed on and the Files made so
    // far are dropped.
    if (file.threw) return file;
    files.push_back(file.value);
  }
  return native_value(object::object_value(builtins::new_array(files.data(), files.size())));
}

NativeResult file_to_string(Value, const Value*, std::uint64_t) {
  return native_value(string_of_path("[object File]"));
}

}  // namespace orv::files
