/*
 * Remembers whether standard error is usable and reports errors through it. Until attach_console
 * has run the flag is false, so a fatal error also opens the box.
 */
#include "runtime/startup/console.h"

#include <atomic>
#include <string>

#include "platform/console.h"
#include "platform/message_box.h"

namespace orv::startup {
namespace {

// Relaxed ordering is enough because no other data is published through this flag.
std::atomic<bool> g_console_present{false};

std::string error_text(std::string_view message) {
  std::string line = "error: ";
  line += message;
  line += '\n';
  return line;
}

}  // namespace

void attach_console() {
  g_console_present.store(platform::claim_standard_streams(), std::memory_order_relaxed);
}

bool console_present() { return g_console_present.load(std::memory_order_relaxed); }

void fatal_error(std::string_view message, const FatalErrorSink& sink) {
  // The line is written even without a console; the box is an addition, not a replacement. A null
  // function in the sink skips that output.
  if (sink.write_line != nullptr) sink.write_line(error_text(message));
  if (!sink.console_present && sink.show_box != nullptr) sink.show_box(kProductName, message);
}

void fatal_error(std::string_view message) {
  fatal_error(message,
              FatalErrorSink{console_present(), platform::write_stderr, platform::show_error_box});
}

void error_line(std::string_view message) { platform::write_stderr(error_text(message)); }

}  // namespace orv::startup
