#pragma once

#include <atomic>
#include <cstdint>

namespace orv::abi {

// Progress of a whole-module translation: the translator stores, the launch polls. Each counter
// stands on its own; no ordering between them is implied.
struct TranslateProgress {
  std::atomic<std::uint64_t> done{0};   // methods finished
  std::atomic<std::uint64_t> total{0};  // methods to translate; 0 until counted
};

}  // namespace orv::abi
