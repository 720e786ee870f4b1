#pragma once

// Flash API members the game reaches that nothing provides: each text is reported once with
// "[runtime] not implemented: ".

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include <absl/container/flat_hash_set.h>

namespace orv::object {

struct UnimplementedApiSet {
  std::mutex lock;  // the image decoder notes from the predecode and render threads
  absl::flat_hash_set<std::string> texts;
};

UnimplementedApiSet& unimplemented_api_set();

// Records the text; prints the report line the first time it is seen. Never fails; any thread.
void note_not_implemented(std::string_view text);
std::size_t unimplemented_count();

}  // namespace orv::object
