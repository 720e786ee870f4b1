/*
 * Routes each allocation to one of two sources: the process region for small blocks made while the
 * calling thread's scope depth is above zero, the general heap for the rest. The global functions
 * pass the single region instance and that depth to alloc_block, free_block and realloc_block,
 * which hold the choice and work over whatever region they are given. Frees and resizes ask the
 * region whether it contains the address, so a block may be freed after its scope has ended.
 * Scopes count only once reserve_region has succeeded; until then everything goes to the heap.
 */
#include "runtime/memory/global_alloc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORV_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORV_SANITIZED_HEAP 1
#endif
#endif

#ifndef ORV_SANITIZED_HEAP
#include <mimalloc.h>
#endif

namespace orv::memory {
namespace {

// Constant-initialized, so an allocation made by another file's static constructor finds a valid,
// unreserved region rather than raw memory.
constinit RegionAllocator region_instance;
constinit thread_local std::uint32_t depth = 0;

// The source for blocks outside the region. Sanitizer builds use the C allocator instead of
// mimalloc, so the tools see every block and its reuse.
#ifndef ORV_SANITIZED_HEAP
void* heap_alloc(std::size_t size, std::size_t align) noexcept {
  return mi_malloc_aligned(size, align);
}
void* heap_alloc_zeroed(std::size_t size, std::size_t align) noexcept {
  return mi_zalloc_aligned(size, align);
}
void* heap_realloc(void* p, std::size_t /*old_size*/, std::size_t new_size,
                   std::size_t align) noexcept {
  return mi_realloc_aligned(p, new_size, align);
}
void heap_free(void* p) noexcept { mi_free(p); }
#else
constexpr std::size_t c_align = 16;

void* heap_alloc(std::size_t size, std::size_t align) noexcept {
  // malloc(0) may return null, which the callers would take for a failed allocation.
  if (size == 0) size = 1;
  if (align <= c_align) return std::malloc(size);
  void* p = nullptr;
  return posix_memalign(&p, align, size) == 0 ? p : nullptr;
}
void* heap_alloc_zeroed(std::size_t size, std::size_t align) noexcept {
  if (align <= c_align) return std::calloc(1, size == 0 ? 1 : size);
  void* p = heap_alloc(size, align);
  if (p != nullptr) std::memset(p, 0, size);
  return p;
}
void* heap_realloc(void* p, std::size_t old_size, std::size_t new_size,
                   std::size_t align) noexcept {
  if (align <= c_align) return std::realloc(p, new_size == 0 ? 1 : new_size);
  // realloc promises no more than the default alignment, so an over-aligned block is moved by
  // hand. The old block is freed only after the copy and survives a failure.
  void* q = heap_alloc(new_size, align);
  if (q == nullptr) return nullptr;
  std::memcpy(q, p, std::min(old_size, new_size));
  std::free(p);
  return q;
}
void heap_free(void* p) noexcept { std::free(p); }
#endif

bool region_sized(std::size_t size, std::size_t align) noexcept {
  // For size 0 the subtraction wraps to the largest value and fails the test. 4096 gives 4095 and
  // passes, 4097 gives 4096 and does not.
  return size - 1 < small_block_limit && align <= region_align_limit;  // size 0 never
}

}  // namespace

void reserve_region() {
  if (region_instance.reserved() || std::getenv("SWDM_NO_REGION") != nullptr) return;
  (void)region_instance.reserve(process_region_geometry);
}

RegionAllocator& process_region() noexcept { return region_instance; }

bool in_region(const void* p) noexcept { return region_instance.contains(p); }

void* alloc_block(RegionAllocator& region, bool in_scope, std::size_t size, std::size_t align,
                  bool zeroed) noexcept {
  if (in_scope && region_sized(size, align)) {
    // A null from the region is not a failure: an exhausted region or a failed commit falls
    // through to the heap.
    if (void* p = region.allocate(size, align)) {
      // Reused chunks keep their old contents, so region memory can't be assumed to be zero.
      if (zeroed) std::memset(p, 0, size);
      return p;
    }
  }
  return zeroed ? heap_alloc_zeroed(size, align) : heap_alloc(size, align);
}

void free_block(RegionAllocator& region, void* ptr) noexcept {
  // Null is outside the region, and heap_free accepts it. With no region reserved the size is 0
  // and no address is contained.
  if (region.contains(ptr)) {
    region.free(ptr);
  } else {
    heap_free(ptr);
  }
}

void* realloc_block(RegionAllocator& region, bool in_scope, void* ptr, std::size_t old_size,
                    std::size_t align, std::size_t new_size) noexcept {
  if (ptr == nullptr) return alloc_block(region, in_scope, new_size, align, false);
  if (region.contains(ptr)) {
    // Region blocks are never resized in place, even when shrinking, because the bump allocator
    // keeps no size per block. The old block is released only after the copy.
    void* moved = alloc_block(region, in_scope, new_size, align, false);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, ptr, std::min(old_size, new_size));
    region.free(ptr);
    return moved;
  }
  // A large block shrinking to a small one inside a scope moves into the region; a small
  // mimalloc block stays with mimalloc.
  const bool was_large = !region_sized(old_size == 0 ? 1 : old_size, align);
  // In a scope, 10000 bytes shrunk to 100 move into the region, while 3000 shrunk to 100 stay on
  // the heap. If the region has no room, the heap resizes the block as usual.
  if (was_large && in_scope && region_sized(new_size, align)) {
    if (void* moved = region.allocate(new_size, align)) {
      std::memcpy(moved, ptr, std::min(old_size, new_size));
      heap_free(ptr);
      return moved;
    }
  }
  return heap_realloc(ptr, old_size, new_size, align);
}

void* global_alloc(std::size_t size, std::size_t align) noexcept {
  return alloc_block(region_instance, depth > 0, size, align, false);
}

void* global_alloc_zeroed(std::size_t size, std::size_t align) noexcept {
  return alloc_block(region_instance, depth > 0, size, align, true);
}

void global_dealloc(void* ptr, std::size_t /*size*/, std::size_t /*align*/) noexcept {
  free_block(region_instance, ptr);
}

void* global_realloc(void* ptr, std::size_t old_size, std::size_t align,
                     std::size_t new_size) noexcept {
  return realloc_block(region_instance, depth > 0, ptr, old_size, align, new_size);
}

void* region_alloc(std::size_t align, std::size_t size) noexcept {
  // Checks neither depth nor small_block_limit. The bump position is plain memory, so the caller
  // must be on the one allocating thread.
  return region_instance.allocate(size, align);
}

void* region_or_heap_alloc(std::size_t align, std::size_t size) noexcept {
  void* p = depth > 0 ? region_instance.allocate(size, align) : nullptr;
  if (p == nullptr) p = heap_alloc(size, align);
  if (p == nullptr) fail_allocation(size);
  return p;
}

void enter_region_scope() noexcept {
  if (region_instance.reserved()) ++depth;
}

void leave_region_scope() noexcept {
  // A scope entered before the reservation was not counted, so leaving it afterwards finds depth
  // 0. Without the test the unsigned count would wrap and leave the thread inside a scope for
  // good.
  if (region_instance.reserved() && depth > 0) --depth;
}

std::uint32_t region_depth() noexcept { return depth; }

// Saved before it is cleared: a depth of 2 becomes 0 and returns to 2 at the end. Scopes opened
// during the pause count up from 0 and must close before it ends.
RegionScopePause::RegionScopePause() noexcept : saved_(depth) { depth = 0; }
RegionScopePause::~RegionScopePause() { depth = saved_; }

RegionStats region_stats() noexcept { return region_instance.stats(); }

std::string region_stats_line(const RegionStats& stats) {
  const std::size_t chunk_kib = (std::size_t{1} << process_region_geometry.chunk_shift) / 1024;
  return "[region] " + std::to_string(stats.chunks_taken) + " slabs of " +
         std::to_string(chunk_kib) + " KiB taken, " + std::to_string(stats.free_chunk_count) +
         " free\n";
}

void fail_allocation(std::size_t size) noexcept {
  // No allocation here: the heap may be what failed.
  char line[64];
  // The longest line, with a 20-digit size, is 55 characters and fits the buffer with its
  // terminator.
  const int len = std::snprintf(line, sizeof line, "memory allocation of %zu bytes failed\n", size);
  if (len > 0) std::fwrite(line, 1, static_cast<std::size_t>(len), stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace orv::memory
