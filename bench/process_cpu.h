#pragma once

// The CPU time of every thread of the process, per benchmark iteration: on a loaded machine the
// wall time of a threaded draw also counts the time its threads waited for a core, while this
// shows the work itself, and the extra work that more threads do.

#include <benchmark/benchmark.h>

#include <ctime>

namespace orv::bench {

inline double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// Sets the "process_cpu_ms" counter: the process's CPU time since `start`, per iteration.
inline void count_process_cpu(benchmark::State& state, double start) {
  const double spent = process_cpu_ms() - start;
  if (state.iterations() > 0) state.counters["process_cpu_ms"] = spent / static_cast<double>(state.iterations());
}

}  // namespace orv::bench
