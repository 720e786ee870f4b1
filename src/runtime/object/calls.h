#pragma once

// Calling and constructing ActionScript values: a property called by name, a Function or class
// object called as a function, `new` of a value or a class. A failure leaves the exception
// pending and reports threw.

#include <cstdint>

#include "abi/value.h"
#include "runtime/object/namespaces.h"

namespace orv::object {

using abi::NativeResult;
using abi::Value;

struct AsClass;
struct AsString;
struct PropertyCacheEntry;

// A method trait is entered directly; any other trait or property is read and called.
NativeResult call_property(Value receiver, AsString* name, const NamespaceSelector& ns, const Value* argv,
                           std::uint64_t argc, PropertyCacheEntry* entry);

// A Function (its bound receiver wins), or a class object through its own call hook or coercion.
NativeResult call_value(Value callee, Value this_value, const Value* argv, std::uint64_t argc);

NativeResult construct_value(Value callee, const Value* argv, std::uint64_t argc);

// A new instance run through the nearest constructor of the chain.
NativeResult construct_class(AsClass* cls, const Value* argv, std::uint64_t argc);

// The coercion of x to cls that calling the class as a function performs.
NativeResult coerce_to_class(Value x, const AsClass* cls);

}  // namespace orv::object
