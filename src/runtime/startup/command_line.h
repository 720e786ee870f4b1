#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace orv::startup {

// Splits a Windows command line by the system's quoting rules: blanks separate
// arguments, double quotes group them, backslashes escape only before a double quote.
// The first element is the program name; an empty LINE gives EXE_PATH alone. The
// elements come back as UTF-8; an unpaired surrogate is an error.
std::expected<std::vector<std::string>, std::string> split_command_line(std::u16string_view line,
                                                                        std::string_view exe_path);

}  // namespace orv::startup
