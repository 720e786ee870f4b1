/*
 * Lets test tables hold script arguments as plain C++ data and converts them just before a call.
 * The short builder functions fill an Arg, make_value() picks the conversion from its kind, and
 * make_values() keeps the order so that the list can go straight to call_with().
 */
#pragma once

// Arguments written in test tables before the runtime exists, made into Values at run time.

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/builtins/harness.h"
#include "runtime/object/calls.h"
#include "runtime/object/strings.h"

namespace orv::builtins::testing {

// Only kText uses text. Ints and booleans share number with doubles, which loses nothing: a double
// holds any 32-bit int exactly, and booleans are stored as 1 or 0.
struct Arg {
  enum Kind : std::uint8_t { kText, kNumber, kInt, kUndefined, kNull, kBool } kind;
  std::string text;
  double number = 0;
};
inline Arg S(std::string t) { return {Arg::kText, std::move(t), 0}; }
inline Arg N(double d) { return {Arg::kNumber, {}, d}; }
inline Arg I(std::int32_t i) { return {Arg::kInt, {}, static_cast<double>(i)}; }
inline Arg U() { return {Arg::kUndefined, {}, 0}; }
inline Arg Null() { return {Arg::kNull, {}, 0}; }
inline Arg B(bool b) { return {Arg::kBool, {}, b ? 1.0 : 0.0}; }

inline Value make_value(const Arg& a) {
  switch (a.kind) {
    case Arg::kText: return str(a.text);
    case Arg::kNumber: return num(a.number);
    case Arg::kInt: return int_value(static_cast<std::int32_t>(a.number));
    case Arg::kUndefined: return abi::kUndefined;
    case Arg::kNull: return abi::kNull;
    case Arg::kBool: return abi::box_boolean(a.number != 0);
  }
  // Reached only if kind holds a value outside the enum.
  return abi::kUndefined;
}

inline std::vector<Value> make_values(const std::vector<Arg>& args) {
  std::vector<Value> out;
  for (const Arg& a : args) out.push_back(make_value(a));
  return out;
}

// receiver.member(args...) under the public namespace, with a run-time argument list.
inline NativeResult call_with(Value receiver, std::string_view member, const std::vector<Value>& args) {
  return object::call_property(receiver, object::intern_str(member), object::NamespaceSelector::of(object::NS_PUBLIC),
                               args.data(), args.size(), nullptr);
}

}  // namespace orv::builtins::testing
