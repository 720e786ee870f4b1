#pragma once

// Helpers shared by the flash.geom natives.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/flash/geom.h"

namespace orv::flash {

inline constexpr std::string_view kPointName = "flash.geom.Point";
inline constexpr std::string_view kRectangleName = "flash.geom.Rectangle";
inline constexpr std::string_view kMatrixName = "flash.geom.Matrix";
inline constexpr std::string_view kColorTransformName = "flash.geom.ColorTransform";

NativeResult throw_null_receiver();                        // TypeError #1009
NativeResult throw_coercion(std::string_view qualified);   // TypeError #1034
NativeResult null_parameter(std::string_view name);        // TypeError #2007

// The receiver as an object with at least `slots` slots; null after throwing.
AsObject* receiver_object(Value receiver, std::uint32_t slots, std::string_view qualified_name);

// to_number of each argument in order, defaults past argc; false when a conversion threw.
bool read_numbers(const Value* argv, std::uint64_t argc, std::span<double> out, std::span<const double> defaults);

NativeResult number_result(double d);
NativeResult bool_result(bool b);
NativeResult undefined_result();
NativeResult text_result(const std::string& text);
void append_number(std::string& out, std::string_view label, double d);

double nan_min(double a, double b);
double nan_max(double a, double b);

}  // namespace orv::flash
