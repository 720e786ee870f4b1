/*
 * Turns failures of the natives into a pending script exception plus a failed result. Some helpers
 * let the error text decide the exception class, while others name the class themselves.
 */
#include "runtime/flash/display_list_errors.h"

#include "runtime/object/error_texts.h"
#include "runtime/object/exceptions.h"

namespace orv::flash {

abi::NativeResult throw_error_text(object::ErrorText id, std::initializer_list<std::string_view> values) {
  (void)object::raise(id, values);
  return object::native_threw();
}

abi::NativeResult throw_not_convertible_to_display_object() {
  // The first value is the literal word, since this helper is not given the Value that failed.
  return throw_error_text(object::ErrorText::kCoercionFailed, {"value", "flash.display.DisplayObject"});
}

abi::NativeResult throw_null_reference() {
  object::throw_error(object::ErrorKind::kType, object::format_error(object::ErrorText::kNullReference));
  return object::native_threw();
}

abi::NativeResult throw_index_out_of_bounds() {
  object::throw_error(object::ErrorKind::kRange, object::format_error(object::ErrorText::kIndexOutOfBounds));
  return object::native_threw();
}

abi::NativeResult throw_null_argument(std::string_view parameter) {
  object::throw_null_parameter(parameter);
  return object::native_threw();
}

}  // namespace orv::flash
