/*
 * Builds the Error classes and the natives behind them. install_errors makes one class for each
 * kind, hangs the shared constructor and members on the first, gives that class to the others as
 * their base, and records them all in error_classes(). The natives read name, message and errorID
 * from the receiver as dynamic properties. Where a text conversion raises, toString and the call
 * hooks pass the exception on, while getStackTrace swallows it.
 */
#include "runtime/builtins/errors.h"

#include <string>

#include "runtime/builtins/families.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/names.h"
#include "runtime/object/strings.h"

namespace orv::builtins {

using object::AsString;
using object::ErrorKind;
using object::Result;

namespace {

// The conversion runs before the error is made, so a message whose conversion throws yields that
// exception and no new Error. With no argument, undefined is converted.
NativeResult call_as(ErrorKind kind, const Value* argv, std::uint64_t argc) {
  const Result<AsString*> message = object::to_string(argc >= 1 ? argv[0] : abi::kUndefined);
  if (!message) return object::native_threw();
  return {0, object::new_error(kind, object::to_utf8(*message))};
}

Value text_value(std::string_view utf8) { return object::string_value(object::new_string(utf8)); }

}  // namespace

NativeResult call_error(Value, const Value* argv, std::uint64_t argc) { return call_as(ErrorKind::kError, argv, argc); }
NativeResult call_type_error(Value, const Value* argv, std::uint64_t argc) {
  return call_as(ErrorKind::kType, argv, argc);
}
NativeResult call_range_error(Value, const Value* argv, std::uint64_t argc) {
  return call_as(ErrorKind::kRange, argv, argc);
}

// Name "Error" and message "x" give "Error: x"; an empty message gives the name alone, without the
// colon. The name is converted first, so its exception wins if both would throw.
NativeResult error_to_string(Value receiver, const Value*, std::uint64_t) {
  const Result<AsString*> name = object::to_string(object::get_dynamic_property(receiver, "name"));
  if (!name) return object::native_threw();
  const Result<AsString*> message = object::to_string(object::get_dynamic_property(receiver, "message"));
  if (!message) return object::native_threw();
  if ((*message)->length == 0) return {0, object::string_value(*name)};
  std::string text = object::to_utf8(*name);
  text += ": ";
  text += object::to_utf8(*message);
  return {0, text_value(text)};
}

// For an Error the heading comes from the class's qualified name, not the name property, and the
// colon stays even when the message is empty. No frames are added. Other receivers are just
// converted to text.
NativeResult error_get_stack_trace(Value receiver, const Value*, std::uint64_t) {
  if (abi::is_object(receiver) && object::as_object(receiver)->kind == abi::ObjectKind::kError) {
    const object::AsObject* o = object::as_object(receiver);
    std::string text = o->cls != nullptr ? o->cls->qualified_name : std::string("Error");
    text += ": ";
    const Result<AsString*> message = object::to_string(object::get_dynamic_property(receiver, "message"));
    if (message) {
      text += object::to_utf8(*message);
    } else {
      // The native still returns normally here, so the pending exception has to be taken first;
      // the text then ends after the colon.
      object::take_exception();
    }
    return {0, text_value(text)};
  }
  const Result<AsString*> s = object::to_string(receiver);
  if (!s) {
    object::take_exception();
    return {0, text_value("<exception>")};
  }
  return {0, object::string_value(*s)};
}

NativeResult error_error_id(Value receiver, const Value*, std::uint64_t) {
  return {0, object::get_dynamic_property(receiver, "errorID")};
}

void install_errors(Installer& in) {
  AsClass* error = nullptr;
  // Kind 0 must come first: it sets error, which the later rounds use as their base.
  for (std::size_t k = 0; k < object::kErrorKindCount; ++k) {
    const auto kind = static_cast<ErrorKind>(k);
    const bool in_flash_errors = kind == ErrorKind::kEof || kind == ErrorKind::kIo;
    AsClass* base = k == 0 ? object::builtin_classes().object : error;
    AsClass* c = in.define_class(in_flash_errors ? "flash.errors" : "", object::kErrorClassNames[k], base);
    c->sealed = 0;
    // Kinds other than kType and kRange share call_error, so calling one as a function makes an
    // error of kind kError.
    c->call_hook = kind == ErrorKind::kType ? &call_type_error : kind == ErrorKind::kRange ? &call_range_error : &call_error;
    if (k == 0) {
      error = c;
      c->native_constructor = &object::error_constructor;
      in.method(c, "toString", &error_to_string);
      in.method(c, "getStackTrace", &error_get_stack_trace);
      in.getter(c, "errorID", &error_error_id);
      in.constant(c, "length", abi::box_int(1));
    }
    // The index is the ErrorKind value, so the table must keep the order of the enum.
    object::error_classes()[k] = c;
  }
}

}  // namespace orv::builtins
