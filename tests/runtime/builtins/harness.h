#pragma once

// The builtins test harness: a fresh runtime with install_builtins run, and helpers to call a
// member by name, construct a class by name and compare results' texts and errors.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "abi/value.h"
#include "runtime/object/classes.h"
#include "runtime/object/error_kind.h"

namespace orv::builtins::testing {

using abi::NativeResult;
using abi::Value;
using object::AsClass;
using object::ErrorKind;

// Resets the object model, the Collector and the builtins statics, then installs the builtins.
void reset_and_install();
// Keeps what the runtime made so far reachable for the leak checker, before code under test
// resets the runtime itself.
void keep_dropped_records();

// Unsets the Vector specialiser and the placeholder-class hook that install_builtins sets.
void detach_builtin_hooks();

class BuiltinsTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_and_install(); }
  // Tests of the object model alone run without the builtins' hooks.
  void TearDown() override { detach_builtin_hooks(); }
};

Value str(std::string_view utf8);  // a new String
Value num(double d);               // a Number (a double Value)
Value int_value(std::int32_t i);

// A class by qualified name; fails the test (and gives null) when it is missing.
AsClass* class_named(std::string_view qualified_name);
Value class_object(std::string_view qualified_name);

// receiver.member(args) under the public namespace.
NativeResult call(Value receiver, std::string_view member, const std::vector<Value>& args = {});
// Class.member(args): a static member of the class of that qualified name.
NativeResult call_static(std::string_view class_name, std::string_view member, const std::vector<Value>& args = {});
// A global function by name (any namespace it is bound under).
NativeResult call_global(std::string_view name, const std::vector<Value>& args = {});
// Class(args): the class called as a function.
NativeResult call_class(std::string_view class_name, const std::vector<Value>& args = {});
// new Class(args).
NativeResult construct(std::string_view class_name, const std::vector<Value>& args = {});
// receiver.name, read through the property road.
NativeResult get(Value receiver, std::string_view name);

// ToString of the value as UTF-8; "<threw>" when that conversion throws (the exception is cleared).
std::string text(Value v);

// The result did not throw and its value's text is `expected`.
::testing::AssertionResult gives_text(const NativeResult& r, std::string_view expected);
// The result threw an Error of that kind whose message is `message`; clears the exception.
::testing::AssertionResult throws_error(const NativeResult& r, ErrorKind kind, std::string_view message);

}  // namespace orv::builtins::testing
