#pragma once

// Atoms the runtime looks up often, interned once on first use.

#include <array>

namespace orv::object {

struct AsString;

struct CommonNames {
  AsString* empty;
  AsString* length;
  AsString* prototype;
  AsString* constructor;
  AsString* to_string;  // "toString"
  AsString* value_of;   // "valueOf"
  AsString* message;
  AsString* error_id;  // "errorID"
  AsString* name;
  AsString* true_text;
  AsString* false_text;
  AsString* null_text;
  AsString* undefined_text;
  AsString* nan_text;       // "NaN"
  AsString* infinity_text;  // "Infinity"
  AsString* object_object;  // "[object Object]"
  // typeof results
  AsString* number;
  AsString* boolean;
  AsString* string;
  AsString* object;
  AsString* function;
  std::array<AsString*, 10> digits;  // "0" to "9"
};

const CommonNames& names();

}  // namespace orv::object
