// The wrapped allocator entry points: each counts the block on the calling thread, then hands
// the call to the real one.
#include "support/allocation_counter.h"

#include <cstddef>
#include <cstdint>

namespace {
thread_local std::uint64_t t_allocations = 0;
}  // namespace

extern "C" {
void* __real__ZN3orv6memory12global_allocEmm(std::size_t, std::size_t) noexcept;
void* __real__ZN3orv6memory19global_alloc_zeroedEmm(std::size_t, std::size_t) noexcept;
void* __real__ZN3orv6memory14global_reallocEPvmmm(void*, std::size_t, std::size_t, std::size_t) noexcept;

void* __wrap__ZN3orv6memory12global_allocEmm(std::size_t size, std::size_t align) noexcept {
  ++t_allocations;
  return __real__ZN3orv6memory12global_allocEmm(size, align);
}
void* __wrap__ZN3orv6memory19global_alloc_zeroedEmm(std::size_t size, std::size_t align) noexcept {
  ++t_allocations;
  return __real__ZN3orv6memory19global_alloc_zeroedEmm(size, align);
}
void* __wrap__ZN3orv6memory14global_reallocEPvmmm(void* p, std::size_t old_size, std::size_t align,
                                                  std::size_t new_size) noexcept {
  ++t_allocations;
  return __real__ZN3orv6memory14global_reallocEPvmmm(p, old_size, align, new_size);
}
}

namespace orv::test {

std::uint64_t thread_allocations() { return t_allocations; }

}  // namespace orv::test
