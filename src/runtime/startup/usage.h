#pragma once

#include <string>

namespace orv::startup {

// Name of the game's SWF looked for beside the executable.
inline constexpr const char* kDefaultSwfName = "sw-dm-steam.swf";

// The text printed for -h and --help, every line ended by "\n".
std::string usage_text();

}  // namespace orv::startup
