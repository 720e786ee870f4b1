#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/memory/region.h"

// The process-wide allocator behind operator new and delete. Blocks of up to small_block_limit
// bytes (alignment up to region_align_limit) made on a thread inside a region scope come from
// the process region; every other block comes from mimalloc, which also serves the large and
// over-aligned ones. A block's source is told from its address alone, so frees need no size.
namespace orv::memory {

inline constexpr std::size_t small_block_limit = 4096;
inline constexpr std::size_t region_align_limit = 64;
inline constexpr RegionGeometry process_region_geometry{21, 8192};  // 16 GiB

// Reserves the process region (16 GiB of 2 MiB chunks) unless SWDM_NO_REGION is set, whatever
// its value. Call first thing in main; a failed reservation leaves the process without a region,
// silently. Later calls do nothing.
void reserve_region();

RegionAllocator& process_region() noexcept;
bool in_region(const void* p) noexcept;

// ALIGN is a power of two. Null when the source cannot give the block.
void* global_alloc(std::size_t size, std::size_t align) noexcept;
void* global_alloc_zeroed(std::size_t size, std::size_t align) noexcept;
// SIZE and ALIGN are those the block was made with; the address alone decides the source.
void global_dealloc(void* ptr, std::size_t size, std::size_t align) noexcept;
// A block of NEW_SIZE holding the first min(OLD_SIZE, NEW_SIZE) bytes; null leaves the old
// block untouched. A region block resized outside a scope moves out of the region.
void* global_realloc(void* ptr, std::size_t old_size, std::size_t align,
                     std::size_t new_size) noexcept;

// A block from the process region or null; only for a thread inside a region scope and a size
// of at most small_block_limit.
void* region_alloc(std::size_t align, std::size_t size) noexcept;
// For fixed-size records of at most small_block_limit bytes and alignment region_align_limit:
// the region inside a scope when it has room, else mimalloc; stops the process on failure.
void* region_or_heap_alloc(std::size_t align, std::size_t size) noexcept;

// Region scopes nest per thread and have no effect without a process region. Only the thread
// that runs the game's code enters them.
void enter_region_scope() noexcept;
void leave_region_scope() noexcept;  // never below 0
std::uint32_t region_depth() noexcept;

class RegionScope {
 public:
  RegionScope() noexcept { enter_region_scope(); }
  ~RegionScope() { leave_region_scope(); }
  RegionScope(const RegionScope&) = delete;
  RegionScope& operator=(const RegionScope&) = delete;
};

// Suspends the calling thread's region scopes, so records that live as long as the process
// (interned strings, classes made on demand, table growth) never pin a region chunk.
class RegionScopePause {
 public:
  RegionScopePause() noexcept;
  ~RegionScopePause();
  RegionScopePause(const RegionScopePause&) = delete;
  RegionScopePause& operator=(const RegionScopePause&) = delete;

 private:
  std::uint32_t saved_;
};

RegionStats region_stats() noexcept;
// "[region] N slabs of 2048 KiB taken, M free" with a line break.
std::string region_stats_line(const RegionStats& stats);

// Writes "memory allocation of SIZE bytes failed" and stops the process.
[[noreturn]] void fail_allocation(std::size_t size) noexcept;

// The source choice over a given region, with IN_SCOPE standing for the calling thread's scope.
// The process-wide functions above are these over process_region().
void* alloc_block(RegionAllocator& region, bool in_scope, std::size_t size, std::size_t align,
                  bool zeroed) noexcept;
void free_block(RegionAllocator& region, void* ptr) noexcept;
void* realloc_block(RegionAllocator& region, bool in_scope, void* ptr, std::size_t old_size,
                    std::size_t align, std::size_t new_size) noexcept;

}  // namespace orv::memory
