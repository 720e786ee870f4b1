/*
 * Makes File objects and ties each to its path, which sits in the extra record of the object's
 * dispatcher data. new_file builds an object without the script constructor and has
 * attach_file_data store the path; expect_file then finds it again, and fails for a value that
 * never had one attached.
 */
#include "runtime/files/file_data.h"

#include "runtime/flash/events.h"
#include "runtime/flash/installer.h"
#include "runtime/object/conv.h"
#include "runtime/object/error_texts.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"

namespace orv::files {

using object::ErrorText;

NativeResult new_file(std::string_view path) {
  object::AsClass* cls = flash::flash_classes().file;
  object::ObjectKind kind = object::ObjectKind::kPlain;
  object::ObjectPayload payload;
  // The builder may replace the plain kind and payload, so it has to run before new_object takes
  // them.
  if (cls->payload_builder != nullptr) cls->payload_builder(&kind, &payload, cls, 0);
  object::AsObject* o = object::new_object(cls, cls->instance_traits.slot_defaults, kind, payload);
  const Value file = object::object_value(o);
  if (flash::as_event_dispatcher(file) == nullptr) return object::native_threw();
  attach_file_data(file, std::string(path));
  return object::native_value(file);
}

void attach_file_data(Value file, std::string path) {
  flash::DispatcherData* d = flash::dispatcher_data_of(file);
  if (d == nullptr) return;
  object::destroy_host_data(d->extra);
  d->extra = object::make_host_data<FileData>(FileData{std::move(path)});
}

// The pointer leads into the record that attach_file_data destroys, so it must not be kept across
// a call that may attach anew.
object::Result<FileData*> expect_file(Value v) {
  if (flash::DispatcherData* d = flash::dispatcher_data_of(v)) {
    if (FileData* f = d->extra.get_mut<FileData>()) return f;
  }
  return object::raise(ErrorText::kNotAFile);
}

NativeResult throw_file_missing() {
  object::raise(ErrorText::kFileMissing);
  return object::native_threw();
}

object::Result<std::string> path_of_value(Value v) {
  const object::Result<object::AsString*> s = object::to_string(v);
  if (!s) return std::unexpected(s.error());
  return object::to_utf8(*s);
}

Value string_of_path(std::string_view path) { return object::string_value(object::new_string(path)); }

}  // namespace orv::files
