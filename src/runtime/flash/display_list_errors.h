#pragma once

// The ActionScript errors of the event and display-list natives. Each raises the error (leaves
// it pending) and returns the failed native result, so a native can `return` it.

#include <initializer_list>
#include <string_view>

#include "abi/value.h"
#include "runtime/object/error_texts.h"

namespace orv::flash {

// The error of the text with its values, raised as the class the table gives it.
abi::NativeResult throw_error_text(object::ErrorText id, std::initializer_list<std::string_view> values = {});
// TypeError #1034 for a value that cannot become a DisplayObject.
abi::NativeResult throw_not_convertible_to_display_object();
// TypeError #1009 without a name.
abi::NativeResult throw_null_reference();
// RangeError #2006.
abi::NativeResult throw_index_out_of_bounds();
// TypeError #2007 naming the parameter.
abi::NativeResult throw_null_argument(std::string_view parameter);

}  // namespace orv::flash
