#pragma once

// The --api-report tool: the platform classes the game names and whether they exist here, and
// the member names it uses without defining them and whether the global scope provides them.

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "swf/abc_file.h"

namespace orv::startup {

using ReportWriter = std::function<void(std::string_view)>;

// The report over ABC, with the builtins already installed in the current runtime.
void write_api_report(const swf::AbcFile& abc, const ReportWriter& write);

// Parses BLOCK, puts a fresh runtime with the builtins in place and writes the report to the
// standard output. The error is "ABC parse error: ..."; nothing is written then.
std::expected<void, std::string> api_report(std::span<const std::uint8_t> block);

}  // namespace orv::startup
