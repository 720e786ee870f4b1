#pragma once

// An instance of a test class whose valueOf and toString throw TypeError "no conversion".

#include "runtime/builtins/installer.h"
#include "runtime/object/calls.h"
#include "runtime/object/classes.h"
#include "runtime/object/exceptions.h"

namespace orv::drawing::testing {

inline abi::Value throwing_object() {
  object::AsClass* cls = builtins::define_class("test", "Thrower", object::builtin_classes().object);
  auto fail = [](abi::Value, const abi::Value*, std::uint64_t) -> abi::NativeResult {
    object::throw_error(object::ErrorKind::kType, "no conversion");
    return object::native_threw();
  };
  builtins::define_method(cls->instance_traits, "valueOf", fail);
  builtins::define_method(cls->instance_traits, "toString", fail);
  return object::construct_class(cls, nullptr, 0).value;
}

}  // namespace orv::drawing::testing
