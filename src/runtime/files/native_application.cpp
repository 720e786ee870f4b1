/*
 * Makes and keeps the one application object that game code sees, and answers its members. The
 * object is created on demand, held in a static pointer and kept alive through a root callback,
 * which the flash hooks must have been given. Events go through the ordinary dispatcher to that
 * object, with a listener's error printed here instead of passed on. An exit only leaves a request
 * and a code in the Player.
 */
#include "runtime/files/native_application.h"

#include <cstdio>
#include <string>

#include "runtime/files/save_folder.h"
#include "runtime/flash/events.h"
#include "runtime/flash/installer.h"
#include "runtime/flash/player.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/host_data.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"

namespace orv::files {

namespace {

using object::AsClass;
using object::AsObject;

// The further record of the singleton's DispatcherData: marks it as the application object.
struct NativeApplicationMarker {
  static constexpr object::TypeIdentity kTypeIdentity{0x6f72762e66696c65ull, 0x732e6e6174617070ull};
};

// Returned by reference so that the same accessor serves to fill, read and clear the pointer. The
// static is no root by itself: the object lives by native_application_gc_roots.
AsObject*& singleton() {
  static AsObject* instance = nullptr;
  return instance;
}

}  // namespace

Value native_application() {
  AsObject*& instance = singleton();
  if (instance == nullptr) {
    AsClass* cls = flash::flash_classes().native_application;
    object::ObjectKind kind = object::ObjectKind::kPlain;
    object::ObjectPayload payload;
    // The builder may change both kind and payload through the pointers, so it has to run before
    // new_object takes them.
    if (cls->payload_builder != nullptr) cls->payload_builder(&kind, &payload, cls, 0);
    instance = object::new_object(cls, cls->instance_traits.slot_defaults, kind, payload);
    if (flash::DispatcherData* d = flash::dispatcher_data_of_object(instance)) {
      d->extra = object::make_host_data<NativeApplicationMarker>();
    }
  }
  return object::object_value(instance);
}

void reset_native_application() { singleton() = nullptr; }

// Gives true when the dispatcher reports kDispatched, false for another outcome without an error,
// and undefined after a listener threw.
NativeResult dispatch_application_event(std::string_view type) {
  const Value app = native_application();
  const auto [event, data] = flash::new_event(flash::flash_classes().event, type, false);
  (void)data;
  const flash::DispatchResult r = flash::dispatch_event(object::as_object(app), object::object_value(event));
  if (r != flash::DispatchResult::kThrew) {
    return object::native_value(abi::box_boolean(r == flash::DispatchResult::kDispatched));
  }
  // The error is taken before it is described, because describing can run conversions that raise
  // an error of their own.
  const Value error = object::take_exception();
  const std::string line =
      "uncaught exception in a " + std::string(type) + " listener: " + object::describe_thrown(error) + "\n";
  if (object::exception_pending()) object::take_exception();  // a describing conversion that threw
  std::fputs(line.c_str(), stderr);
  return object::native_value(abi::kUndefined);
}

// Tests the pointer directly: calling native_application here would create the object in the
// middle of marking.
void native_application_gc_roots(memory::MarkStack& stack) {
  if (singleton() != nullptr) memory::mark_object_ref(stack, singleton());
}

void install_native_application_hooks() {
  flash::flash_hooks().native_application_gc_roots = &native_application_gc_roots;
}

// Only the last case can fail, since converting an object may run game code that throws.
object::Result<std::int32_t> exit_code_of(const Value* argv, std::uint64_t argc) {
  if (argc == 0) return 0;
  if (abi::is_int(argv[0])) return abi::as_int(argv[0]);
  return object::to_int32(argv[0]);
}

NativeResult native_application_get(Value, const Value*, std::uint64_t) {
  return object::native_value(native_application());
}

// The code is converted first, so a conversion that throws leaves the Player without an exit
// request. Otherwise the call returns normally and game code runs on after it.
NativeResult native_application_exit(Value, const Value* argv, std::uint64_t argc) {
  const object::Result<std::int32_t> code = exit_code_of(argv, argc);
  if (!code) return object::native_threw();
  flash::Player& p = flash::player();
  p.exit_requested = 1;
  p.exit_code = *code;
  return object::native_value(abi::kUndefined);
}

NativeResult native_application_application_id(Value, const Value*, std::uint64_t) {
  return object::native_value(object::string_value(object::new_string(application_id())));
}

NativeResult native_application_runtime_version(Value, const Value*, std::uint64_t) {
  return object::native_value(object::string_value(object::new_string("32.0.0.0")));
}

NativeResult native_application_idle_threshold(Value, const Value*, std::uint64_t) {
  return object::native_value(abi::box_int(300));
}

NativeResult native_application_system_idle_mode(Value, const Value*, std::uint64_t) {
  return object::native_value(object::string_value(object::new_string("normal")));
}

}  // namespace orv::files
