#pragma once

// The Value word as the runtime uses it: the shared encoding, with the boxing of strings and
// objects beside it.

#include "abi/value.h"
#include "runtime/object/object.h"
#include "runtime/object/strings.h"

namespace orv::object {

using abi::as_boolean;
using abi::as_double;
using abi::as_int;
using abi::box_boolean;
using abi::box_int;
using abi::box_number;
using abi::box_uint;
using abi::is_boolean;
using abi::is_double;
using abi::is_int;
using abi::is_null;
using abi::is_nullish;
using abi::is_number;
using abi::is_object;
using abi::is_string;
using abi::is_undefined;
using abi::kExceptionMarker;
using abi::kFalse;
using abi::kNull;
using abi::kTrue;
using abi::kUndefined;
using abi::NativeResult;
using abi::number_of;

}  // namespace orv::object
