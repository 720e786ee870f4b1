#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace orv::render {

// The work layer's fatal stops: "error: TEXT" on the standard error stream, then exit.
[[noreturn]] inline void work_fatal(std::string_view text) {
  std::string line = "error: ";
  line += text;
  line += '\n';
  platform::write_stderr(line);
  std::_Exit(1);
}

}  // namespace orv::render
