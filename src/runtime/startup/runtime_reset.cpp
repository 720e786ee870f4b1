/*
 * Brings process-wide runtime state back to its starting point, by calling a reset function or by
 * assigning an empty value where the state is reached through a reference.
 */
#include "runtime/startup/runtime_reset.h"

#include "runtime/builtins/installer.h"
#include "runtime/memory/gc_collect.h"
#include "runtime/object/abc_runtime.h"
#include "runtime/object/classes.h"
#include "runtime/object/exceptions.h"
#include "runtime/object/site_cache.h"

namespace orv::startup {

void reset_runtime() {
  (void)object::take_exception();
  memory::reset_collector_state();
  object::reset_classes();
  object::error_classes() = {};
  builtins::reset_builtins_state();
  object::drop_abc_runtime();
  object::site_tables() = object::SiteTables{};
}

}  // namespace orv::startup
