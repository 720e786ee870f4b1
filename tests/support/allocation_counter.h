#pragma once

#include <cstdint>

namespace orv::test {

// How many blocks this thread has taken from the process allocator (new blocks, zeroed blocks
// and reallocations). Counts only in a binary whose link wraps the allocator's entry points and
// adds support/allocation_counter.cpp (tests/CMakeLists).
std::uint64_t thread_allocations();

}  // namespace orv::test
