#pragma once

// The symbol map that profilers read for code they cannot see in any file: one line per
// translated method, "ADDR SIZE as3:NAME#INDEX" in hexadecimal, plus a dump of the code bytes.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "swf/abc_file.h"

namespace orv::startup {

// A display name per ABC method ("C::C", "C$::init", "C::m", "C$::m"); empty for the others.
std::vector<std::string> perf_map_names(const swf::AbcFile& abc);

// The map's lines for the methods with an address, in address order.
std::string perf_map_text(std::span<const std::string> names, std::span<const std::uintptr_t> addresses);

// Writes /tmp/perf-PID.map and the code dump beside it from the process's mapped code (see
// method_code_addresses). Failures are ignored; an existing symlink at either path is not followed.
void write_perf_map(const swf::AbcFile& abc);

}  // namespace orv::startup
