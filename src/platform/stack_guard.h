#pragma once

#include <string_view>

namespace orv::platform {

// Makes an overflow of the calling thread's stack end the process with MESSAGE on the standard
// error stream and exit code 1, where it would otherwise die of a segmentation fault. Faults
// anywhere else keep their usual effect. The first thread's message is used for every thread.
// False when the thread's stack or the signal stack cannot be set up.
bool report_stack_overflow(std::string_view message);

}  // namespace orv::platform
