#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace orv::platform {

// The full path of the running executable, or nothing when the system cannot tell.
std::optional<std::filesystem::path> executable_path();

// The system's number for this process.
std::uint32_t process_id();

// Flushes the standard streams and ends the process with CODE at once. Static
// destructors do not run, so threads still running never see torn-down state.
[[noreturn]] void end_process(int code);

}  // namespace orv::platform
