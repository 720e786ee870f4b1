#pragma once

#include <string_view>

namespace orv::startup {

// The caption of the fatal-error box.
inline constexpr std::string_view kProductName = "Orvantis";

// Decides, once, whether the process has a usable standard error stream, and points
// closed standard output and error descriptors at the null device.
void attach_console();

// Whether attach_console found a standard error stream.
bool console_present();

// Where a fatal error goes; the defaults are the process's own stream and box.
struct FatalErrorSink {
  bool console_present = false;
  void (*write_line)(std::string_view line) = nullptr;
  void (*show_box)(std::string_view caption, std::string_view text) = nullptr;
};

// Writes "error: MESSAGE" and a line end to the standard error stream and, without a
// console, shows MESSAGE in a box captioned "Orvantis". Returns to the caller, which
// ends the process.
void fatal_error(std::string_view message);
void fatal_error(std::string_view message, const FatalErrorSink& sink);

// Writes "error: MESSAGE" and a line end to the standard error stream only.
void error_line(std::string_view message);

}  // namespace orv::startup
