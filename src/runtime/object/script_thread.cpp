/*
 * Holds the owner of the object model as one atomic thread id.
 */
#include "runtime/object/script_thread.h"

#include <atomic>
#include <thread>

namespace orv::object {
namespace {

std::atomic<std::thread::id> g_owner{};

}  // namespace

void bind_script_thread() { g_owner.store(std::this_thread::get_id(), std::memory_order_relaxed); }

bool on_script_thread() {
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id expected{};
  // A default id means no owner yet, so the first caller claims it; otherwise expected receives
  // the current owner.
  if (g_owner.compare_exchange_strong(expected, self, std::memory_order_relaxed)) return true;
  return expected == self;
}

}  // namespace orv::object
