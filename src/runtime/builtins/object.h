#pragma once

// Object's natives and the class facts of a value that Object, getQualifiedClassName and
// getQualifiedSuperclassName share.

#include <cstdint>
#include <string>

#include "abi/value.h"
#include "runtime/object/classes.h"

namespace orv::builtins {

using abi::NativeResult;
using abi::Value;

// "int", "Number", "Boolean", "String", "null", "void", or the qualified name of an object's
// class (of the class a class object stands for).
std::string class_name_of_value(Value v);

// The builtin class of a primitive, or an object's class; a class object gives Class, or with
// `class_itself` the class it stands for. Null for undefined and null.
object::AsClass* class_of_value(Value v, bool class_itself);

// Object called as a function.
NativeResult call_object(Value receiver, const Value* argv, std::uint64_t argc);

}  // namespace orv::builtins
