#pragma once

#include <string_view>

namespace orv::startup {

// Takes the pending ActionScript exception (undefined when none) and prints PREFIX, its
// description and a line break on the standard error stream. Nothing is left pending, even
// when describing it threw.
void report_thrown(std::string_view prefix);

}  // namespace orv::startup
