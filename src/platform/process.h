#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orv::platform {

// The full path of the running executable, or nothing when the system cannot tell.
std::optional<std::filesystem::path> executable_path();

// The system's number for this process.
std::uint32_t process_id();

// Flushes the standard streams and ends the process with CODE at once. Static
// destructors do not run, so threads still running never see torn-down state.
[[noreturn]] void end_process(int code);

// Starts the desktop's link handler (xdg-open, found on PATH) on LINK and does not wait for it.
// The link is the handler's only argument and never passes through a shell, whatever it holds.
// A detached thread reaps the child when it ends. Gives the child's process id, or the system's
// text of why it could not be started.
std::expected<std::uint32_t, std::string> start_link_handler(std::string_view link);

}  // namespace orv::platform
