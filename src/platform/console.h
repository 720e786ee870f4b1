#pragma once

#include <string_view>

namespace orv::platform {

// Whether file descriptor FD is open.
bool fd_is_open(int fd);

// Points the standard output and error descriptors, when closed, at the null device,
// so that files opened later never take their numbers. Returns whether the standard
// error descriptor was open before.
bool claim_standard_streams();

// Writes TEXT to the standard error stream; a missing stream is not an error.
void write_stderr(std::string_view text);

// Writes TEXT to the standard output stream (buffered).
void write_stdout(std::string_view text);

}  // namespace orv::platform
