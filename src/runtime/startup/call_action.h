#pragma once

// The input script's call action: a query, an assignment or a call of a static member of the
// game's classes by path. A failure prints one line and the game goes on.

#include <span>
#include <string_view>
#include <vector>

#include "abi/value.h"

namespace orv::startup {

// The numbers as number Values, bit for bit, except that patterns in the tagged range become the
// canonical NaN.
std::vector<abi::Value> values_to_numbers(std::span<const double> numbers);

// Runs the action of PATH with NUMBERS. A query prints "[value] PATH = N"; a failure prints
// "call PATH: TEXT"; both on the standard error stream.
void run_call_action(std::string_view path, std::span<const double> numbers);

}  // namespace orv::startup
