/*
 * Writes script output to stderr and reads the time for scripts. Both natives report success with
 * a zero first field, and the timer passes its double through timer_value before boxing it.
 */
#include "runtime/builtins/trace.h"

#include <cmath>
#include <limits>
#include <string>

#include "platform/console.h"
#include "runtime/builtins/frame_clock.h"
#include "runtime/object/conv.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/strings.h"
#include "runtime/window/clock.h"

namespace orv::builtins {

NativeResult native_trace(Value, const Value* argv, std::uint64_t argc) {
  std::string line = "[trace] ";
  for (std::uint64_t i = 0; i < argc; ++i) {
    const object::Result<object::AsString*> s = object::to_string(argv[i]);
    // The line is written only after the loop, so a failed conversion prints nothing.
    if (!s) return object::native_threw();
    if (i > 0) line += ' ';
    line += object::to_utf8(*s);
  }
  line += '\n';
  platform::write_stderr(line);
  return {0, abi::kUndefined};
}

std::int32_t timer_value(double ms) {
  // NaN fails both range tests below and would reach the cast, which is undefined for it.
  if (std::isnan(ms)) return 0;
  if (ms >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (ms <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(ms);
}

NativeResult native_get_timer(Value, const Value*, std::uint64_t) {
  const FrameClock& c = frame_clock();
  return {0, abi::box_int(timer_value(c.set ? c.ms : window::now_ms()))};
}

}  // namespace orv::builtins
