/*
 * Hands the list of items worth decoding early to a background thread, and gives nullopt whenever
 * no thread is running.
 */
#include "runtime/startup/boot_predecode.h"

#include <utility>
#include <vector>

#include "runtime/flash/predecode.h"
#include "runtime/startup/switches.h"

namespace orv::startup {

std::optional<platform::Thread> start_predecode_thread(const flash::AssetLibrary& library) {
  if (switches::present(Switch::NoPredecode)) return std::nullopt;
  flash::PredecodeBackend* backend = flash::predecode_backend();
  if (backend == nullptr) return std::nullopt;
  std::vector<flash::PredecodeItem> list = flash::predecode_list(library);
  if (list.empty()) return std::nullopt;
  // The closure owns the list, but holds the library by reference and the backend as a bare
  // pointer, so both must outlive the thread.
  auto thread = platform::start_thread("predecode", 0, [&library, backend, list = std::move(list)] {
    flash::predecode_thread_main(library, list, *backend);
  });
  if (!thread) return std::nullopt;
  return std::move(*thread);
}

}  // namespace orv::startup
