/*
 * Reads the startup switches into the collector's settings and keeps the process-wide copy, which
 * is built on first use and returned by mutable reference.
 */
#include "runtime/memory/gc_config.h"

#include "runtime/memory/global_alloc.h"
#include "runtime/startup/switches.h"
#include "runtime/window/clock.h"

namespace orv::memory {

double program_clock_ms() { return window::now_ms(); }

CollectorConfig config_from_switches() {
  using startup::switches::present;
  using startup::Switch;
  // The fields not set below (out, clock and pool) keep their defaults: stdout, the program clock
  // and null.
  CollectorConfig c;
  c.serial = present(Switch::SerialGc);
  c.gc_stats = present(Switch::GcStats);
  c.alloc_stats = present(Switch::AllocStats);
  c.hitches = present(Switch::Hitches);
  c.trace_hi = present(Switch::TraceHi);
  c.pixel_budget = startup::switches::number(Switch::HiBudgetMb);
  return c;
}

CollectorConfig& collector_config() {
  static CollectorConfig* const instance = [] {
    const RegionScopePause pause;
    return new CollectorConfig(config_from_switches());
  }();
  return *instance;
}

}  // namespace orv::memory
