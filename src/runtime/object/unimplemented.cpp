/*
 * Keeps one process-wide set of reported texts under a lock, so that each distinct text is written
 * to stderr once, whichever thread notes it first.
 */
#include "runtime/object/unimplemented.h"

#include "platform/console.h"
#include "runtime/memory/global_alloc.h"

namespace orv::object {

UnimplementedApiSet& unimplemented_api_set() {
  static auto* s = new UnimplementedApiSet();  // never destroyed
  return *s;
}

void note_not_implemented(std::string_view text) {
  // The recorded texts last as long as the process, so they stay out of the region.
  const memory::RegionScopePause pause;
  UnimplementedApiSet& set = unimplemented_api_set();
  std::lock_guard guard(set.lock);
  if (!set.texts.emplace(text).second) return;
  std::string line = "[runtime] not implemented: ";
  line += text;
  line += '\n';
  platform::write_stderr(line);
}

std::size_t unimplemented_count() {
  UnimplementedApiSet& set = unimplemented_api_set();
  std::lock_guard guard(set.lock);
  return set.texts.size();
}

}  // namespace orv::object
