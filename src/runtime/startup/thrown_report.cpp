/*
 * Reports a pending ActionScript exception as one line on standard error.
 */
#include "runtime/startup/thrown_report.h"

#include <string>

#include "platform/console.h"
#include "runtime/object/exceptions.h"

namespace orv::startup {

void report_thrown(std::string_view prefix) {
  // Taken first, so the later check sees only what describing it threw.
  const abi::Value thrown = object::take_exception();
  std::string line(prefix);
  line += object::describe_thrown(thrown);
  if (object::exception_pending()) (void)object::take_exception();
  line += '\n';
  platform::write_stderr(line);
}

}  // namespace orv::startup
